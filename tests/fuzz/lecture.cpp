// LECTURE over any table file: the name, F1, keys for the pauses, perhaps a
// second F1, then Esc (the first input byte chooses how many keys). The viewer
// shows what its reading rule takes and comes back to its choice; it writes
// nothing, creates nothing, and keeps to rows and columns 1 to 49 of its matrix.
// Its reader gives the same numbers from the file as from the same bytes in
// memory, whatever the file's size against its read buffer.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "harness.h"
#include "lecture/lecture.h"

using namespace meridot;
using namespace meridot::fuzz;
using namespace meridot::lecteur;

namespace {

class Keys : public KeyDevice {
 public:
  void show(const ScreenGrid&, int x, int y) override {
    FUZZ_CHECK(x >= 1 && x <= 80 && y >= 1 && y <= 25, "cursor at %d, %d", x, y);
  }
  Key readKey() override {
    if (keys.empty()) throw EndOfInput{};
    Key k = keys.front();
    keys.pop_front();
    return k;
  }
  std::deque<Key> keys;
};

const Key f1{KeyKind::F1, 0, codeF1};
const Key esc{KeyKind::Escape, 27, codeEscape};
const Key enter{KeyKind::Enter, 13, 0x1C0D};
const Key space{KeyKind::Char, ' ', 0x3920};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ProgramInput in = splitInput(data, size);
  clearFolder();
  writeFile("T.MAT", in.file);

  // The reader on the file and on the bytes.
  {
    TextModeInput fromFile;
    FUZZ_CHECK(fromFile.open("T.MAT") == TextModeInput::Opened::Yes, "the file does not open");
    TextModeInput fromBytes{std::string(in.file)};
    int16_t l1 = 0, c1 = 0, l2 = 0, c2 = 0;
    readHeader(fromFile, l1, c1);
    readHeader(fromBytes, l2, c2);
    FUZZ_CHECK(l1 == l2 && c1 == c2, "header %d,%d from the file, %d,%d from the bytes", l1, c1, l2, c2);
    for (std::size_t k = 0; k <= in.file.size(); ++k) {
      int16_t v1 = 7, v2 = 7;
      bool more1 = moreToRead(fromFile), more2 = moreToRead(fromBytes);
      FUZZ_CHECK(more1 == more2, "value %zu: more to read %d from the file, %d from the bytes", k, more1, more2);
      bool r1 = readValue(fromFile, v1), r2 = readValue(fromBytes, v2);
      FUZZ_CHECK(r1 == r2 && v1 == v2, "value %zu: %d (%d) from the file, %d (%d) from the bytes", k, v1, r1, v2, r2);
      if (!r1) break;
    }
  }

  Keys keys;
  for (char c : std::string("T.MAT")) keys.keys.push_back(Key{KeyKind::Char, static_cast<uint8_t>(c), static_cast<uint16_t>(c)});
  keys.keys.push_back(enter);
  keys.keys.push_back(f1);
  for (int k = 0; k < in.course % 8; ++k) keys.keys.push_back(space);
  if (in.course & 8) {
    keys.keys.push_back(f1);
    for (int k = 0; k < in.detail % 8; ++k) keys.keys.push_back(space);
  }
  keys.keys.push_back(esc);
  keys.keys.push_back(esc);

  TextConsole con(keys);
  auto etat = std::make_unique<EtatLecture>();
  try {
    int status = lecture(con, *etat);
    FUZZ_CHECK(status == 0, "closing the file answered %d", status);
  } catch (const EndOfInput&) {
  }
  for (int k = 0; k < taille; ++k)
    FUZZ_CHECK(etat->a[0][k] == 0 && etat->a[k][0] == 0, "row or column 0 of the matrix was written");
  std::string after;
  FUZZ_CHECK(readFile("T.MAT", after) && after == in.file, "the table file changed");
  return 0;
}
