// Decoding the bytes a terminal sends into the keys of the PC keyboard (no I/O).
#pragma once
#include <cstddef>
#include <string_view>

#include "common/keys.h"

namespace meridot {

enum class DecodeStatus { Key, NeedMore, };

struct DecodeResult {
  DecodeStatus status;
  Key key;               // valid when status == Key
  std::size_t consumed;  // bytes of the input that make up the key
};

// Decodes the first key of bytes. With final == false an incomplete escape or
// UTF-8 sequence answers NeedMore; with final == true (no more bytes will come
// soon) a lone ESC is Escape and an incomplete sequence is one Other key.
DecodeResult decodeKey(std::string_view bytes, bool final);

}  // namespace meridot
