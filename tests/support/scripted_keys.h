// A key source for tests: keys typed in advance, the screen shown to nobody.
#pragma once
#include <deque>
#include <stdexcept>
#include <string_view>

#include "common/console.h"

namespace meridot::test {

class ScriptedKeys : public KeySource {
 public:
  // Printable bytes become Char keys, '\r' Enter, '\b' Backspace, '\x1b' Escape.
  void type(std::string_view text) {
    for (char c : text) {
      Key k;
      unsigned char u = static_cast<unsigned char>(c);
      if (u == '\r') k = Key{KeyKind::Enter, 13, 0x1C0D};
      else if (u == '\b') k = Key{KeyKind::Backspace, 8, 0x0E08};
      else if (u == 0x1b) k = Key{KeyKind::Escape, 27, 0x011B};
      else if (u >= 32 && u <= 126) k = Key{KeyKind::Char, u, u};
      else k = Key{KeyKind::Other, 0, 0};
      keys.push_back(k);
    }
  }
  void press(Key k) { keys.push_back(k); }
  void show(const Screen&) override { ++shows; }
  std::optional<Key> readKey(bool wait) override {
    if (keys.empty()) {
      if (wait) throw std::runtime_error("no more scripted keys");
      return std::nullopt;
    }
    Key k = keys.front();
    keys.pop_front();
    return k;
  }
  std::deque<Key> keys;
  int shows = 0;
};

}  // namespace meridot::test
