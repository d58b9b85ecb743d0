// The real-terminal device: key decoding, rendering of grid changes, code page 437, and
// the device itself run in a pseudo-terminal and behind pipes.
#include "common/cp437.h"
#include "common/keydecode.h"
#include "common/render.h"
#include "common/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "support/pty_screen.h"

// POSIX leaves this declaration to the program. It is handed to execve when the helper starts a
// following program, and copied for the runs behind pipes.
extern char** environ;

namespace meridot {
namespace {

using test::EmulatedScreen;
using test::PtyScreen;

// ============================================================================
// Screens shared by the tests and by the device helper below
// ============================================================================

void putText(ScreenGrid& g, int row, int col, std::string_view cp437, uint8_t attr) {
  for (unsigned char ch : cp437) {
    // Text that reaches the right edge is cut there and does not go on in the next row. A text of
    // 10 bytes put at column 71 just fits, its last byte in column 80.
    if (col > screenCols) break;
    g.at(row, col++) = Cell{ch, attr};
  }
}

// Both end rows are included. The cells get the attribute as well as the blank, so the background
// colour of the rows changes too.
void fillRows(ScreenGrid& g, int from, int to, uint8_t attr) {
  for (int r = from; r <= to; ++r)
    for (int c = 1; c <= screenCols; ++c) g.at(r, c) = Cell{' ', attr};
}

constexpr uint8_t promptAttr = makeAttr(15, 1);
constexpr int promptRow = 24;
// The prompt is 14 characters long and starts in column 1, so the first free column is 15.
constexpr int replyCol = 15;  // after "Votre choix ? "

// A screen like the suite's menu: a double frame, a title, entries with accented
// letters, a blinking word, the code page 437 glyphs and the bottom right cell in use.
ScreenGrid menuScreen() {
  ScreenGrid g;
  // The background goes in first, because each later step overwrites whole cells, character and
  // attribute together.
  fillRows(g, 1, 22, makeAttr(7, 1));
  const uint8_t frame = makeAttr(11, 1);
  g.at(2, 3) = Cell{201, frame};
  g.at(2, 78) = Cell{187, frame};
  g.at(12, 3) = Cell{200, frame};
  g.at(12, 78) = Cell{188, frame};
  // The corners stand in columns 3 and 78, so the horizontal bars run from 4 to 77; the sides
  // likewise fill rows 3 to 11 between corner rows 2 and 12.
  for (int c = 4; c <= 77; ++c) g.at(2, c) = g.at(12, c) = Cell{205, frame};
  for (int r = 3; r <= 11; ++r) g.at(r, 3) = g.at(r, 78) = Cell{186, frame};
  putText(g, 3, 33, "M E R I D O T", makeAttr(15, 1));
  putText(g, 4, 21, "Analyse factorielle des correspondances", makeAttr(13, 1));
  // The literal is split after \x82 because a hexadecimal escape takes in all hexadecimal digits
  // that follow, and the "a" of "ation" is one. The same holds for the other split literals below.
  putText(g, 6, 10, "1 - Cr\x82" "ation d'un tableau", makeAttr(15, 1));
  putText(g, 7, 10, "2 - Lecture d'un tableau \x85 l'\x82" "cran", makeAttr(15, 1));
  putText(g, 8, 10, "3 - Analyse factorielle", makeAttr(15, 1));
  putText(g, 9, 10, "4 - Correction d'une donn\x82" "e", makeAttr(15, 1));
  putText(g, 10, 10, "5 - Ajout de lignes ou de colonnes", makeAttr(15, 1));
  putText(g, 11, 10, "6 - Fin du travail, \x88tre pr\x88t \x87" "a", makeAttr(15, 1));
  std::string high, low;
  // Codes 128 to 207 are 80 bytes, which fill row 15 from edge to edge.
  for (int b = 128; b < 208; ++b) high.push_back(static_cast<char>(b));
  for (int b = 208; b < 256; ++b) low.push_back(static_cast<char>(b));
  for (int b = 0; b < 32; ++b) low.push_back(static_cast<char>(b));
  low.push_back(127);
  putText(g, 15, 1, high, makeAttr(14, 1));
  putText(g, 16, 1, low, makeAttr(10, 1));
  // The only blinking cells of this screen, so a renderer that lost the blink or let it run on
  // would show up here.
  putText(g, 18, 10, "Attention", makeAttr(12, 1, true));
  fillRows(g, 23, 25, makeAttr(7, 0));
  putText(g, promptRow, 1, "Votre choix ? ", promptAttr);
  putText(g, 25, 1, "ligne 25", makeAttr(8, 0));
  // The cell where an ordinary write can make a terminal scroll. menuShown also takes it as a sign
  // that the frame has arrived down to its last row.
  g.at(25, 80) = Cell{178, makeAttr(13, 5)};
  return g;
}

// Two lower-case digits a byte, so ESC [ gives "1b5b"; unhex turns it back. The loop variable is
// unsigned because a negative char would index outside the digits.
std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(digits[c >> 4]);
    s.push_back(digits[c & 15]);
  }
  return s;
}

std::string hex4(unsigned v) {
  char buf[8];
  // The mask keeps the value to 16 bits, hence four digits and the final zero, which fit in the
  // buffer. Key codes are compared and logged in this form, as 1E61 for "a".
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

// ============================================================================
// The device helper: this test program run with MERIDOT_TERMINAL_HELPER set acts as a
// small program of the suite on the real terminal. It runs before main(), so nothing
// of the test framework writes to its output.
// ============================================================================

// "keys": the menu screen and a reply line; every key is logged to $MERIDOT_RESULT as
// "kind code", and the code of every key but a printable one is shown on row 19. Enter
// on an empty reply ends (status 0), end of input gives status 3, '!' calls abort().
int keysHelper(FILE* log) {
  Terminal& t = Terminal::instance();
  ScreenGrid g = menuScreen();
  t.start(nullptr, "");
  std::string reply;
  for (;;) {
    // The break is looked at once a turn, before the frame is drawn, so a Ctrl-C that comes while
    // readKey waits is shown by the frame after the key that ends the wait.
    if (t.breakPressed()) putText(g, 20, 10, "Ctrl-C", makeAttr(12, 1));
    // The cursor follows the reply: column 15 when it is empty, 18 after three characters. The
    // tests wait on this position to know that a key has been handled.
    t.present(g, promptRow, replyCol + static_cast<int>(reply.size()));
    std::optional<Key> k;
    try {
      // The end of the input comes as an exception and not as an empty optional, which is why k is
      // used below without a check.
      k = t.readKey(true);
    } catch (const EndOfInput&) {
      if (log) std::fprintf(log, "END\n");
      t.stop();
      // A status of its own, so that the pipe tests can tell the end of the input from a normal
      // end by Enter.
      return 3;
    }
    // One line a key, the kind as the number of its enumerator: "0 1E61" for the letter a, "4
    // 4B00" for the left arrow. The pipe test compares the log in this form.
    if (log) std::fprintf(log, "%d %s\n", static_cast<int>(k->kind), hex4(k->biosCode).c_str());
    // Printable keys leave row 19 alone, so the code of the last special key stays there to be
    // waited for while text is typed.
    if (k->kind != KeyKind::Char) putText(g, 19, 10, "Touche " + hex4(k->biosCode), makeAttr(14, 1));
    auto erase = [&] {
      // The length after the removal is the place of the removed character: with "ab" it becomes
      // 1, and column 16, where the b stood, is blanked. The reply must not be empty, which each
      // caller checks first.
      reply.pop_back();
      g.at(promptRow, replyCol + static_cast<int>(reply.size())) = Cell{' ', promptAttr};
    };
    switch (k->kind) {
      case KeyKind::Char:
        // Tested before the character is stored, so "!" can never be part of a reply.
        if (k->ch == '!') std::abort();
        // The last character accepted goes to column 79, which makes 65 at most. The cursor then
        // stands in column 80, still on the screen; with 15 + 65 = 80 the next one is ignored.
        if (replyCol + reply.size() <= 79) {
          g.at(promptRow, replyCol + static_cast<int>(reply.size())) = Cell{k->ch, promptAttr};
          reply.push_back(static_cast<char>(k->ch));
        }
        break;
      case KeyKind::Backspace:
      case KeyKind::Left:
        if (!reply.empty()) erase();
        break;
      case KeyKind::Escape:
        while (!reply.empty()) erase();
        break;
      case KeyKind::Enter:
        if (reply.empty()) {
          // The Enter just read has put its code on row 19 of the grid, and this frame shows it
          // before the program ends.
          t.present(g, promptRow, replyCol);
          // With MERIDOT_NO_STOP set the process ends without a call of stop(), the case in which
          // the terminal has to be restored on the way out of the process.
          if (!std::getenv("MERIDOT_NO_STOP")) t.stop();
          if (const char* after = std::getenv("MERIDOT_AFTER")) {
            char* argv[] = {const_cast<char*>(after), nullptr};
            // On success execve does not return: the following program takes over this process and
            // its terminal. If it fails, the helper ends with status 0 as if none had been asked
            // for.
            execve(after, argv, environ);
          }
          return 0;
        }
        // The whole row is blanked before the new answer, or the end of a longer earlier one would
        // remain behind a shorter one.
        fillRows(g, 23, 23, makeAttr(7, 0));
        putText(g, 23, 1, "R\x82ponse : " + reply, makeAttr(7, 0));
        while (!reply.empty()) erase();
        break;
      default:
        break;
    }
  }
}

std::string unhex(std::string_view h) {
  std::string s;
  // Takes the digits in pairs, "1b5b" giving ESC [. A single digit left at the end is ignored, and
  // stoi throws on a pair that does not start with a digit.
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) s.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return s;
}

// "onekey": starts with the bytes $MERIDOT_PENDING (hex) handed on, reads one key, then
// writes what the device holds back and what is still unread in the input to
// $MERIDOT_RESULT as "code|pending|rest" (bytes in hex).
int oneKeyHelper(FILE* log) {
  Terminal& t = Terminal::instance();
  const char* handed = std::getenv("MERIDOT_PENDING");
  // The handed bytes stand for input that an earlier program read without using it. An unset
  // variable means that there were none.
  t.start(nullptr, handed ? unhex(handed) : "");
  t.present(ScreenGrid{}, 1, 1);
  Key k = *t.readKey(true);
  // Gives the bytes typed behind the key time to reach the input, so that the loop below finds all
  // of them.
  usleep(50 * 1000);
  std::string rest;
  for (;;) {
    struct pollfd p = {0, POLLIN, 0};
    unsigned char b;
    // With a timeout of 0 this takes only what is there already. At the end of a pipe poll reports
    // it ready but read gives 0, which ends the loop as well.
    if (poll(&p, 1, 0) != 1 || read(0, &b, 1) != 1) break;
    rest.push_back(static_cast<char>(b));
  }
  std::string pending = t.pendingInput();
  t.stop();
  // For CR followed by x this writes "1C0D|78|": the x had to be read to see that it was no LF, so
  // the device holds it and nothing is left in the input.
  if (log) std::fprintf(log, "%s|%s|%s", hex4(k.biosCode).c_str(), hex(pending).c_str(), hex(rest).c_str());
  return 0;
}

// "poll": keys taken with readKey(false) only; logs each key's code and, at the end, the
// longest time one call took. Ends at the key 'q'.
int pollHelper(FILE* log) {
  Terminal& t = Terminal::instance();
  t.start(nullptr, "");
  ScreenGrid g;
  putText(g, 1, 1, "pret", makeAttr(7, 0));
  t.present(g, 2, 1);
  long longest = 0;
  // Counts the polls without a key since the last key. A count above 0 when a key comes means that
  // it was not there at the poll before.
  int idle = 0;
  for (;;) {
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    std::optional<Key> k = t.readKey(false);
    clock_gettime(CLOCK_MONOTONIC, &b);
    // Microseconds. The nanosecond part may be negative and still adds up: from 1 s 999999000 ns
    // to 2 s 1000 ns gives 1000000 - 999998 = 2.
    longest = std::max(longest, (b.tv_sec - a.tv_sec) * 1000000L + (b.tv_nsec - a.tv_nsec) / 1000);
    if (!k) {
      ++idle;
      // The pause lies outside the two clock readings, so it does not count as time spent in
      // readKey.
      usleep(2000);
      continue;
    }
    if (log) std::fprintf(log, "%s %s\n", hex4(k->biosCode).c_str(), idle > 0 ? "after-idle" : "at-once");
    idle = 0;
    putText(g, 3, 1, "Touche " + hex4(k->biosCode), makeAttr(7, 0));
    t.present(g, 2, 1);
    // Tested after the key is logged and shown, so the q is the last key line of the log.
    if (k->kind == KeyKind::Char && k->ch == 'q') break;
  }
  if (log) std::fprintf(log, "longest %ld us\n", longest);
  t.stop();
  return 0;
}

// "shown": starts on a terminal said to show the menu screen already, changes one cell.
int shownHelper() {
  Terminal& t = Terminal::instance();
  ScreenGrid g = menuScreen();
  // The grid is passed as what the terminal shows already, so the next present has only the
  // differences to send. The change to the grid comes after this call for that reason.
  t.start(&g, "");
  g.at(promptRow, replyCol) = Cell{'7', promptAttr};
  t.present(g, promptRow, replyCol + 1);
  try {
    // Keeps the program on the terminal while the test looks at the screen. A key or the end of
    // the input ends the wait alike.
    t.readKey(true);
  } catch (const EndOfInput&) {
  }
  t.stop();
  return 0;
}

// Runs while the globals of this source are initialised, in order from top to bottom. The helpers
// may therefore use nothing that is set up dynamically further down, such as keyCases. Without the
// variable it returns false and the tests run as usual.
const bool helperRan = [] {
  const char* scenario = std::getenv("MERIDOT_TERMINAL_HELPER");
  if (!scenario) return false;
  FILE* log = nullptr;
  if (const char* path = std::getenv("MERIDOT_RESULT")) {
    log = std::fopen(path, "w");
    // Without a buffer each line is in the file at once, so it is not lost when the helper ends by
    // a signal or replaces itself by another program.
    if (log) setvbuf(log, nullptr, _IONBF, 0);
  }
  std::string_view name = scenario;
  // Any other name, "keys" among them, runs the reply line helper.
  int status = name == "onekey" ? oneKeyHelper(log)
               : name == "poll" ? pollHelper(log)
               : name == "shown" ? shownHelper()
                                 : keysHelper(log);
  // Leaving here keeps main() and the test framework from starting in the helper. Being a normal
  // exit, it still runs the exit handlers, on which the case without stop() depends.
  std::exit(status);
}();

// The tests start this same executable again, with the helper variable set. An empty string means
// that the link could not be read.
std::string selfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink puts no zero at the end, so the length it returned has to bound the string.
  return std::string(buf, static_cast<std::size_t>(n));
}

// A file that is missing gives an empty string, so a helper that wrote no result fails the
// comparison of contents and needs no separate check.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every cell of the emulator against the grid: glyph, colours, blinking.
void expectShows(const EmulatedScreen& emu, const ScreenGrid& g, const std::string& what = "") {
  // The comparison ends after 8 differing cells, since each of them prints a dump of the whole
  // screen and a shifted screen would give up to 2000.
  int faults = 0;
  for (int r = 1; r <= screenRows && faults < 8; ++r)
    for (int c = 1; c <= screenCols && faults < 8; ++c) {
      const Cell& cell = g.at(r, c);
      std::string want(cp437ToUtf8(cell.ch));
      std::string got = emu.cellText(r, c);
      // On a blank cell neither the foreground nor blinking can be seen, so the renderer is free
      // to leave them different. The background is compared on blanks too.
      bool blank = cell.ch == ' ' || cell.ch == 0;
      bool ok = got == want && emu.bg(r, c) == attrBg(cell.attr) &&
                (blank || (emu.fg(r, c) == attrFg(cell.attr) && emu.blink(r, c) == attrBlink(cell.attr)));
      if (!ok) {
        ++faults;
        ADD_FAILURE() << what << " cell (" << r << "," << c << "): want '" << want << "' "
                      << attrFg(cell.attr) << "/" << attrBg(cell.attr) << (attrBlink(cell.attr) ? " blink" : "")
                      << ", got '" << got << "' " << emu.fg(r, c) << "/" << emu.bg(r, c)
                      << (emu.blink(r, c) ? " blink" : "") << "\n"
                      << emu.dump();
      }
    }
}

// ============================================================================
// Code page 437
// ============================================================================

TEST(Cp437, SpotChecks) {
  struct Case {
    unsigned char byte;
    const char* text;
  };
  // Besides accented letters and frames the table holds the codes where a mistake is easy: 0 is a
  // blank, 255 a no-break space, and 1 to 31 and 127 have glyphs of their own.
  const Case cases[] = {
      {130, "é"}, {138, "è"}, {133, "à"}, {136, "ê"}, {135, "ç"}, {128, "Ç"}, {144, "É"},
      {201, "╔"}, {205, "═"}, {187, "╗"}, {186, "║"}, {200, "╚"}, {188, "╝"}, {196, "─"},
      {179, "│"}, {218, "┌"}, {217, "┘"}, {176, "░"}, {177, "▒"}, {178, "▓"}, {219, "█"},
      {220, "▄"}, {223, "▀"}, {225, "ß"}, {227, "π"}, {248, "°"}, {253, "²"}, {254, "■"},
      {255, "\u00A0"}, {0, " "}, {1, "☺"}, {2, "☻"}, {3, "♥"}, {4, "♦"}, {5, "♣"},
      {6, "♠"}, {7, "•"}, {8, "◘"}, {9, "○"}, {10, "◙"}, {13, "♪"}, {16, "►"},
      {17, "◄"}, {24, "↑"}, {25, "↓"}, {26, "→"}, {27, "←"}, {30, "▲"}, {31, "▼"},
      {127, "⌂"}, {'A', "A"}, {' ', " "}, {'~', "~"}, {'\\', "\\"},
  };
  // The code is printed as a number, since an unsigned char would go into the message as a raw
  // character.
  for (const Case& c : cases) EXPECT_EQ(cp437ToUtf8(c.byte), c.text) << int(c.byte);
}

TEST(Cp437, PrintableAsciiIsItself) {
  for (int b = 32; b < 127; ++b) EXPECT_EQ(cp437ToUtf8(static_cast<unsigned char>(b)), std::string(1, char(b)));
}

TEST(Cp437, UpperHalfAgreesWithTheSystemConverter) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  // iconv_open reports an unknown character set by this value and not by a null pointer.
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 128; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[8] = {};
    char* ip = &in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << b;
    // iconv has moved op past the last byte it wrote, so the range from out to op is exactly the
    // converted character, without the zeros behind it.
    EXPECT_EQ(cp437ToUtf8(static_cast<unsigned char>(b)), std::string(out, op)) << b;
  }
  iconv_close(cd);
}

TEST(Cp437, EveryGlyphIsOneValidCharacter) {
  for (int b = 0; b < 256; ++b) {
    std::string_view s = cp437ToUtf8(static_cast<unsigned char>(b));
    ASSERT_FALSE(s.empty()) << b;
    // Decoding the glyph as a key gives exactly one key of all its bytes.
    DecodeResult d = decodeKey(s, true);
    EXPECT_EQ(d.status, DecodeStatus::Key) << b;
    EXPECT_EQ(d.consumed, s.size()) << b;
    unsigned char first = static_cast<unsigned char>(s[0]);
    // A control byte sent in place of a glyph would make the terminal act, for instance move its
    // cursor, and the rest of the frame would land in the wrong place.
    EXPECT_TRUE(first >= 32 && first != 127) << "glyph of " << b << " is a control byte";
  }
}

// ============================================================================
// Key decoding
// ============================================================================

struct KeyCase {
  const char* name;
  std::string bytes;
  // True when no further byte will come, for example because time has run out. It decides the
  // ambiguous cases: ESC alone waits when this is false and is the Escape key when it is true.
  bool final;
  DecodeStatus status;
  KeyKind kind;
  uint8_t ch;
  // Scan code in the high byte and character in the low one: 0x1E61 is scan code 1E with 61, the
  // letter a. Arrows and function keys have 0 in the low byte.
  uint16_t code;
  // How many of the bytes belong to the key; the caller keeps the rest for the next one. It is 0
  // where the decoder asks for more.
  std::size_t consumed;
};

constexpr auto K = DecodeStatus::Key;
constexpr auto M = DecodeStatus::NeedMore;

// Three tests use this table: one checks each row, the other two pick the rows that are whole
// keys, so a new row may join them too. A modified arrow has kind Other although its plain form
// has a kind of its own: a program that edits on Left must not react to Ctrl-Left. For a character
// beyond ASCII the code is its place in code page 437, as 0082 for é, or 0 when it has none there,
// as for the euro.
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
    ASSERT_EQ(d.status, c.status);
    // While more bytes are wanted there is no key yet, so the remaining columns of such a row are
    // not compared.
    if (c.status != DecodeStatus::Key) continue;
    EXPECT_EQ(d.key.kind, c.kind);
    EXPECT_EQ(d.key.ch, c.ch);
    // Compared as text, so that a failure shows the codes in hexadecimal, as the table has them.
    EXPECT_EQ(hex4(d.key.biosCode), hex4(c.code));
    EXPECT_EQ(d.consumed, c.consumed);
  }
}

// Every byte on its own, with nothing to follow, is exactly one key.
TEST(DecodeKey, EverySingleByteIsOneKey) {
  for (int b = 0; b < 256; ++b) {
    std::string s(1, static_cast<char>(b));
    DecodeResult d = decodeKey(s, true);
    ASSERT_EQ(d.status, DecodeStatus::Key) << b;
    EXPECT_EQ(d.consumed, 1u) << b;
    // Codes 32 to 126 must be Char and all others must not, which covers both directions in one
    // comparison.
    EXPECT_EQ(d.key.kind == KeyKind::Char, b >= 32 && b < 127) << b;
    if (d.key.kind == KeyKind::Char) {
      EXPECT_EQ(d.key.ch, b);
      EXPECT_EQ(d.key.biosCode & 0xFF, b);
      EXPECT_NE(d.key.biosCode >> 8, 0) << "no scan code for " << b;
    }
  }
}

// A key sent by a terminal is never taken in pieces: every proper prefix waits.
TEST(DecodeKey, PrefixesOfAKeyWaitForTheRest) {
  for (const KeyCase& c : keyCases) {
    // Keeps the rows that are one complete key of at least two bytes with nothing behind it; only
    // those have proper prefixes to try.
    if (c.status != DecodeStatus::Key || c.consumed < 2 || c.bytes.size() != c.consumed) continue;
    if (c.bytes[0] == '\r') continue;  // CR alone is already a whole Enter
    if (c.kind == KeyKind::Escape) continue;
    // For the five bytes of F5, ESC [ 1 5 ~, the prefixes of 1 to 4 bytes are tried. A decoder
    // that answered early would hand the rest of the sequence to the program as typed characters.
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
    // Rows marked final are left out, because in the stream more bytes do follow, and so are rows
    // with bytes behind the key.
    if (c.status != DecodeStatus::Key || c.final || c.bytes.size() != c.consumed) continue;
    // How far a CR reaches depends on the byte behind it, an LF being taken along, and ESC can
    // begin a sequence with what follows. Joined to an arbitrary neighbour they could decode
    // differently than in the table.
    if (c.bytes[0] == '\r' || c.bytes[0] == '\n' || c.kind == KeyKind::Escape) continue;
    stream += c.bytes;
    expected.push_back(&c);
  }
  // Guards the selection above: if a change to the table or the filter left few rows, the test
  // would otherwise pass while checking next to nothing.
  ASSERT_GT(expected.size(), 60u);
  std::string_view rest = stream;
  for (const KeyCase* c : expected) {
    DecodeResult d = decodeKey(rest, false);
    ASSERT_EQ(d.status, DecodeStatus::Key) << c->name;
    EXPECT_EQ(d.consumed, c->consumed) << c->name;
    EXPECT_EQ(d.key.kind, c->kind) << c->name;
    EXPECT_EQ(d.key.biosCode, c->code) << c->name;
    // The next key starts where the decoder said this one ended, so one wrong length puts the
    // following keys out of step.
    rest.remove_prefix(d.consumed);
  }
  EXPECT_TRUE(rest.empty());
}

TEST(DecodeKey, OverlongSequencesAreCut) {
  // A sequence of 102 bytes that never reaches its final letter. Even with more input possible the
  // decoder must give a key here, or such input would hold it up without end.
  std::string s = "\x1b[" + std::string(100, '1');
  DecodeResult d = decodeKey(s, false);
  ASSERT_EQ(d.status, DecodeStatus::Key);
  EXPECT_EQ(d.key.kind, KeyKind::Other);
  EXPECT_LE(d.consumed, 40u);
  EXPECT_GE(d.consumed, 3u);
}

// ============================================================================
// Rendering
// ============================================================================

// Emulator showing the blank grid the device starts from, wrapping off.
struct Display {
  EmulatedScreen emu;
  explicit Display(bool autowrap = false) {
    emu.feed(autowrap ? "\x1b[?7h" : "\x1b[?7l");
    // A full frame brings the emulator into line with ScreenGrid{}, with the cursor at row 1,
    // column 1. Frames fed later may then send only differences from that grid.
    emu.feed(renderChange(ScreenGrid{}, ScreenGrid{}, 1, 1, ColourMode::Ansi16, true));
  }
};

// Number of cursor movements and colour changes in a frame.
struct FrameCounts {
  int moves = 0, colourChanges = 0, glyphs = 0;
};

// Walks through the frame one control sequence, control byte or character at a time. It knows only
// what the tests count: other sequences, such as an erase, are passed over without being counted.
FrameCounts countFrame(std::string_view s) {
  FrameCounts n;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
      // Looks for the final byte, in the range 0x40 to 0x7E, which tells the kind of sequence: in
      // ESC [0;97;44m it is the m, one colour change for all three numbers. If it is missing, j
      // stops at the end of the frame and the outer loop ends.
      std::size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
      char f = j < s.size() ? s[j] : 0;
      if (f == 'H' || f == 'A' || f == 'B' || f == 'C' || f == 'D') ++n.moves;
      if (f == 'm') ++n.colourChanges;
      i = j + 1;
    } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      // CR and LF together count as one movement, to the start of the next row.
      ++n.moves;
      i += 2;
    } else if (c == '\r' || c == '\b') {
      ++n.moves;
      ++i;
    } else {
      ++n.glyphs;
      DecodeResult d = decodeKey(s.substr(i), true);  // one UTF-8 character
      // A glyph of three bytes such as ═ counts once. The fallback of 1 makes the loop advance
      // even if the decoder took nothing.
      i += d.consumed ? d.consumed : 1;
    }
  }
  return n;
}

ScreenGrid randomGrid(std::mt19937& rng) {
  ScreenGrid g;
  std::uniform_int_distribution<int> byte(0, 255);
  // Character and attribute take any value, so control codes, blinking and all colour pairs occur.
  // The generator comes from the caller with a fixed seed, which makes a failure repeatable.
  for (Cell& c : g.cells) c = Cell{static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng))};
  return g;
}

// A mix of the changes programs make: single cells, runs of text, cleared rows,
// scrolled rows, the whole screen.
void mutate(ScreenGrid& g, std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255), row(1, screenRows), col(1, screenCols), kind(0, 5);
  switch (kind(rng)) {
    case 0: {
      // Between 1 and 30 cells. The same place may be drawn twice, and a cell may get the value it
      // had.
      int n = 1 + byte(rng) % 30;
      for (int i = 0; i < n; ++i) g.at(row(rng), col(rng)) = Cell{uint8_t(byte(rng)), uint8_t(byte(rng))};
      break;
    }
    case 1: {
      int r = row(rng), c = col(rng), len = 1 + byte(rng) % 40;
      uint8_t a = uint8_t(byte(rng));
      // Codes 32 to 126 in one colour, clipped at the right edge: the pattern of text being
      // printed.
      for (int i = 0; i < len && c + i <= screenCols; ++i) g.at(r, c + i) = Cell{uint8_t(32 + byte(rng) % 95), a};
      break;
    }
    case 2: {
      int r = row(rng), from = col(rng);
      // The mask leaves the top bit of the attribute clear on the blanks.
      uint8_t a = uint8_t(byte(rng) & 0x7F);
      for (int c = from; c <= screenCols; ++c) g.at(r, c) = Cell{' ', a};
      break;
    }
    case 3: {
      int k = 1 + byte(rng) % 5;
      // Rows 1 to 24 move up by k and the last row stays. Going from the top down reads row r + k
      // before it is overwritten. The k rows set free get random text, so they look like newly
      // printed ones.
      for (int r = 1; r <= screenRows - 1; ++r)
        for (int c = 1; c <= screenCols; ++c)
          g.at(r, c) = r + k <= screenRows - 1 ? g.at(r + k, c) : Cell{uint8_t(32 + byte(rng) % 95), 0x07};
      break;
    }
    case 4:
      g = randomGrid(rng);
      break;
    default:
      break;  // no change at all
  }
}

TEST(RenderChange, FramesTurnTheTerminalIntoTheNewGrid) {
  for (ColourMode mode : {ColourMode::Ansi16, ColourMode::TrueColour})
    for (bool keepState : {false, true})
      for (bool autowrap : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "truecolour " << (mode == ColourMode::TrueColour) << " state "
                                          << keepState << " autowrap " << autowrap);
        // The generator starts afresh for each combination, so all of them go through the same
        // sequence of changes.
        std::mt19937 rng(1234);
        Display d(autowrap);
        ScreenGrid front;
        // Lives through all rounds: each frame updates it and the next one relies on it for the
        // cursor and the pen.
        RenderState state;
        std::uniform_int_distribution<int> row(1, screenRows), col(1, screenCols);
        for (int round = 0; round < 60; ++round) {
          ScreenGrid back = front;
          mutate(back, rng);
          int cr = row(rng), cc = col(rng);
          // With the state the renderer may leave out what the terminal already has; without it,
          // it can assume nothing about cursor and colours. Both must give the same screen.
          std::string bytes = keepState ? renderChange(front, back, cr, cc, mode, false, state)
                                        : renderChange(front, back, cr, cc, mode, false);
          d.emu.feed(bytes);
          expectShows(d.emu, back, "round " + std::to_string(round));
          ASSERT_EQ(d.emu.cursor(), std::make_pair(cr, cc)) << "round " << round;
          // Each round builds on the screen of the one before, so after a first difference the
          // later rounds would only repeat it.
          if (::testing::Test::HasFailure()) return;
          front = back;
        }
      }
}

TEST(RenderChange, AFullFrameIgnoresWhatWasShown) {
  std::mt19937 rng(99);
  Display d;
  // Leaves text, a colour and a cursor position that the renderer is not told about. The empty
  // grid passed below as the old content is thus untrue, and a full frame must not depend on it.
  d.emu.feed("garbage \x1b[31;44m on the screen \x1b[5;5H more");
  ScreenGrid g = randomGrid(rng);
  d.emu.feed(renderChange(ScreenGrid{}, g, 25, 80, ColourMode::Ansi16, true));
  expectShows(d.emu, g);
  EXPECT_EQ(d.emu.cursor(), std::make_pair(25, 80));
}

TEST(RenderChange, OnlyChangedCellsAreSent) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> row(1, screenRows), col(1, screenCols), byte(0, 255);
  for (bool keepState : {false, true}) {
    Display d;
    ScreenGrid front = menuScreen();
    RenderState state;
    d.emu.feed(renderChange(ScreenGrid{}, front, 1, 1, ColourMode::Ansi16, true, state));
    // Mark every cell on the emulator; cells the frame does not send keep the mark.
    for (int r = 1; r <= screenRows; ++r) {
      // The mark is not in code page 437, so no cell the frame sends can be taken for one.
      // Wrapping is off in this Display, which keeps the 80 marks on their row.
      std::string line = "\x1b[" + std::to_string(r) + ";1H";
      for (int c = 1; c <= screenCols; ++c) line += "¤";
      d.emu.feed(line);
    }
    // Marking has moved the cursor behind the renderer's back, so what it remembered no longer
    // holds and has to be forgotten.
    state = RenderState{};
    ScreenGrid back = front;
    for (int i = 0; i < 40; ++i) back.at(row(rng), col(rng)) = Cell{uint8_t(byte(rng)), uint8_t(byte(rng))};
    for (int c = 30; c <= 80; ++c) back.at(21, c) = Cell{' ', makeAttr(7, 2)};  // a cleared row end
    std::string bytes = keepState ? renderChange(front, back, 3, 3, ColourMode::Ansi16, false, state)
                                  : renderChange(front, back, 3, 3, ColourMode::Ansi16, false);
    d.emu.feed(bytes);
    int changed = 0;
    for (int r = 1; r <= screenRows; ++r)
      for (int c = 1; c <= screenCols; ++c) {
        if (front.at(r, c) == back.at(r, c)) {
          // A cell sent without need would have replaced the mark, even if it showed the right
          // character.
          EXPECT_EQ(d.emu.cellText(r, c), "¤") << "unchanged cell (" << r << "," << c << ") was sent";
        } else {
          ++changed;
          EXPECT_EQ(d.emu.cellText(r, c), cp437ToUtf8(back.at(r, c).ch)) << r << "," << c;
        }
      }
    // The cleared row end alone changes 51 cells, columns 30 to 80. The check makes sure that the
    // comparison above really saw changed cells.
    EXPECT_GT(changed, 40);
  }
}

TEST(RenderChange, NothingChangedSendsNothingOrOnlyTheCursor) {
  ScreenGrid g = menuScreen();
  RenderState state;
  // Called for the state it leaves, the cursor at row 24, column 15; the bytes are not needed.
  renderChange(ScreenGrid{}, g, 24, 15, ColourMode::Ansi16, true, state);
  EXPECT_EQ(renderChange(g, g, 24, 15, ColourMode::Ansi16, false, state), "");
  std::string moved = renderChange(g, g, 10, 5, ColourMode::Ansi16, false, state);
  EXPECT_EQ(moved, "\x1b[10;5H");
  // Knowing nothing of the terminal, the frame still only places the cursor.
  FrameCounts n = countFrame(renderChange(g, g, 10, 5, ColourMode::Ansi16, false));
  EXPECT_EQ(n.glyphs, 0);
  EXPECT_EQ(n.colourChanges, 0);
  // Without a known position a movement has to be sent even if the cursor should happen to be in
  // place already.
  EXPECT_EQ(n.moves, 1);
}

TEST(RenderChange, CursorMovesOnlyBetweenCellsThatAreNotAdjacent) {
  struct Run {
    int row, col, len;
  };
  struct Case {
    const char* name;
    int startRow, startCol;  // where the terminal's cursor stands before the frame
    std::vector<Run> runs;
    int cursorRow, cursorCol;
    int moves;
  };
  // The last column counts the movement to each run the cursor does not already stand at, and one
  // more if it ends elsewhere. Two runs on a row: one to column 10, after which the cursor is at
  // 13, one to 20, and the end at 23 is reached by writing, so 2. Erased key: back to 15, the
  // blank moves the cursor to 16, back again, so 2.
  const Case cases[] = {
      {"one run, cursor after it", 1, 1, {{5, 10, 5}}, 5, 15, 1},
      {"one run from the cursor", 5, 10, {{5, 10, 5}}, 5, 15, 0},
      {"typed key", 24, 15, {{24, 15, 1}}, 24, 16, 0},
      {"two runs on a row", 1, 1, {{5, 10, 3}, {5, 20, 3}}, 5, 23, 2},
      {"a run over the end of a row", 1, 1, {{5, 75, 6}, {6, 1, 4}}, 6, 5, 2},
      {"runs on three rows", 1, 1, {{2, 2, 2}, {9, 9, 2}, {20, 1, 2}}, 25, 1, 4},
      {"erased key", 24, 16, {{24, 15, 1}}, 24, 15, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenGrid front = menuScreen(), back = front;
    for (const Run& run : c.runs)
      for (int i = 0; i < run.len; ++i) {
        Cell& cell = back.at(run.row, run.col + i);
        // Gives a character that surely differs from the old one. A cell that stayed equal would
        // split its run in two and change the number of movements.
        cell.ch = cell.ch == 'x' ? 'y' : 'x';
      }
    // The -1 says that the pen colour is unknown. Row and column are known, and the emulator is
    // put in the same place just below.
    RenderState state{c.startRow, c.startCol, -1};
    Display d;
    d.emu.feed(renderChange(ScreenGrid{}, front, c.startRow, c.startCol, ColourMode::Ansi16, true));
    std::string bytes = renderChange(front, back, c.cursorRow, c.cursorCol, ColourMode::Ansi16, false, state);
    d.emu.feed(bytes);
    expectShows(d.emu, back);
    EXPECT_EQ(d.emu.cursor(), std::make_pair(c.cursorRow, c.cursorCol));
    EXPECT_EQ(countFrame(bytes).moves, c.moves) << hex(bytes);
  }
}

TEST(RenderChange, ColoursAreSentOnlyWhenTheyChange) {
  const uint8_t a = makeAttr(15, 1), b = makeAttr(14, 1), blinking = makeAttr(14, 1, true);
  struct Case {
    const char* name;
    // The attribute the terminal is said to be writing in already, or -1 when nothing is known
    // about it.
    int penBefore;
    std::vector<uint8_t> attrs;
    int changes;
  };
  // For two colours the pen starts as a; the cells a, a, b, b, a need a change at the third and at
  // the fifth, so 2. With an unknown pen the first cell costs one change as well.
  const Case cases[] = {
      {"one colour, pen set", a, {a, a, a, a, a}, 0},
      {"one colour, pen unknown", -1, {a, a, a, a, a}, 1},
      {"two colours", a, {a, a, b, b, a}, 2},
      {"blinking on and off", a, {a, blinking, blinking, a}, 2},
      {"every cell another", -1, {a, b, a, b}, 4},
  };
  for (ColourMode mode : {ColourMode::Ansi16, ColourMode::TrueColour})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ScreenGrid front, back;
      for (std::size_t i = 0; i < c.attrs.size(); ++i) back.at(10, 10 + int(i)) = Cell{'x', c.attrs[i]};
      // The cursor stands on the first of the cells, which lie side by side, so the frame consists
      // of colours and glyphs alone.
      RenderState state{10, 10, c.penBefore};
      std::string bytes = renderChange(front, back, 10, 10 + int(c.attrs.size()), mode, false, state);
      EXPECT_EQ(countFrame(bytes).colourChanges, c.changes) << hex(bytes);
      // The state must name the colour of the last cell written, or the next frame would leave out
      // a change it needs.
      EXPECT_EQ(state.attr, c.attrs.back());
      // Put the emulator where the state says the terminal is.
      Display d;
      d.emu.feed("\x1b[10;10H");
      // Both sequences set white on blue, the attribute a, which is the only known pen in the
      // table.
      if (c.penBefore >= 0)
        d.emu.feed(mode == ColourMode::Ansi16 ? "\x1b[0;97;44m" : "\x1b[0;38;2;255;255;255;48;2;0;0;170m");
      d.emu.feed(bytes);
      expectShows(d.emu, back);
    }
}

TEST(RenderChange, AnsiColourCodesFollowThePcOrder) {
  // PC colour -> SGR foreground code; the background uses the same order (40-47).
  const int fgCode[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      ScreenGrid back;
      back.at(3, 3) = Cell{'x', makeAttr(fg, bg)};
      std::string bytes = renderChange(ScreenGrid{}, back, 1, 1, ColourMode::Ansi16, false);
      // The PC numbers have blue as 1 and red as 4, the ANSI ones the other way round, so a plain
      // addition would swap them. Colour 14 on 1 gives ESC [0;93;44m: 93 from the table, and 34 +
      // 10 for the background.
      std::string sgr = "\x1b[0;" + std::to_string(fgCode[fg]) + ";" + std::to_string(fgCode[bg] + 10) + "m";
      EXPECT_NE(bytes.find(sgr), std::string::npos) << fg << "/" << bg << ": " << hex(bytes);
      Display d;
      d.emu.feed(bytes);
      EXPECT_EQ(d.emu.fg(3, 3), fg);
      EXPECT_EQ(d.emu.bg(3, 3), bg);
    }
}

TEST(RenderChange, TrueColoursAreTheVgaPalette) {
  struct Case {
    int pc;
    const char* rgb;
  };
  const Case cases[] = {{0, "0;0;0"},       {1, "0;0;170"},     {4, "170;0;0"},    {6, "170;85;0"},
                        {7, "170;170;170"}, {8, "85;85;85"},    {9, "85;85;255"},  {13, "255;85;255"},
                        {14, "255;255;85"}, {15, "255;255;255"}};
  for (const Case& c : cases) {
    ScreenGrid back;
    // A background has only the eight dark colours, so 14 is paired with 6. The foreground is then
    // read back as 14 and the background as 6.
    back.at(1, 1) = Cell{'x', makeAttr(c.pc, c.pc & 7)};
    std::string bytes = renderChange(ScreenGrid{}, back, 2, 1, ColourMode::TrueColour, false);
    EXPECT_NE(bytes.find(std::string("38;2;") + c.rgb), std::string::npos) << c.pc << ": " << bytes;
    Display d;
    d.emu.feed(bytes);
    EXPECT_EQ(d.emu.fg(1, 1), c.pc);
    EXPECT_EQ(d.emu.bg(1, 1), c.pc & 7);
  }
}

TEST(RenderChange, BlinkingIsSgr5) {
  ScreenGrid back;
  back.at(1, 1) = Cell{'x', makeAttr(14, 1, true)};
  back.at(1, 2) = Cell{'y', makeAttr(14, 1)};
  RenderState state;
  std::string bytes = renderChange(ScreenGrid{}, back, 1, 3, ColourMode::Ansi16, false, state);
  // The blink comes last in the sequence and directly before the glyph.
  EXPECT_NE(bytes.find(";5mx"), std::string::npos) << hex(bytes);
  // The second cell has the same colours, so only the blink is switched off and the colours are
  // not sent again.
  EXPECT_NE(bytes.find("\x1b[25my"), std::string::npos) << hex(bytes);
  Display d;
  d.emu.feed(bytes);
  EXPECT_TRUE(d.emu.blink(1, 1));
  EXPECT_FALSE(d.emu.blink(1, 2));
}

TEST(RenderChange, TheBottomRightCellDoesNotScroll) {
  // With wrapping on, a glyph in the last column leaves the terminal about to wrap, and in the
  // last row the next glyph would then scroll the screen. The frame has to come out right
  // whichever way the terminal is set.
  for (bool autowrap : {false, true})
    for (bool full : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "autowrap " << autowrap << " full " << full);
      ScreenGrid back;
      putText(back, 1, 1, "premiere ligne", makeAttr(7, 0));
      putText(back, 24, 1, "ligne 24", makeAttr(7, 0));
      putText(back, 25, 71, "ligne 25 \xb2", makeAttr(15, 4));  // ends at column 80
      Display d(autowrap);
      d.emu.feed(renderChange(ScreenGrid{}, back, 25, 80, ColourMode::Ansi16, full));
      expectShows(d.emu, back);
      EXPECT_EQ(d.emu.cellText(25, 80), "▓");
      EXPECT_EQ(d.emu.cursor(), std::make_pair(25, 80));
      // Then more goes to the screen after it: still nothing scrolls.
      ScreenGrid next = back;
      putText(next, 1, 1, "PREMIERE", makeAttr(7, 0));
      next.at(25, 80) = Cell{'Z', makeAttr(7, 0)};
      // Written from the top left again after the last cell has been in use, so a wrap still
      // pending from the frame before would show here as a shifted screen.
      d.emu.feed(renderChange(back, next, 1, 1, ColourMode::Ansi16, false));
      expectShows(d.emu, next);
    }
}

TEST(RenderChange, ScrolledRowsAreScrolledNotResent) {
  for (int k : {1, 2, 7}) {
    SCOPED_TRACE(k);
    ScreenGrid front;
    // Each row has a number, a letter and a length of its own, so no row can pass for its
    // neighbour and a scroll by the wrong distance would be seen.
    for (int r = 1; r <= 24; ++r)
      putText(front, r, 1, std::to_string(r) + " " + std::string(50 + r, static_cast<char>('a' + r)), makeAttr(7, 0));
    putText(front, 25, 1, "pied de page", makeAttr(15, 1));
    ScreenGrid back;
    for (int r = 1; r <= 24; ++r)
      for (int c = 1; c <= 80; ++c) back.at(r, c) = r + k <= 24 ? front.at(r + k, c) : Cell{};
    // The rows set free at the bottom of the scrolled part: 23 and 24 when k is 2.
    for (int r = 25 - k; r <= 24; ++r) putText(back, r, 1, "nouvelle " + std::to_string(r), makeAttr(7, 0));
    // The last row takes no part in the scrolling, so the renderer cannot simply scroll the whole
    // screen.
    for (int c = 1; c <= 80; ++c) back.at(25, c) = front.at(25, c);
    Display d;
    RenderState state;
    d.emu.feed(renderChange(ScreenGrid{}, front, 24, 1, ColourMode::Ansi16, true, state));
    std::string bytes = renderChange(front, back, 24, 12, ColourMode::Ansi16, false, state);
    d.emu.feed(bytes);
    expectShows(d.emu, back);
    EXPECT_EQ(d.emu.cursor(), std::make_pair(24, 12));
    // The limit is 70 bytes for one row and 250 for seven. Each of the old rows has more than 50
    // letters, so sending them again would go far beyond it.
    EXPECT_LT(bytes.size(), 40u + 30u * k) << "scrolling by " << k << " took " << bytes.size() << " bytes";
  }
}

TEST(RenderChange, EchoOfOneKeyIsShort) {
  for (ColourMode mode : {ColourMode::Ansi16, ColourMode::TrueColour}) {
    SCOPED_TRACE(mode == ColourMode::TrueColour ? "truecolour" : "ansi");
    ScreenGrid g = menuScreen();
    RenderState state;
    Display d;
    // The state filled by this full frame is carried on through all the echoes below. That is what
    // makes them short: the cursor and the colour are already right.
    std::string full = renderChange(ScreenGrid{}, g, promptRow, replyCol, mode, true, state);
    d.emu.feed(full);
    std::size_t largest = 0;
    // Tracks the cursor along with the reply: nine characters typed, two erased and two typed
    // again end in column 15 + 9 = 24.
    int col = replyCol;
    // Type a reply, erase two characters, type again.
    for (char ch : std::string("3,14 et 2") + "\b\b" + "xy") {
      ScreenGrid next = g;
      if (ch == '\b') {
        // Steps back first and then blanks the cell, as the helper does; typing writes first and
        // then steps on.
        next.at(promptRow, --col) = Cell{' ', promptAttr};
      } else {
        next.at(promptRow, col++) = Cell{static_cast<uint8_t>(ch), promptAttr};
      }
      std::string bytes = renderChange(g, next, promptRow, col, mode, false, state);
      largest = std::max(largest, bytes.size());
      // Room for one glyph and, for an erased character, the movements before and after the blank.
      EXPECT_LE(bytes.size(), 16u) << "key '" << ch << "': " << hex(bytes);
      d.emu.feed(bytes);
      g = next;
    }
    expectShows(d.emu, g);
    EXPECT_EQ(d.emu.cursor(), std::make_pair(promptRow, col));
    std::printf("[ measure  ] %s: full menu screen %zu bytes, largest key echo %zu bytes\n",
                mode == ColourMode::TrueColour ? "true colour" : "ANSI colours", full.size(), largest);
    EXPECT_LE(full.size(), 6200u);
  }
}

// ============================================================================
// The device in a pseudo-terminal
// ============================================================================

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/terminal_test.XXXXXX";
    // mkdtemp writes the name it chose over the X's, so the template must be an array that can be
    // changed. Each test gets a folder of its own and finds no result left by another.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    result_ = dir_ + "/result";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Builds the environment that turns this executable into the helper: the scenario to play and
  // the file for its log, behind whatever the test adds.
  std::vector<std::string> env(const std::string& scenario, std::vector<std::string> more = {}) {
    more.push_back("MERIDOT_TERMINAL_HELPER=" + scenario);
    more.push_back("MERIDOT_RESULT=" + result_);
    return more;
  }

  std::unique_ptr<PtyScreen> startKeys(std::vector<std::string> more = {}, int rows = 25, int cols = 80) {
    auto pty = std::make_unique<PtyScreen>(selfPath(), dir_, env("keys", std::move(more)), rows, cols);
    return pty;
  }

  // Waits for the menu screen of the helper and its cursor at the reply.
  static bool menuShown(const PtyScreen& s) {
    // The output arrives in pieces, so the title alone is not enough: the last cell and the cursor
    // must be in place too. The number of rows is tested first, because a smaller emulator has no
    // row 25 to ask for.
    return s.screen().rows() >= 25 && s.rowText(3).find("M E R I D O T") != std::string::npos &&
           s.screen().cellText(25, 80) == "▓" && s.cursor() == std::make_pair(promptRow, replyCol);
  }

  std::string writeScript(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    // The stream is a temporary, closed at the end of the statement, so the script is complete
    // before it can be started.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // The helper passes the path straight to execve, which needs the execute permission.
    chmod(path.c_str(), 0755);
    return path;
  }

  std::string dir_, result_;
};

TEST_F(DeviceTest, ShowsTheScreenInEveryColourMode) {
  for (const char* colourTerm : {"", "COLORTERM=truecolor", "COLORTERM=24bit"}) {
    SCOPED_TRACE(colourTerm);
    std::vector<std::string> more;
    // The empty entry means that the variable is not set at all, since PtyScreen starts its
    // program without COLORTERM.
    if (*colourTerm) more.push_back(colourTerm);
    auto pty = startKeys(more);
    ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
    pty->settle();
    expectShows(pty->screen(), menuScreen());
    bool rgb = pty->received().find("38;2;") != std::string::npos;
    // Colours given as red, green and blue may appear only when COLORTERM announces them, and must
    // appear then.
    EXPECT_EQ(rgb, *colourTerm != 0);
    std::printf("[ measure  ] start and menu screen (%s): %zu bytes\n", *colourTerm ? colourTerm : "ANSI",
                pty->bytesReceived());
    EXPECT_LE(pty->bytesReceived(), 6500u);
    pty->send("\r");
    EXPECT_EQ(pty->waitExit(), std::optional<int>(0));
  }
}

TEST_F(DeviceTest, EchoOfATypedKeyCostsAtMost16Bytes) {
  auto pty = startKeys();
  ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
  pty->settle();
  std::size_t largest = 0;
  std::string typed;
  for (char ch : std::string("12,5")) {
    // Counting starts again for each key, so the figure is the cost of one echo and not of the
    // screen before it.
    pty->resetBytesReceived();
    pty->send(std::string(1, ch));
    typed.push_back(ch);
    ASSERT_TRUE(pty->waitFor([&](const PtyScreen& s) {
      return s.rowText(promptRow).substr(replyCol - 1, typed.size()) == typed &&
             s.cursor() == std::make_pair(promptRow, replyCol + int(typed.size()));
    })) << pty->dump();
    // The condition above can hold while bytes are still on their way; the pause lets them count
    // as well.
    pty->settle(50);
    largest = std::max(largest, pty->bytesReceived());
  }
  std::printf("[ measure  ] one key echo on the terminal: at most %zu bytes\n", largest);
  EXPECT_LE(largest, 16u);
  pty->resetBytesReceived();
  pty->send("\x7f");
  // "12,5" loses its last character, which leaves three and puts the cursor in column 18.
  ASSERT_TRUE(pty->waitFor([](const PtyScreen& s) { return s.cursor() == std::make_pair(promptRow, replyCol + 3); }));
  pty->settle(50);
  // The erased cell keeps the white on blue of the prompt; an erase in the default colours would
  // leave a hole in it.
  EXPECT_EQ(pty->fg(promptRow, replyCol + 3), 15);
  EXPECT_EQ(pty->bg(promptRow, replyCol + 3), 1);
  EXPECT_EQ(pty->rowText(promptRow).substr(0, replyCol + 3), "Votre choix ? 12, ");
}

TEST_F(DeviceTest, KeysArriveDecodedAndWhole) {
  auto pty = startKeys();
  ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
  struct Case {
    const char* name;
    std::string bytes;
    const char* code;
  };
  const Case cases[] = {
      {"F1 xterm", "\x1bOP", "3B00"},      {"F1 vt", "\x1b[11~", "3B00"},   {"F1 console", "\x1b[[A", "3B00"},
      {"Up", "\x1b[A", "4800"},            {"F5", "\x1b[15~", "3F00"},      {"Ctrl-F1", "\x1b[1;5P", "5E00"},
      {"Page down", "\x1b[6~", "5100"},    {"e acute", "\xc3\xa9", "0082"}, {"Ctrl-Z", "\x1a", "2C1A"},
      {"Ctrl-backslash", "\x1c", "2B1C"}, {"Tab", "\t", "0F09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pty->send("\x01");  // Ctrl-A between the keys, so that each key changes the screen
    ASSERT_TRUE(pty->waitForText("Touche 1E01")) << pty->dump();
    pty->send(c.bytes);
    ASSERT_TRUE(pty->waitForText(std::string("Touche ") + c.code)) << pty->dump();
  }
  // No byte of any of them landed in the reply.
  pty->settle();
  // The prompt has 14 characters, so 66 blanks complete the row of 80. A sequence taken apart
  // would have left letters here.
  EXPECT_EQ(pty->rowText(promptRow), "Votre choix ? " + std::string(66, ' ')) << pty->dump();
  EXPECT_EQ(pty->cursor(), std::make_pair(promptRow, replyCol));
  // Two letters and then Escape, which empties the reply again, so that the answer below is "oui"
  // alone.
  pty->send("ok\x1b");
  ASSERT_TRUE(pty->waitForText("Touche 011B")) << pty->dump();
  pty->send("oui\r");
  ASSERT_TRUE(pty->waitForText("R\xc3\xa9ponse : oui")) << pty->dump();
  std::string log = readFile(result_);
  int keys = 0;
  for (char ch : log) keys += ch == '\n';
  // Each case sent two keys, Ctrl-A and its own. The 7 are o, k, Escape, o, u, i and Enter. With
  // 11 cases that makes 29 lines; a sequence split into several keys would give more.
  EXPECT_EQ(keys, 2 * int(std::size(cases)) + 7) << log;
  EXPECT_TRUE(pty->running());
}

TEST_F(DeviceTest, BackspaceLeftAndEscapeEditTheReply) {
  auto pty = startKeys();
  ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
  // The reply goes abc, ab after DEL, abd, ab after the left arrow, abe, and ab after the
  // backspace. All three erasing keys are thus used once.
  pty->send("abc\x7f" "d\x1b[D" "e\b");
  ASSERT_TRUE(pty->waitFor([](const PtyScreen& s) {
    return s.rowText(promptRow).substr(0, 18) == "Votre choix ? ab  " && s.cursor().second == replyCol + 2;
  })) << pty->dump();
  pty->send("xyz");
  ASSERT_TRUE(pty->waitForText("Votre choix ? abxyz")) << pty->dump();
  pty->send("\x1b");
  ASSERT_TRUE(pty->waitFor([](const PtyScreen& s) { return s.cursor() == std::make_pair(promptRow, replyCol); }))
      << pty->dump();
  EXPECT_EQ(pty->rowText(promptRow).substr(0, 20), "Votre choix ?       ");
}

TEST_F(DeviceTest, CtrlCSetsTheBreakFlagAndKeepsTypedAheadKeys) {
  auto pty = startKeys();
  ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
  pty->settle();
  // The interrupt comes between typed characters. A terminal normally throws away its waiting
  // input on an interrupt, so a and b are the ones at risk.
  pty->send("ab\x03" "cd");
  ASSERT_TRUE(pty->waitForText("Votre choix ? abcd")) << pty->dump();
  ASSERT_TRUE(pty->waitForText("Ctrl-C")) << pty->dump();
  EXPECT_TRUE(pty->running());
  // The first Enter takes the reply "abcd" and empties it; the second finds it empty and ends the
  // helper.
  pty->send("\r\r");
  EXPECT_EQ(pty->waitExit(), std::optional<int>(0)) << pty->dump();
}

TEST_F(DeviceTest, RestoresTheTerminalWhenItEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    // The way the program is brought to its end: a key it answers by ending, or a signal sent from
    // outside.
    std::function<void(PtyScreen&)> end;
    int status;
  };
  const Case cases[] = {
      {"stop", {}, [](PtyScreen& p) { p.send("\r"); }, 0},
      {"exit without stop", {"MERIDOT_NO_STOP=1"}, [](PtyScreen& p) { p.send("\r"); }, 0},
      {"SIGTERM", {}, [](PtyScreen& p) { kill(p.pid(), SIGTERM); }, 128 + SIGTERM},
      {"SIGHUP", {}, [](PtyScreen& p) { kill(p.pid(), SIGHUP); }, 128 + SIGHUP},
      {"abort", {}, [](PtyScreen& p) { p.send("!"); }, 128 + SIGABRT},
      {"segmentation fault", {}, [](PtyScreen& p) { kill(p.pid(), SIGSEGV); }, 128 + SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pty = startKeys(c.env);
    ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
    // Lets the start of the program finish before its terminal modes are read and it is ended.
    pty->settle();
    struct termios raw = pty->modes();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);
    // Signals from the keyboard stay on, as Ctrl-C has to reach the program as a break, and NOFLSH
    // keeps the keys typed before it.
    EXPECT_NE(raw.c_lflag & ISIG, 0u);
    EXPECT_NE(raw.c_lflag & NOFLSH, 0u);
    // With the quit and suspend characters switched off, Ctrl-backslash and Ctrl-Z arrive as
    // ordinary keys instead of ending or stopping the program.
    EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
    // With these two values a read waits for one byte and returns as soon as it has it.
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    c.end(*pty);
    ASSERT_EQ(pty->waitExit(), std::optional<int>(c.status)) << pty->dump();
    struct termios after = pty->modes();
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_cc[VQUIT], _POSIX_VDISABLE);
    const std::string& out = pty->received();
    // The last of each is what counts: however often wrapping was switched, it must be on in the
    // end.
    std::size_t wrapOff = out.rfind("\x1b[?7l"), wrapOn = out.rfind("\x1b[?7h");
    ASSERT_NE(wrapOn, std::string::npos);
    EXPECT_GT(wrapOn, wrapOff);
    // Searched from the last wrap-off onwards, so that sequences sent before that point cannot
    // stand in for the ones that restore the cursor and the colours.
    EXPECT_NE(out.find("\x1b[?25h", wrapOff), std::string::npos);
    EXPECT_NE(out.find("\x1b[0m", wrapOff), std::string::npos);
    // The screen is left as it was.
    EXPECT_NE(pty->rowText(3).find("M E R I D O T"), std::string::npos);
  }
}

TEST_F(DeviceTest, TheNextProgramFindsACookedTerminalWithWrapping) {
  // The script writes "fini" last, so once the test sees it the modes are saved and the digits
  // printed. The sleep keeps the program on the terminal while the screen is examined.
  std::string after = writeScript("after.sh",
                                  "stty -a > " + dir_ + "/stty.txt; printf '\\033[5;1H'; "
                                  "printf '%090d' 0; printf '\\033[10;1Hfini'; sleep 5");
  auto pty = startKeys({"MERIDOT_AFTER=" + after});
  ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
  pty->send("\r");
  ASSERT_TRUE(pty->waitForText("fini")) << pty->dump();
  std::string modes = readFile(dir_ + "/stty.txt");
  // The blank in front matters: without it the search would also find the word inside "-icanon".
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
  // The blank behind keeps settings with a longer name, such as -echonl, from matching.
  EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
  // 90 digits from column 1 wrap onto the next row.
  EXPECT_EQ(pty->rowText(5), std::string(80, '0'));
  EXPECT_EQ(pty->rowText(6).substr(0, 10), std::string(10, '0'));
}

TEST_F(DeviceTest, ASmallWindowShowsANoticeUntilItIsLargeEnough) {
  // Too small in both directions, so the helper starts with the notice and not with the menu.
  auto pty = startKeys({}, 20, 60);
  ASSERT_TRUE(pty->waitForText("Agrandissez la fen\xc3\xaatre")) << pty->dump();
  EXPECT_TRUE(pty->screen().contains("80 colonnes et 25 lignes")) << pty->dump();
  EXPECT_FALSE(pty->screen().contains("M E R I D O T"));
  pty->resize(25, 80);
  ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
  pty->settle();
  expectShows(pty->screen(), menuScreen(), "after growing");
  // Keys typed while the window was too narrow are echoed once it is large again.
  pty->resize(25, 70);
  ASSERT_TRUE(pty->waitForText("Agrandissez")) << pty->dump();
  // The keys must be accepted while only the notice can be seen; the reply shows up in the first
  // complete frame afterwards.
  pty->send("42");
  pty->settle();
  EXPECT_TRUE(pty->screen().contains("Agrandissez")) << pty->dump();
  // Larger than the 80 by 25 of the grid; the menu is expected at the top left, in the same rows
  // and columns as before.
  pty->resize(30, 100);
  ASSERT_TRUE(pty->waitForText("Votre choix ? 42")) << pty->dump();
  pty->settle();
  ScreenGrid expected = menuScreen();
  putText(expected, promptRow, replyCol, "42", promptAttr);
  expectShows(pty->screen(), expected, "after growing again");
  EXPECT_FALSE(pty->screen().contains("Agrandissez")) << pty->dump();
}

struct OneKeyCase {
  const char* name;
  std::string handed;  // bytes the previous program had read but not decoded
  // What is sent to the input once the helper has been started, behind the handed bytes.
  std::string typed;
  const char* code;
  std::string pending, rest;  // held by the device / left in the input
};

// A read that goes beyond its key takes input meant for the next program. Only a byte that had to
// be read to end the key may be held, as the x after CR; it then counts as pending. In the handed
// cases the bytes are used before the input: "ab" gives a and holds b, and ESC [ is completed by
// the typed D.
const OneKeyCase oneKeyCases[] = {
    {"sequence then letters", "", "\x1b[Dxyz", "4B00", "", "xyz"},
    {"letter then sequence", "", "q\x1bOP", "1071", "", "\x1bOP"},
    {"CR LF then letter", "", "\r\nx", "1C0D", "", "x"},
    {"CR then letter", "", "\rx", "1C0D", "x", ""},
    {"accented letter then more", "", "\xc3\xa9" "ab", "0082", "", "ab"},
    {"F1 then Enter", "", "\x1b[11~\r", "3B00", "", "\r"},
    {"handed letters come first", "ab", "c", "1E61", "b", "c"},
    {"a sequence completed by the input", "\x1b[", "Dz", "4B00", "", "z"},
    {"handed CR, LF typed", "\r", "\nz", "1C0D", "", "z"},
};

std::vector<std::string> withHanded(std::vector<std::string> env, const OneKeyCase& c) {
  // Left unset when there is nothing to hand on, which the helper takes as no bytes.
  if (!c.handed.empty()) env.push_back("MERIDOT_PENDING=" + hex(c.handed));
  return env;
}

TEST_F(DeviceTest, NothingIsReadBeyondTheKeyInATerminal) {
  for (const OneKeyCase& c : oneKeyCases) {
    // Handed bytes are decoded at once, before anything could be typed: see the pipes.
    if (!c.handed.empty()) continue;
    SCOPED_TRACE(c.name);
    PtyScreen pty(selfPath(), dir_, env("onekey"));
    // Typed once the device has set the terminal up, as a user would.
    ASSERT_TRUE(pty.waitFor([](const PtyScreen& s) { return s.bytesReceived() > 0; }));
    // Waits for the end of the first frame, so that the terminal is set up in full when the bytes
    // are typed.
    pty.settle(50);
    pty.send(c.typed);
    ASSERT_EQ(pty.waitExit(), std::optional<int>(0)) << pty.dump();
    // For the left arrow followed by xyz the result is "4B00||78797a": nothing held back and three
    // bytes still in the input.
    EXPECT_EQ(readFile(result_), std::string(c.code) + "|" + hex(c.pending) + "|" + hex(c.rest));
  }
}

TEST_F(DeviceTest, AKeyWaitingTestNeverWaits) {
  PtyScreen pty(selfPath(), dir_, env("poll"));
  ASSERT_TRUE(pty.waitForText("pret")) << pty.dump();
  pty.settle(50);
  pty.send("\x1b[D");
  ASSERT_TRUE(pty.waitForText("Touche 4B00")) << pty.dump();
  pty.send("\x1b");  // told from a sequence by time alone: a few polls answer "no key" first
  ASSERT_TRUE(pty.waitForText("Touche 011B")) << pty.dump();
  pty.send("\xc3\xa9");
  ASSERT_TRUE(pty.waitForText("Touche 0082")) << pty.dump();
  pty.send("q");
  ASSERT_EQ(pty.waitExit(), std::optional<int>(0)) << pty.dump();
  std::string log = readFile(result_);
  // Keys come whole and in order. Whether a poll answered "no key" before a key
  // depends on the machine's load, except for the lone Esc: it is told from the
  // start of a sequence only by time, during which the polls answer "no key".
  std::string keys;
  // Cuts off the line with the measured time, which leaves one line a key.
  std::istringstream lines(log.substr(0, log.find("longest")));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("011B", 0) == 0) {
      EXPECT_EQ(line, "011B after-idle");
    }
    // The first four characters of a line are the code; the rest tells whether polls without a key
    // came before it.
    keys += line.substr(0, 4) + " ";
  }
  EXPECT_EQ(keys, "4B00 011B 0082 1071 ");
  // Skips "longest" and the blank behind it, 8 characters, to reach the number.
  long longest = std::stol(log.substr(log.find("longest") + 8));
  // The limit is 10 milliseconds: a call that waited to see whether an ESC goes on would be
  // expected to exceed it.
  EXPECT_LT(longest, 10000) << "a readKey(false) call took " << longest << " microseconds";
}

TEST_F(DeviceTest, AScreenHandedOnIsNotDrawnAgain) {
  PtyScreen pty(selfPath(), dir_, env("shown"));
  ASSERT_TRUE(pty.waitFor([](const PtyScreen& s) { return s.screen().cellText(promptRow, replyCol) == "7"; }))
      << pty.dump();
  pty.settle();
  // Only the changed cell reached the terminal; nothing was cleared or drawn besides.
  EXPECT_EQ(pty.received().find("\x1b[2J"), std::string::npos);
  EXPECT_LE(pty.bytesReceived(), 40u) << hex(pty.received());
  // The emulator never received the menu, since the helper only claimed that it was there. So the
  // row holds 14 blanks, the 7 and 65 blanks, which shows that nothing else was sent.
  EXPECT_EQ(pty.rowText(promptRow), std::string(replyCol - 1, ' ') + "7" + std::string(80 - replyCol, ' '));
  EXPECT_EQ(pty.fg(promptRow, replyCol), 15);
  EXPECT_EQ(pty.bg(promptRow, replyCol), 1);
  EXPECT_EQ(pty.cursor(), std::make_pair(promptRow, replyCol + 1));
  EXPECT_FALSE(pty.screen().contains("M E R I D O T"));
  // Any key ends the helper, which is waiting in readKey.
  pty.send("x");
  EXPECT_EQ(pty.waitExit(), std::optional<int>(0));
}

// ============================================================================
// The device behind pipes
// ============================================================================

struct PipeRun {
  // Stays -1 when the pipes could not be made. Otherwise it is the exit status, or 128 + n when
  // signal n ended the program, as in PtyScreen.
  int status = -1;
  std::string output;
};

PipeRun runWithPipes(const std::vector<std::string>& extraEnv, const std::string& input) {
  int in[2], out[2];
  PipeRun run;
  if (pipe(in) != 0 || pipe(out) != 0) return run;
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) entries.emplace_back(*e);
  for (const std::string& e : extraEnv) entries.push_back(e);
  std::vector<char*> envp;
  // The pointers are taken after the last entry is in, because a growing vector would move the
  // strings they point into.
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = selfPath();
  char* argv[] = {self.data(), nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    // The child must not keep the writing end of its own input, or it would never see that input
    // end.
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execve(self.c_str(), argv, envp.data());
    _exit(127);
  }
  close(in[0]);
  // Without this the parent itself would hold the output open, and the reading loop below would
  // wait for an end that never comes.
  close(out[1]);
  // The input is written whole before any output is read. That works because the tests send a few
  // bytes only, which the pipe can hold even if the child has not read them.
  ssize_t ignored = write(in[1], input.data(), input.size());
  (void)ignored;
  // Closing is what gives the program its end of input once it has read the bytes.
  close(in[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) run.output.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int st = 0;
  // Waits only after the output has been read to its end; the other way round, a child blocked on
  // a full pipe would never finish.
  waitpid(pid, &st, 0);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return run;
}

TEST_F(DeviceTest, KeysFromAPipeAndTheScreenAsAByteStream) {
  // The left arrow erases the b, F1 and é only show their codes, and CR LF enters "a". Then c is
  // entered by LF alone. The ESC has nothing behind it, so only the end of the input can tell that
  // it is the Escape key.
  PipeRun run = runWithPipes(env("keys"), std::string("ab\x1b[D\x1bOP\xc3\xa9\r\n") + "c\n" + "\x1b");
  EXPECT_EQ(run.status, 3);  // the input ended
  std::string log = readFile(result_);
  EXPECT_EQ(log,
            "0 1E61\n"   // a
            "0 3062\n"   // b
            "4 4B00\n"   // Left
            "5 3B00\n"   // F1
            "6 0082\n"   // é
            "1 1C0D\n"   // CR LF, one Enter
            "0 2E63\n"   // c
            "1 1C0D\n"   // LF
            "3 011B\n"   // the ESC at the very end
            "END\n");
  // The same frames as on a terminal of 80 x 25.
  EmulatedScreen emu;
  emu.feed(run.output);
  ScreenGrid expected = menuScreen();
  // The second answer has replaced the first one, "a", on this row.
  putText(expected, 23, 1, "R\x82ponse : c", makeAttr(7, 0));
  // Blanks in the colours of the prompt: the erased cells keep its background and do not go back
  // to that of the row.
  putText(expected, promptRow, replyCol, "  ", promptAttr);  // where a, b and c were erased
  // Row 19 keeps the code of the last special key, here the Escape at the end.
  putText(expected, 19, 10, "Touche 011B", makeAttr(14, 1));
  expectShows(emu, expected);
  EXPECT_EQ(emu.cursor(), std::make_pair(promptRow, replyCol));
  EXPECT_NE(run.output.find("\x1b[?7h"), std::string::npos);
}

TEST_F(DeviceTest, NothingIsReadBeyondTheKeyInAPipe) {
  for (const OneKeyCase& c : oneKeyCases) {
    SCOPED_TRACE(c.name);
    // Here the cases with handed bytes run too. In a pipe the typed bytes are there from the start
    // or soon after, and the end of the input follows them.
    PipeRun run = runWithPipes(withHanded(env("onekey"), c), c.typed);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(readFile(result_), std::string(c.code) + "|" + hex(c.pending) + "|" + hex(c.rest));
  }
}

TEST_F(DeviceTest, EmptyInputEndsAtOnce) {
  // No byte at all, not even a key to wait for: the helper draws its screen, finds the end of the
  // input at the first readKey and leaves with status 3.
  PipeRun run = runWithPipes(env("keys"), "");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(readFile(result_), "END\n");
}

}  // namespace
}  // namespace meridot
