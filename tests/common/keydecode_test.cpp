// The key decoder: the bytes a terminal sends as the keys of the PC keyboard.
#include "common/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/cp437.h"
#include "support/terminal_screens.h"

namespace meridot {
namespace {

using test::hex4;

// One input with the answer expected for it. For a row that expects NeedMore the key fields and
// consumed are placeholders that the table test does not compare.
struct KeyCase {
  const char* name;
  std::string bytes;
  // True when nothing more will come. It turns a lone ESC from a wait into the Escape key and an
  // unfinished sequence into one Other key; an empty input waits either way.
  bool final;
  DecodeStatus status;
  KeyKind kind;
  // The character for Char keys, 13, 8 and 27 for Enter, Backspace and Escape, and 0 for the other
  // kinds.
  uint8_t ch;
  // For a typed character the high byte is the scan code and the low byte the character: a is
  // 1E61, scan code 1E and character 61. Cursor and function keys have a low byte of 0, as 4B00
  // for Left. A UTF-8 character gives its code page 437 byte with a high byte of 0, so e acute is
  // 0082, or plain 0 when the page lacks it, as for the euro.
  uint16_t code;
  // May be less than the input, as 3 of 6 bytes for Left followed by abc; the caller must keep the
  // rest for the next call.
  std::size_t consumed;
};

constexpr auto K = DecodeStatus::Key;
constexpr auto M = DecodeStatus::NeedMore;

// Some rows fix where a key stops. CR LF is one Enter, but LF CR is two. ESC [ CR gives Escape and
// leaves the other two bytes, while ESC [ 1 CR takes three bytes as one Other key and leaves the
// CR. Shift-Left has the same code as Left, so only the kind tells them apart. A UTF-8 lead byte
// followed by a letter is dropped alone with code 0 and the letter survives; bytes that cannot
// begin a character, such as 80 or FF, pass with their own value as code.
const KeyCase keyCases[] = {
    // Printable bytes, with their US-layout scan codes.
    {"a", "a", false, K, KeyKind::Char, 'a', 0x1E61, 1},
    {"A", "A", false, K, KeyKind::Char, 'A', 0x1E41, 1},
    {"z", "z", true, K, KeyKind::Char, 'z', 0x2C7A, 1},
    {"one", "1", false, K, KeyKind::Char, '1', 0x0231, 1},
    {"zero", "0", false, K, KeyKind::Char, '0', 0x0B30, 1},
    {"blank", " ", false, K, KeyKind::Char, ' ', 0x3920, 1},
    {"comma", ",", false, K, KeyKind::Char, ',', 0x332C, 1},
    {"point", ".", false, K, KeyKind::Char, '.', 0x342E, 1},
    {"minus", "-", false, K, KeyKind::Char, '-', 0x0C2D, 1},
    {"quote", "\"", false, K, KeyKind::Char, '"', 0x2822, 1},
    {"tilde", "~", false, K, KeyKind::Char, '~', 0x297E, 1},
    {"only the first byte", "ab", false, K, KeyKind::Char, 'a', 0x1E61, 1},
    // Enter, Backspace.
    {"CR", "\r", false, K, KeyKind::Enter, 13, 0x1C0D, 1},
    {"CR LF", "\r\n", false, K, KeyKind::Enter, 13, 0x1C0D, 2},
    {"LF", "\n", false, K, KeyKind::Enter, 13, 0x1C0D, 1},
    {"LF CR is two", "\n\r", false, K, KeyKind::Enter, 13, 0x1C0D, 1},
    {"CR then a letter", "\rx", false, K, KeyKind::Enter, 13, 0x1C0D, 1},
    {"CR CR", "\r\r", false, K, KeyKind::Enter, 13, 0x1C0D, 1},
    {"DEL", "\x7f", false, K, KeyKind::Backspace, 8, 0x0E08, 1},
    {"BS", "\b", false, K, KeyKind::Backspace, 8, 0x0E08, 1},
    // Escape alone or before another key.
    {"lone ESC waits", "\x1b", false, M, KeyKind::Other, 0, 0, 0},
    {"lone ESC", "\x1b", true, K, KeyKind::Escape, 27, 0x011B, 1},
    {"ESC then letter", "\x1bx", false, K, KeyKind::Escape, 27, 0x011B, 1},
    {"ESC ESC", "\x1b\x1b", false, K, KeyKind::Escape, 27, 0x011B, 1},
    {"ESC then CR", "\x1b\r", false, K, KeyKind::Escape, 27, 0x011B, 1},
    {"ESC O then CR", "\x1bO\r", false, K, KeyKind::Escape, 27, 0x011B, 1},
    {"ESC [ then CR", "\x1b[\r", false, K, KeyKind::Escape, 27, 0x011B, 1},
    // Left arrow and F1 in all their forms.
    {"CSI D", "\x1b[D", false, K, KeyKind::Left, 0, 0x4B00, 3},
    {"SS3 D", "\x1bOD", false, K, KeyKind::Left, 0, 0x4B00, 3},
    {"CSI 1 D", "\x1b[1D", false, K, KeyKind::Left, 0, 0x4B00, 4},
    {"CSI D then more", "\x1b[Dabc", false, K, KeyKind::Left, 0, 0x4B00, 3},
    {"SS3 P", "\x1bOP", false, K, KeyKind::F1, 0, 0x3B00, 3},
    {"CSI 11 ~", "\x1b[11~", false, K, KeyKind::F1, 0, 0x3B00, 5},
    {"console F1", "\x1b[[A", false, K, KeyKind::F1, 0, 0x3B00, 4},
    {"CSI P", "\x1b[P", false, K, KeyKind::F1, 0, 0x3B00, 3},
    // Modified Left and F1 are other keys.
    {"Ctrl-Left", "\x1b[1;5D", false, K, KeyKind::Other, 0, 0x7300, 6},
    {"Alt-Left", "\x1b[1;3D", false, K, KeyKind::Other, 0, 0x9B00, 6},
    {"Shift-Left", "\x1b[1;2D", false, K, KeyKind::Other, 0, 0x4B00, 6},
    {"Shift-F1", "\x1b[1;2P", false, K, KeyKind::Other, 0, 0x5400, 6},
    {"Ctrl-F1", "\x1b[11;5~", false, K, KeyKind::Other, 0, 0x5E00, 7},
    {"Alt-F1", "\x1b[1;3P", false, K, KeyKind::Other, 0, 0x6800, 6},
    {"old Shift-F1", "\x1bO2P", false, K, KeyKind::Other, 0, 0x5400, 4},
    // Other function keys.
    {"F2", "\x1bOQ", false, K, KeyKind::Other, 0, 0x3C00, 3},
    {"F3", "\x1bOR", false, K, KeyKind::Other, 0, 0x3D00, 3},
    {"F4", "\x1bOS", false, K, KeyKind::Other, 0, 0x3E00, 3},
    {"F2 vt", "\x1b[12~", false, K, KeyKind::Other, 0, 0x3C00, 5},
    {"F5", "\x1b[15~", false, K, KeyKind::Other, 0, 0x3F00, 5},
    {"F6", "\x1b[17~", false, K, KeyKind::Other, 0, 0x4000, 5},
    {"F9", "\x1b[20~", false, K, KeyKind::Other, 0, 0x4300, 5},
    {"F10", "\x1b[21~", false, K, KeyKind::Other, 0, 0x4400, 5},
    {"F11", "\x1b[23~", false, K, KeyKind::Other, 0, 0x8500, 5},
    {"F12", "\x1b[24~", false, K, KeyKind::Other, 0, 0x8600, 5},
    {"console F2", "\x1b[[B", false, K, KeyKind::Other, 0, 0x3C00, 4},
    {"console F5", "\x1b[[E", false, K, KeyKind::Other, 0, 0x3F00, 4},
    // Cursor and editing keys.
    {"Up", "\x1b[A", false, K, KeyKind::Other, 0, 0x4800, 3},
    {"Down", "\x1bOB", false, K, KeyKind::Other, 0, 0x5000, 3},
    {"Right", "\x1b[C", false, K, KeyKind::Other, 0, 0x4D00, 3},
    {"Home", "\x1b[H", false, K, KeyKind::Other, 0, 0x4700, 3},
    {"End", "\x1bOF", false, K, KeyKind::Other, 0, 0x4F00, 3},
    {"Home vt", "\x1b[1~", false, K, KeyKind::Other, 0, 0x4700, 4},
    {"End vt", "\x1b[4~", false, K, KeyKind::Other, 0, 0x4F00, 4},
    {"Insert", "\x1b[2~", false, K, KeyKind::Other, 0, 0x5200, 4},
    {"Delete", "\x1b[3~", false, K, KeyKind::Other, 0, 0x5300, 4},
    {"Page up", "\x1b[5~", false, K, KeyKind::Other, 0, 0x4900, 4},
    {"Page down", "\x1b[6~", false, K, KeyKind::Other, 0, 0x5100, 4},
    {"Ctrl-Page down", "\x1b[6;5~", false, K, KeyKind::Other, 0, 0x7600, 6},
    {"Shift-Tab", "\x1b[Z", false, K, KeyKind::Other, 0, 0x0F00, 3},
    {"paste mark", "\x1b[200~", false, K, KeyKind::Other, 0, 0, 6},
    {"device answer", "\x1b[?1;2c", false, K, KeyKind::Other, 0, 0, 7},
    {"unknown CSI", "\x1b[99~", false, K, KeyKind::Other, 0, 0, 5},
    // Incomplete sequences wait, or become one Other key when nothing more comes.
    {"ESC [", "\x1b[", false, M, KeyKind::Other, 0, 0, 0},
    {"ESC [ final", "\x1b[", true, K, KeyKind::Other, 0, 0, 2},
    {"ESC O", "\x1bO", false, M, KeyKind::Other, 0, 0, 0},
    {"ESC O final", "\x1bO", true, K, KeyKind::Other, 0, 0, 2},
    {"ESC [ 1 ; 5", "\x1b[1;5", false, M, KeyKind::Other, 0, 0, 0},
    {"ESC [ 1 ; 5 final", "\x1b[1;5", true, K, KeyKind::Other, 0, 0, 5},
    {"ESC [ [", "\x1b[[", false, M, KeyKind::Other, 0, 0, 0},
    {"ESC [ [ final", "\x1b[[", true, K, KeyKind::Other, 0, 0, 3},
    {"ESC [ 1 1", "\x1b[11", false, M, KeyKind::Other, 0, 0, 0},
    {"broken sequence", "\x1b[1\r", false, K, KeyKind::Other, 0, 0, 3},
    // UTF-8: one character is one key.
    {"e acute", "\xc3\xa9", false, K, KeyKind::Other, 0, 0x0082, 2},
    {"e grave", "\xc3\xa8", false, K, KeyKind::Other, 0, 0x008A, 2},
    {"a grave", "\xc3\xa0", false, K, KeyKind::Other, 0, 0x0085, 2},
    {"e circumflex", "\xc3\xaa", false, K, KeyKind::Other, 0, 0x0088, 2},
    {"c cedilla", "\xc3\xa7", false, K, KeyKind::Other, 0, 0x0087, 2},
    {"e acute then more", "\xc3\xa9x", false, K, KeyKind::Other, 0, 0x0082, 2},
    {"euro", "\xe2\x82\xac", false, K, KeyKind::Other, 0, 0, 3},
    {"box drawing", "\xe2\x95\x94", false, K, KeyKind::Other, 0, 201, 3},
    {"emoji", "\xf0\x9f\x98\x80", false, K, KeyKind::Other, 0, 0, 4},
    {"first byte of two", "\xc3", false, M, KeyKind::Other, 0, 0, 0},
    {"first byte of two final", "\xc3", true, K, KeyKind::Other, 0, 0, 1},
    {"two bytes of three", "\xe2\x82", false, M, KeyKind::Other, 0, 0, 0},
    {"two bytes of three final", "\xe2\x82", true, K, KeyKind::Other, 0, 0, 2},
    {"three bytes of four", "\xf0\x9f\x98", false, M, KeyKind::Other, 0, 0, 0},
    {"lead then ASCII", "\xc3x", false, K, KeyKind::Other, 0, 0, 1},
    {"lone continuation", "\x80", false, K, KeyKind::Other, 0, 0x0080, 1},
    {"byte FF", "\xff", false, K, KeyKind::Other, 0, 0x00FF, 1},
    {"overlong", "\xc0\x80", false, K, KeyKind::Other, 0, 0x00C0, 1},
    {"surrogate", "\xed\xa0\x80", false, K, KeyKind::Other, 0, 0, 1},
    // Control bytes.
    {"Ctrl-A", "\x01", false, K, KeyKind::Other, 0, 0x1E01, 1},
    {"Ctrl-C", "\x03", false, K, KeyKind::Other, 0, 0x2E03, 1},
    {"Tab", "\t", false, K, KeyKind::Other, 0, 0x0F09, 1},
    {"Ctrl-Z", "\x1a", false, K, KeyKind::Other, 0, 0x2C1A, 1},
    {"Ctrl-backslash", "\x1c", false, K, KeyKind::Other, 0, 0x2B1C, 1},
    {"NUL", std::string(1, '\0'), false, K, KeyKind::Other, 0, 0x0300, 1},
    // Nothing at all.
    {"empty", "", false, M, KeyKind::Other, 0, 0, 0},
    {"empty final", "", true, M, KeyKind::Other, 0, 0, 0},
};

TEST(DecodeKey, Table) {
  for (const KeyCase& c : keyCases) {
    SCOPED_TRACE(c.name);
    DecodeResult d = decodeKey(c.bytes, c.final);
    // A wrong status ends the whole test here, because the key fields would mean nothing after it.
    ASSERT_EQ(d.status, c.status);
    if (c.status != DecodeStatus::Key) continue;
    EXPECT_EQ(d.key.kind, c.kind);
    EXPECT_EQ(d.key.ch, c.ch);
    EXPECT_EQ(hex4(d.key.biosCode), hex4(c.code));
    EXPECT_EQ(d.consumed, c.consumed);
  }
}

// Every byte on its own, with nothing to follow, is exactly one key.
TEST(DecodeKey, EverySingleByteIsOneKey) {
  // An int, since a byte-sized counter would wrap to 0 and never reach 256.
  for (int b = 0; b < 256; ++b) {
    std::string s(1, static_cast<char>(b));
    // The input is marked final; otherwise ESC or a UTF-8 lead byte such as C3 would answer
    // NeedMore.
    DecodeResult d = decodeKey(s, true);
    ASSERT_EQ(d.status, DecodeStatus::Key) << b;
    EXPECT_EQ(d.consumed, 1u) << b;
    // Exactly 32 to 126 are characters. 127 is left out because terminals send it for Backspace.
    EXPECT_EQ(d.key.kind == KeyKind::Char, b >= 32 && b < 127) << b;
    if (d.key.kind == KeyKind::Char) {
      EXPECT_EQ(d.key.ch, b);
      // The low byte repeats the character, and the high byte must hold a scan code for each
      // printable one.
      EXPECT_EQ(d.key.biosCode & 0xFF, b);
      EXPECT_NE(d.key.biosCode >> 8, 0) << "no scan code for " << b;
    }
  }
}

// A key sent by a terminal is never taken in pieces: every proper prefix waits.
TEST(DecodeKey, PrefixesOfAKeyWaitForTheRest) {
  for (const KeyCase& c : keyCases) {
    // Single bytes have no proper prefix. Rows with bytes left over are skipped too, since their
    // text is more than one key.
    if (c.status != DecodeStatus::Key || c.consumed < 2 || c.bytes.size() != c.consumed) continue;
    if (c.bytes[0] == '\r') continue;  // CR alone is already a whole Enter
    if (c.kind == KeyKind::Escape) continue;
    // For F1 as ESC [ 1 1 ~ this tries the first one, two, three and four bytes. A decoder that
    // answered too early would turn a key arriving in two reads into several wrong ones.
    for (std::size_t n = 1; n < c.consumed; ++n) {
      std::string prefix = c.bytes.substr(0, n);
      EXPECT_EQ(decodeKey(prefix, false).status, DecodeStatus::NeedMore) << c.name << " prefix " << n;
    }
  }
}

// Keys typed one after the other decode back to the same keys.
TEST(DecodeKey, AStreamOfKeysDecodesKeyByKey) {
  std::string stream;
  std::vector<const KeyCase*> expected;
  for (const KeyCase& c : keyCases) {
    // Rows marked final hold unfinished sequences that would swallow the start of the next row,
    // and rows with unused bytes would add keys that nobody expects.
    if (c.status != DecodeStatus::Key || c.final || c.bytes.size() != c.consumed) continue;
    // These depend on what follows: a CR next to an LF row would merge into one Enter, and an ESC
    // in front of a bracket would begin a sequence.
    if (c.bytes[0] == '\r' || c.bytes[0] == '\n' || c.kind == KeyKind::Escape) continue;
    stream += c.bytes;
    // Pointers into the constant table, which outlives the test.
    expected.push_back(&c);
  }
  // Guards against filters that drop nearly everything and leave the loop below with nothing to
  // prove.
  ASSERT_GT(expected.size(), 60u);
  // A view into stream, which must not change from here on.
  std::string_view rest = stream;
  for (const KeyCase* c : expected) {
    // Not final, so each key, the last one included, has to be recognised as complete from its own
    // bytes.
    DecodeResult d = decodeKey(rest, false);
    ASSERT_EQ(d.status, DecodeStatus::Key) << c->name;
    EXPECT_EQ(d.consumed, c->consumed) << c->name;
    EXPECT_EQ(d.key.kind, c->kind) << c->name;
    EXPECT_EQ(d.key.biosCode, c->code) << c->name;
    // Moves on by what the decoder reports, as a real reader of the input would. One wrong count
    // shifts all the keys after it, and the check for an empty rest catches a wrong count at the
    // end.
    rest.remove_prefix(d.consumed);
  }
  EXPECT_TRUE(rest.empty());
}

TEST(DecodeKey, OverlongSequencesAreCut) {
  // 102 bytes without a final letter. Although more could come, the decoder may not wait for ever,
  // or endless digits would block the keyboard.
  std::string s = "\x1b[" + std::string(100, '1');
  DecodeResult d = decodeKey(s, false);
  ASSERT_EQ(d.status, DecodeStatus::Key);
  EXPECT_EQ(d.key.kind, KeyKind::Other);
  // The exact cut is left open: at least one byte beyond ESC [ must go, so that the input moves
  // forward, and at most 40.
  EXPECT_LE(d.consumed, 40u);
  EXPECT_GE(d.consumed, 3u);
}

// Every glyph of code page 437 as the terminal shows it decodes back as one key.
TEST(Cp437, EveryGlyphIsOneValidCharacter) {
  // Covers the control codes as well, since code page 437 has a glyph for those positions too.
  for (int b = 0; b < 256; ++b) {
    std::string_view s = cp437ToUtf8(static_cast<unsigned char>(b));
    ASSERT_FALSE(s.empty()) << b;
    // Decoding the glyph as a key gives exactly one key of all its bytes.
    DecodeResult d = decodeKey(s, true);
    EXPECT_EQ(d.status, DecodeStatus::Key) << b;
    // The length varies with the glyph: a letter is one byte, the double corner at 201 is the
    // three bytes E2 95 94. A stray or missing byte in the table would make the two sizes differ.
    EXPECT_EQ(d.consumed, s.size()) << b;
    unsigned char first = static_cast<unsigned char>(s[0]);
    // A raw control byte would act on the terminal instead of showing a glyph; 27, for one, would
    // begin an escape sequence.
    EXPECT_TRUE(first >= 32 && first != 127) << "glyph of " << b << " is a control byte";
  }
}

}  // namespace
}  // namespace meridot
