/*
 * Plays a dialogue by polling the emulated terminal: drive() looks for a step whose condition
 * holds, records the screen, types that step's next entry and waits for an answer before looking
 * again. The steps hold no state; drive() counts in `used` the entries typed for each.
 */
#include "support/dialogue.h"

#include "support/text.h"

namespace meridot::test {

std::string beforeCursor(const PtyScreen& p) {
  auto [r, c] = p.cursor();
  std::string s;
  for (int k = 1; k < c; ++k) {
    // An empty cell counts as one blank, so a prompt ending in "? " still matches.
    std::string cell = p.screen().cellText(r, k);
    s += cell.empty() ? " " : cell;
  }
  return s;
}

Step prompt(const std::string& text, std::vector<std::string> replies) {
  for (std::string& r : replies) r += "\r";
  return {[text](const PtyScreen& p) { return beforeCursor(p).ends_with(text); }, replies};
}

Step shown(const std::string& text, std::vector<std::string> keys) {
  return {[text](const PtyScreen& p) { return p.screen().contains(text); }, keys};
}

bool DialogueEnd::saw(const std::string& text) const {
  for (const std::string& r : seen)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

DialogueEnd drive(PtyScreen& pty, const std::vector<Step>& steps, int waitMs) {
  DialogueEnd run;
  // used[k] is both the index of the next entry and the number of times step k has come; `after`
  // tests it for more than 0.
  std::vector<std::size_t> used(steps.size(), 0);
  auto record = [&] {
    for (int r = 1; r <= 25; ++r) run.seen.push_back(trimRight(pty.rowText(r)));
  };
  for (int n = 0; n < 80; ++n) {
    int found = -1;
    bool gone = false;
    bool ok = pty.waitFor([&](const PtyScreen& p) {
      // When several steps are ready, the first in the list wins.
      for (std::size_t k = 0; k < steps.size(); ++k)
        if (used[k] < steps[k].keys.size() &&
            (steps[k].after < 0 || used[static_cast<std::size_t>(steps[k].after)] > 0) && steps[k].ready(p)) {
          found = static_cast<int>(k);
          return true;
        }
      // Looked at only when no step is ready; an ended program also ends the wait with true.
      gone = !pty.running();
      return gone;
    }, waitMs);
    if (!ok) {
      run.stuckAt = pty.dump();
      return run;
    }
    if (gone) break;
    record();
    // The program has taken the keys once it answers (an echo, a new line, a
    // new screen); a pause between two pages that look alike answers nothing
    // visible, hence the short limit.
    auto at = pty.cursor();
    std::size_t bytes = pty.bytesReceived();
    pty.send(steps[static_cast<std::size_t>(found)].keys[used[static_cast<std::size_t>(found)]++]);
    // The result is ignored: running out of time here is no failure.
    pty.waitFor([&](const PtyScreen& p) {
      return p.cursor() != at || p.bytesReceived() != bytes || !pty.running();
    }, 1500);
  }
  run.status = pty.waitExit(waitMs);
  record();
  run.last = pty.dump();
  return run;
}

}  // namespace meridot::test
