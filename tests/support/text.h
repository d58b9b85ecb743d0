// Small text helpers shared by the tests.
#pragma once
#include <string>

#include "support/pty_screen.h"

namespace meridot::test {

// The text without its blanks at the end.
inline std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Whether a row of the emulated screen (UTF-8, one character a cell) starts with text.
inline bool rowStartsWith(const PtyScreen& pty, int row, const std::string& text) {
  return pty.rowText(row).compare(0, text.size(), text) == 0;
}

}  // namespace meridot::test
