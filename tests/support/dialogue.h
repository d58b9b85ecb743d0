// A dialogue with a program in a pseudo-terminal, driven by what it shows: each
// step says when it has come (a prompt at the cursor, a text on the screen) and
// what is typed each time it comes.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/pty_screen.h"

namespace meridot::test {

// The text of the cursor's row up to the cursor.
std::string beforeCursor(const PtyScreen& p);

// One kind of moment of a dialogue, and what is typed each time it comes.
struct Step {
  std::function<bool(const PtyScreen&)> ready;
  std::vector<std::string> keys;  // one entry per time the step comes; then it is over
  int after = -1;                 // a step that must have come first, -1 for none
};

// The prompt text ending at the cursor; each reply is typed with Enter.
Step prompt(const std::string& text, std::vector<std::string> replies);
// A text anywhere on the screen; the keys are typed as they are.
Step shown(const std::string& text, std::vector<std::string> keys);

struct DialogueEnd {
  std::optional<int> status;      // exit status, none when the program did not end
  std::vector<std::string> seen;  // every screen row at every step and at the end
  std::string stuckAt;            // the screen when the program stopped going on
  std::string last;               // the screen at the end
  bool saw(const std::string& text) const;
};

// Types the replies of the steps as they come, until the program ends or no
// step comes within waitMs.
DialogueEnd drive(PtyScreen& pty, const std::vector<Step>& steps, int waitMs);

}  // namespace meridot::test
