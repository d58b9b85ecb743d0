// Keys as the programs see them, whatever bytes the terminal sent.
#pragma once
#include <cstdint>

namespace meridot {

enum class KeyKind : uint8_t {
  Char,       // a printable byte 32..126, in ch
  Enter,
  Backspace,
  Escape,
  Left,       // cursor left
  F1,
  Other,      // any other key: function and cursor keys, accented letters, control bytes
};

struct Key {
  KeyKind kind = KeyKind::Other;
  uint8_t ch = 0;         // the byte for Char, Enter (13), Backspace (8), Escape (27)
  uint16_t biosCode = 0;  // scan code * 256 + character code, as a PC keyboard reports it
  bool operator==(const Key&) const = default;
};

// Thrown by a source of keys when the input has ended (end of a piped input,
// the terminal hung up).
struct EndOfInput {};

}  // namespace meridot
