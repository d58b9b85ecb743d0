// LECTURE in-process: its console rules, its reading rule, and its dialogue
// driven by scripted keys, with the screen kept at every key it waits for.
#include "lecture/lecture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/keydecode.h"
#include "lecture/table_reading.h"
#include "lecture/text_console.h"
#include "support/prompts.h"
#include "support/temp_folder.h"

namespace meridot::lecteur {
namespace {

namespace prompts = test::prompts;

using test::TempFolder;

// ---- keys and screens for the tests ----

struct KeysOver {};

// The grid is held by value, so each shot stays as it was when its key was awaited even though the
// console goes on writing to its own grid. The cursor is 1-based, column first.
struct Shot {
  ScreenGrid grid;
  int x, y;
};

// Keys made from the bytes a terminal sends (through the terminal's own decoder);
// the screen is kept each time a key is awaited.
class ScriptedDevice : public KeyDevice {
 public:
  // One string may carry several keys. Each pass decodes the key at the front and cuts off the
  // bytes it used, so the loop ends only because the decoder consumes at least one byte each time.
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      DecodeResult d = decodeKey(bytes, true);
      keys.push_back(d.key);
      bytes.remove_prefix(d.consumed);
    }
  }
  void show(const ScreenGrid& grid, int x, int y) override { shots.push_back({grid, x, y}); }
  Key readKey() override {
    // Throwing, rather than inventing a key, gets out of a dialogue that asks for more keys than
    // the test scripted. LectureRun::run catches this and leaves ended false, so an extra wait
    // shows up as a failed check instead of a hang.
    if (keys.empty()) throw KeysOver{};
    Key k = keys.front();
    keys.pop_front();
    return k;
  }
  std::deque<Key> keys;
  std::vector<Shot> shots;
};

// The bytes of a line, trailing blanks removed.
std::string line(const ScreenGrid& g, int y) {
  // Columns count from 1 to screenCols. The cast to char lets cells holding accented letters,
  // which are single bytes above 0x7F, compare equal to escapes such as \x85 in the expected
  // strings.
  std::string s;
  for (int c = 1; c <= screenCols; ++c) s.push_back(static_cast<char>(g.at(y, c).ch));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Text placed at a column of an otherwise empty line.
std::string at(int col, const std::string& text) { return std::string(col - 1, ' ') + text; }

bool allLightGreyOnBlack(const ScreenGrid& g) {
  for (const Cell& c : g.cells)
    if (c.attr != makeAttr(7, 0)) return false;
  return true;
}

bool blank(const ScreenGrid& g) {
  // Looks at characters only. A screen of coloured blanks passes here, which is why the colours
  // are checked separately with allLightGreyOnBlack.
  for (int y = 1; y <= screenRows; ++y)
    if (!line(g, y).empty()) return false;
  return true;
}

// ---- the console ----

TEST(LectureConsole, PositionsOutsideTheScreenAreNotApplied) {
  struct Case {
    int x, y;
    bool applied;
  };
  const Case cases[] = {{1, 1, true},   {80, 25, true}, {36, 10, true}, {0, 5, false},
                        {81, 5, false}, {5, 0, false},  {5, 26, false}, {85, 1, false},
                        {-1, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    ScriptedDevice dev;
    // A new console for each case, with "ab" written from column 7, so a known cursor position
    // (9,3) precedes the move under test.
    TextConsole con(dev);
    con.gotoxy(7, 3);
    con.write("ab");
    con.gotoxy(c.x, c.y);
    if (c.applied) {
      EXPECT_EQ(con.x, c.x);
      EXPECT_EQ(con.y, c.y);
    } else {
      EXPECT_EQ(con.x, 9);
      EXPECT_EQ(con.y, 3);
      con.write("Z");
      EXPECT_EQ(line(con.grid, 3), at(7, "abZ"));  // the text follows what came before
    }
  }
}

TEST(LectureConsole, TextWrapsAfterColumn80) {
  ScriptedDevice dev;
  TextConsole con(dev);
  con.gotoxy(78, 3);
  con.print("%d,%s", 12345, "xy");
  EXPECT_EQ(line(con.grid, 3), at(78, "123"));
  EXPECT_EQ(line(con.grid, 4), "45,xy");
  EXPECT_EQ(con.x, 6);
  EXPECT_EQ(con.y, 4);
  EXPECT_TRUE(allLightGreyOnBlack(con.grid));
}

TEST(LectureConsole, PassingLine25ScrollsTheWholeScreenUp) {
  ScriptedDevice dev;
  TextConsole con(dev);
  con.gotoxy(1, 1);
  con.write("premiere");
  con.gotoxy(1, 2);
  con.write("deuxieme");
  con.gotoxy(1, 25);
  con.write("bas");
  con.gotoxy(79, 25);
  con.write("xy");  // the last cell is written: the screen moves up at once
  EXPECT_EQ(line(con.grid, 1), "deuxieme");
  EXPECT_EQ(line(con.grid, 24), "bas" + std::string(75, ' ') + "xy");
  EXPECT_EQ(line(con.grid, 25), "");
  EXPECT_EQ(con.x, 1);
  EXPECT_EQ(con.y, 25);
  con.write("z");
  EXPECT_EQ(line(con.grid, 25), "z");
  EXPECT_TRUE(allLightGreyOnBlack(con.grid));
}

TEST(LectureConsole, LongFormattedTextRunsOverSeveralLines) {
  ScriptedDevice dev;
  TextConsole con(dev);
  std::string word(300, 'w');
  con.gotoxy(11, 20);
  con.print("-%s-", word.c_str());  // 302 bytes: lines 20 to 24
  EXPECT_EQ(line(con.grid, 20), at(11, "-" + std::string(69, 'w')));
  EXPECT_EQ(line(con.grid, 21), std::string(80, 'w'));
  EXPECT_EQ(line(con.grid, 22), std::string(80, 'w'));
  EXPECT_EQ(line(con.grid, 23), std::string(300 - 69 - 160, 'w') + "-");
  EXPECT_EQ(line(con.grid, 24), "");
  EXPECT_EQ(con.x, 73);
  EXPECT_EQ(con.y, 23);
}

TEST(LectureConsole, ControlBytesMoveTheCursor) {
  ScriptedDevice dev;
  TextConsole con(dev);
  con.gotoxy(10, 5);
  // Traced from (10,5): "ab" leaves the cursor on column 12, \n goes down one line but keeps the
  // column, so "cd" lands on columns 12 and 13. \r returns to column 1, X is written, \b steps
  // back without erasing, Y replaces X, and \a neither prints nor moves.
  con.write("ab\ncd\rX\bY\a");
  EXPECT_EQ(line(con.grid, 5), at(10, "ab"));
  EXPECT_EQ(line(con.grid, 6), "Y" + std::string(10, ' ') + "cd");
  EXPECT_EQ(con.x, 2);
  EXPECT_EQ(con.y, 6);
  con.gotoxy(3, 25);
  con.write("\n");
  EXPECT_EQ(line(con.grid, 5), "Y" + std::string(10, ' ') + "cd");  // moved up one line
  // A line feed on the last line scrolls the screen but still keeps the column, here 3.
  EXPECT_EQ(con.x, 3);
}

TEST(LectureConsole, ClearBlanksEveryCellAndHomesTheCursor) {
  ScriptedDevice dev;
  TextConsole con(dev);
  for (int y = 1; y <= 25; ++y) {
    con.gotoxy(1, y);
    con.write(std::string(79, '#'));
  }
  con.clear();
  EXPECT_TRUE(blank(con.grid));
  EXPECT_TRUE(allLightGreyOnBlack(con.grid));
  EXPECT_EQ(con.x, 1);
  EXPECT_EQ(con.y, 1);
}

TEST(LectureConsole, KeyCodesAreScanCodeTimes256PlusCharacterCode) {
  struct Case {
    const char* bytes;
    uint16_t code;
  };
  // The code is built as scan * 256 + character: Esc is 1 * 256 + 27 = 283, and F1 is 59 * 256 + 0
  // = 15104, since a function key has no character. 'a' and 'A' share the scan code 0x1E and
  // differ only in the low byte. F1 appears three times because terminals send different sequences
  // for it.
  const Case cases[] = {{"\x1b", 283},        {"\x1bOP", 15104},  {"\x1b[11~", 15104},
                        {"\x1b[[A", 15104},   {"\r", 0x1C0D},     {"a", 0x1E61},
                        {"A", 0x1E41},        {"\x1b[A", 0x4800}, {"\x1bOQ", 0x3C00},
                        {"\x1b[1;2P", 0x5400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    ScriptedDevice dev;
    dev.send(c.bytes);
    // A sequence has to become a single key. Split up, the one for F1 would begin with Esc, which
    // ends the dialogue at the choice.
    ASSERT_EQ(dev.keys.size(), 1u);
    TextConsole con(dev);
    con.gotoxy(4, 7);
    con.write("vu");
    EXPECT_EQ(con.readKey(), c.code);
    // The screen was shown, cursor included, before the key was awaited.
    ASSERT_EQ(dev.shots.size(), 1u);
    EXPECT_EQ(line(dev.shots[0].grid, 7), at(4, "vu"));
    EXPECT_EQ(dev.shots[0].x, 6);
    EXPECT_EQ(dev.shots[0].y, 7);
  }
}

TEST(LectureConsole, TypedLineIsEchoedAndEdited) {
  // The literal below is cut before "d" and "e" because a hexadecimal escape takes every hex digit
  // that follows it: "\x7fd" would be one escape, not DEL and then d.
  ScriptedDevice dev;
  // Backspace (BS and DEL), an arrow and F1 among the characters.
  dev.send("abc\x08\x7f" "d\x1b[A\x1bOP" "e\r");
  TextConsole con(dev);
  con.gotoxy(36, 10);
  // The arrow and F1 add nothing to the text and do not move the insertion point, so d and e
  // follow a directly.
  EXPECT_EQ(con.readLine(), "ade");
  EXPECT_EQ(line(con.grid, 10), at(36, "ade"));
  EXPECT_EQ(con.x, 1);
  EXPECT_EQ(con.y, 11);
  // After the two Backspaces the cursor stood just after "a".
  EXPECT_EQ(dev.shots[5].x, 37);
  EXPECT_EQ(line(dev.shots[5].grid, 10), at(36, "a"));
}

TEST(LectureConsole, TypedLineEditsAcrossTheWrapAndStopsAtItsLongest) {
  ScriptedDevice dev;
  dev.send(std::string(50, 'n') + "\x08\x08\x08\x08\x08\x08" + "\r");
  TextConsole con(dev);
  con.gotoxy(36, 10);
  EXPECT_EQ(con.readLine(), std::string(44, 'n'));  // back over the wrap onto line 10
  EXPECT_EQ(line(con.grid, 10), at(36, std::string(44, 'n')));
  EXPECT_EQ(line(con.grid, 11), "");

  ScriptedDevice dev2;
  dev2.send(std::string(200, 'k') + "\r");
  TextConsole con2(dev2);
  EXPECT_EQ(con2.readLine().size(), TextConsole::maxTypedLine);
  EXPECT_EQ(line(con2.grid, 2), std::string(TextConsole::maxTypedLine - 80, 'k'));
}

TEST(LectureConsole, BackspaceOnAnEmptyLineDoesNothing) {
  ScriptedDevice dev;
  dev.send("\x08\x08x\r");
  TextConsole con(dev);
  con.gotoxy(5, 5);
  con.write("ab");
  // Backspace stops at the start of the typed text. It must not eat into "ab", which was on the
  // screen before the typing began, as a prompt would be.
  EXPECT_EQ(con.readLine(), "x");
  EXPECT_EQ(line(con.grid, 5), at(5, "abx"));
}

// ---- the reading rule ----

struct Read {
  int16_t ligne = 0, colonne = 0;
  std::vector<int16_t> values;  // row by row
  std::string rest;             // what stays in the input
};

// Header, then rows x cols values with the row ends, as the display reads them.
Read readAll(const std::string& bytes, int rows, int cols) {
  // The rows and cols read are those asked for by the caller, not those of the header. A header of
  // 0 or of negative counts therefore still has its following values tried.
  TextModeInput in(bytes);
  Read r;
  readHeader(in, r.ligne, r.colonne);
  // The cells start at zero and readValue leaves a cell alone when it fails, so a zero in an
  // expected table means either a value of 0 or a read that failed.
  r.values.assign(static_cast<std::size_t>(rows * cols), 0);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) readValue(in, r.values[static_cast<std::size_t>(i * cols + j)]);
    // Takes the line end after the last value of a row, so that a file read to its end leaves
    // nothing in rest.
    skipBlanks(in);
  }
  // c is an int so that the -1 of the end of the data stays distinct from every byte value.
  for (int c; (c = in.get()) >= 0;) r.rest.push_back(static_cast<char>(c));
  return r;
}

TEST(LectureReading, TablesOfCases) {
  // A comma counts only directly after a number, and only one is taken. In "1 ,2" or "5,,6" the
  // next read meets a comma, fails, and leaves it there, so all the reads after it fail too. The
  // same holds in the header: without a comma right after the row count it stops, the column count
  // stays 0, and what was meant as that count becomes the first value.
  const std::vector<int16_t> oneToSix = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* name;
    std::string bytes;
    int16_t ligne, colonne;
    std::vector<int16_t> values;  // 2 x 3 read
    std::string rest;
  };
  const Case cases[] = {
      {"commas", "2,3\n1,2,3,\n4,5,6,\n", 2, 3, oneToSix, ""},
      {"no commas", "2,3\n1 2 3\n4 5 6\n", 2, 3, oneToSix, ""},
      {"one per line", "2,3\n1\n2\n3\n4\n5\n6\n", 2, 3, oneToSix, ""},
      {"CR LF", "2,3\r\n1,2,3,\r\n4,5,6,\r\n", 2, 3, oneToSix, ""},
      {"blanks and tabs", " 2,\t 3 \n\t1 ,2\v3\f\n 4,5,6", 2, 3, {1, 0, 0, 0, 0, 0}, ",2\x0b" "3\x0c\n 4,5,6"},
      {"comma then line end", "2,\n\n 3\n1\n2\n3\n4\n5\n6\n", 2, 3, oneToSix, ""},
      {"no last line end", "2,3\r\n1,2,3,4,5,6", 2, 3, oneToSix, ""},
      {"byte 26 ends the data", "2,3\n1,2,3,\n4,5\x1a,6,\n", 2, 3, {1, 2, 3, 4, 5, 0}, ""},
      {"byte 26 after the header", "2,3\x1a\n1,2,3", 2, 3, {0, 0, 0, 0, 0, 0}, ""},
      {"CR inside a number is dropped", "1\r2,3\n1,2\r3,4", 12, 3, {1, 23, 4, 0, 0, 0}, ""},
      {"stacked header", " 2 \r\n 3 \r\n 1 \r\n 2 \r\n", 2, 0, {3, 1, 2, 0, 0, 0}, ""},
      {"zoned header", " 2            3 \r\n 1 \r\n", 2, 0, {3, 1, 0, 0, 0, 0}, ""},
      {"blank before the comma", "2 ,3\n1,2,3\n", 2, 0, {0, 0, 0, 0, 0, 0}, ",3\n1,2,3\n"},
      {"fraction stops the reading", "2,3\n1.5\n2\n3\n", 2, 3, {1, 0, 0, 0, 0, 0}, ".5\n2\n3\n"},
      {"fraction in the header", "2.5,3\n1,2,3", 2, 0, {0, 0, 0, 0, 0, 0}, ".5,3\n1,2,3"},
      {"two commas", "2,3\n5,,6,7,8,9", 2, 3, {5, 0, 0, 0, 0, 0}, ",6,7,8,9"},
      {"signs", "2,3\n+7,-0,-12,+0,-32768,32767", 2, 3, {7, 0, -12, 0, -32768, 32767}, ""},
      {"beyond 16 bits wraps", "2,3\n32768,65535,65536,70000,-70000,99999999999", 2, 3,
       {-32768, -1, 0, 4464, -4464, -6145}, ""},
      {"huge counts wrap", "65537,-65535\n", 1, 1, {0, 0, 0, 0, 0, 0}, ""},
      {"sign without digits", "2,3\n1,-,2,3", 2, 3, {1, 0, 0, 0, 0, 0}, ",2,3"},
      {"sign before a sign", "2,3\n1 -+5 6", 2, 3, {1, 0, 5, 6, 0, 0}, ""},
      {"empty file", "", 0, 0, {0, 0, 0, 0, 0, 0}, ""},
      {"text", "abc,3\n1", 0, 0, {0, 0, 0, 0, 0, 0}, "abc,3\n1"},
      {"no column count", "2,x\n1,2", 2, 0, {0, 0, 0, 0, 0, 0}, "x\n1,2"},
      {"negative counts", "-1,-4\n7", -1, -4, {7, 0, 0, 0, 0, 0}, ""},
  };
  // A failed read differs by what stopped it. In "1,-,2,3" the sign is consumed but the comma
  // after it is not, so the reading stays blocked there. In "1 -+5 6" the lone minus costs one
  // cell, which stays 0, and the next read takes +5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read r = readAll(c.bytes, 2, 3);
    EXPECT_EQ(r.ligne, c.ligne);
    EXPECT_EQ(r.colonne, c.colonne);
    // Numbers keep their low 16 bits, read as signed: 70000 - 65536 = 4464, and 65535 becomes -1.
    // The low 16 bits of 99999999999 are 0xE7FF, which is -6145. The same wrap turns the counts
    // 65537 and -65535 into 1.
    EXPECT_EQ(r.values, c.values);
    EXPECT_EQ(r.rest, c.rest);
  }
}

TEST(LectureReading, HeaderTakesTheBlanksAfterTheColumnCountOnly) {
  struct Case {
    const char* bytes;
    int next;  // the byte the header leaves next
  };
  // In "2 \n x" there is no comma, so the header stops right after the 2 and the blank is still
  // next. With "2,\n x" the comma commits it to a column count: it skips the blanks in search of
  // one and stops at x. A comma after the column count is left for the values to trip on.
  const Case cases[] = {{"2,3 \r\n\r\n x", 'x'}, {"2 \n x", ' '}, {"2,\n x", 'x'}, {"2,3,4", ','}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    TextModeInput in{std::string(c.bytes)};
    int16_t l = 0, k = 0;
    readHeader(in, l, k);
    EXPECT_EQ(in.peek(), c.next);
  }
}

TEST(LectureReading, AValueThatCannotBeReadKeepsTheCell) {
  // Starts with blanks and an unreadable byte so that the two effects can be told apart: a failed
  // read does consume blanks, but not the byte that stops it.
  TextModeInput in(std::string(" \n x1"));
  int16_t cell = 99;
  EXPECT_FALSE(readValue(in, cell));
  EXPECT_EQ(cell, 99);
  EXPECT_EQ(in.peek(), 'x');  // the blanks before it are gone, the byte stays
  // moreToRead agrees with the failed read and does not remove the x either. Only the explicit get
  // below gets past it.
  EXPECT_FALSE(moreToRead(in));
  EXPECT_FALSE(readValue(in, cell));
  EXPECT_EQ(in.get(), 'x');
  EXPECT_TRUE(readValue(in, cell));
  EXPECT_EQ(cell, 1);
  EXPECT_FALSE(readValue(in, cell));
  EXPECT_EQ(cell, 1);
}

TEST(LectureReading, MoreToReadTellsWhenEveryFurtherReadFails) {
  struct Case {
    const char* bytes;
    bool more;
  };
  // A lone sign counts as more to read although reading it fails, because that read consumes the
  // sign and the next one may succeed. With '.', ',' or the end of the data nothing is consumed,
  // so a false answer stays true for every later read.
  const Case cases[] = {{"  \n 5", true}, {"-", true}, {"+x", true}, {".5", false},
                        {",7", false},   {"", false},  {" \x1a" "5", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TextModeInput in{std::string(c.bytes)};
    EXPECT_EQ(moreToRead(in), c.more);
  }
}

// ---- the file ----

TEST(LectureFile, OpensForReadingOnlyAndCreatesNothing) {
  TempFolder folder;
  TextModeInput in;
  EXPECT_EQ(in.open("ABSENT.MAT"), TextModeInput::Opened::Missing);
  EXPECT_FALSE(in.isOpen());
  // An input that was never opened behaves as one at its end, and closing it is no error. The
  // dialogue can thus go on with a missing file as if it were empty.
  EXPECT_EQ(in.peek(), -1);
  EXPECT_EQ(in.close(), 0);
  EXPECT_FALSE(folder.exists("ABSENT.MAT"));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  folder.write("T.MAT", "3,4\r\n");
  // The time is taken before opening and compared after closing, so a rewrite with identical bytes
  // would be noticed too.
  auto before = std::filesystem::last_write_time(folder.path() / "T.MAT");
  EXPECT_EQ(in.open("t.mat"), TextModeInput::Opened::Yes);  // letter case does not matter
  int16_t l = 0, c = 0;
  readHeader(in, l, c);
  EXPECT_EQ(l, 3);
  EXPECT_EQ(c, 4);
  EXPECT_EQ(in.close(), 0);
  EXPECT_EQ(folder.read("T.MAT"), "3,4\r\n");
  EXPECT_EQ(std::filesystem::last_write_time(folder.path() / "T.MAT"), before);
}

TEST(LectureFile, NamesTheSystemRefuses) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "DOSSIER");
  folder.write("F.MAT", "1,1\n5\n");
  ASSERT_EQ(mkfifo((folder.path() / "TUBE").c_str(), 0600), 0);
  // "F.MAT/X" uses a plain file as a folder, which is Refused and not Missing. A pipe without a
  // writer would block an ordinary open for reading. The system itself lets /dev/null be opened,
  // so refusing it is a rule of open, which must still supply a nonzero error number.
  for (const char* name : {"DOSSIER", "F.MAT/X", "TUBE", "/dev/null"}) {
    SCOPED_TRACE(name);
    TextModeInput in;
    EXPECT_EQ(in.open(name), TextModeInput::Opened::Refused);  // and a pipe does not hang
    EXPECT_NE(in.errorNumber(), 0);
    EXPECT_FALSE(in.isOpen());
    EXPECT_EQ(in.peek(), -1);
  }
}

TEST(LectureFile, LongFilesAreReadAcrossTheBufferWithTheirCRs) {
  TempFolder folder;
  // 2000 rows of "r,\r\n": CR bytes fall on every kind of position of the read chunks.
  std::string bytes = "2000,1\r\n";
  // Rows grow from 4 bytes ("1,\r\n") to 7 ("2000,\r\n"), so the line ends keep shifting against
  // any fixed chunk size.
  for (int r = 1; r <= 2000; ++r) bytes += std::to_string(r) + ",\r\n";
  bytes += "\x1a" "999\r\n";
  folder.write("L.MAT", bytes);
  TextModeInput in;
  ASSERT_EQ(in.open("L.MAT"), TextModeInput::Opened::Yes);
  int16_t l = 0, c = 0;
  readHeader(in, l, c);
  ASSERT_EQ(l, 2000);
  int16_t v = 0;
  for (int r = 1; r <= 2000; ++r) {
    ASSERT_TRUE(readValue(in, v));
    ASSERT_EQ(v, r);
    skipBlanks(in);
  }
  // The 999 lies behind byte 26 and must not be reached, even though the file goes on.
  EXPECT_FALSE(readValue(in, v));
  EXPECT_EQ(in.peek(), -1);
}

// ---- the dialogue ----

class LectureRun : public ::testing::Test {
 protected:
  // Types the name line, then the other keys (terminal bytes), and runs the dialogue
  // until Esc ends it or the keys run out.
  void run(const std::string& nameLine, const std::vector<std::string>& keys) {
    // Enter is added here, so nameLine holds Enter only between lines when a test types several.
    // Everything is queued before the dialogue starts, since readKey cannot wait for more.
    dev.send(nameLine + "\r");
    for (const std::string& k : keys) dev.send(k);
    // A new state for each run: no cell or open file carries over from the previous case of a
    // loop.
    etat = std::make_unique<EtatLecture>();
    TextConsole con(dev);
    try {
      result = lecture(con, *etat);
      ended = true;
    } catch (const KeysOver&) {
      ended = false;
    }
    // Copied after the try block, so the last screen is available to the test whether Esc ended
    // the dialogue or the keys ran out. The console itself is local to this method.
    final = con.grid;
  }
  // The screens shown at the keys awaited after the name line.
  std::vector<Shot> afterName() const {
    // Each character of the name and its Enter cost one awaited key, hence one shot: "T.MAT" takes
    // shots 0 to 5 and the choice screen is shot 6. Only runFile sets nameLength, so a test that
    // calls run directly must set it before calling this.
    std::size_t typed = nameLength + 1;
    return std::vector<Shot>(dev.shots.begin() + static_cast<long>(typed), dev.shots.end());
  }
  void runFile(const std::string& bytes, const std::vector<std::string>& keys) {
    folder.write("T.MAT", bytes);
    nameLength = 5;
    run("T.MAT", keys);
  }

  // The line of one row of values as the display shows it (columns 1 to 16).
  static std::string rowLine(const std::vector<int>& values) {
    std::string s;
    for (std::size_t j = 0; j < values.size(); ++j) {
      std::string v = std::to_string(values[j]) + ",";
      // Value j, counted from 0, starts on column 5 * (j + 1), so {1, 2, 3} gives "    1,   2,
      // 3,".
      std::size_t col = 5 * (j + 1);
      if (s.size() < col - 1) s.resize(col - 1, ' ');
      // Cuts what a long value left beyond its five cells, as the next value is written over it. A
      // number of up to four digits and its comma fit without loss.
      s.resize(col - 1);
      s += v;
    }
    return s;
  }

  TempFolder folder;
  ScriptedDevice dev;
  std::unique_ptr<EtatLecture> etat;
  ScreenGrid final;
  // A value no test expects, so a check for 0 cannot pass when lecture never returned.
  int result = -99;
  bool ended = false;
  std::size_t nameLength = 0;
};

// Three bytes, but send decodes them into one key, so each entry of a key list still stands for
// one wait.
const std::string F1 = "\x1bOP";
const std::string Esc = "\x1b";

// The literal is split after \x82 because the c of "cran" is a hexadecimal digit and would be
// taken into the escape. The same is done before "de" in the line of counts.
std::string choiceShow() { return at(10, "Afficher le contenu du fichier \x85 l'\x82" "cran........[F1]"); }
std::string choiceBack() { return at(10, "Retour au menu principal.......................[ESC]"); }

TEST_F(LectureRun, TwoByThreeTableWithAndWithoutCommas) {
  const char* files[] = {"2,3\n1,2,3,\n4,5,6,\n", "2,3\r\n1 2 3\r\n4 5 6\r\n", "2,3\n1\n2\n3\n4\n5\n6\n"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    // Shots and keys pile up in the device and run does not empty them. Without a new one,
    // shots[0] and afterName would still refer to the first file.
    dev = ScriptedDevice{};
    runFile(file, {F1, "x", Esc});
    ASSERT_TRUE(ended);
    EXPECT_EQ(result, 0);
    // The prompt, with the cursor just after it.
    const Shot& prompt = dev.shots[0];
    EXPECT_EQ(line(prompt.grid, 10), at(10, "Nom du fichier \x85 ouvrir :"));
    EXPECT_EQ(prompt.x, 36);
    EXPECT_EQ(prompt.y, 10);
    std::vector<Shot> s = afterName();
    ASSERT_EQ(s.size(), 3u);  // the choice, the display, the choice again
    EXPECT_EQ(line(s[0].grid, 10), at(10, prompts::lectureFilePrompt + "T.MAT"));
    EXPECT_EQ(line(s[0].grid, 15), at(10, "Le fichier -T.MAT- poss\x8a" "de 2 lignes et 3 colonnes"));
    EXPECT_EQ(line(s[0].grid, 18), choiceShow());
    EXPECT_EQ(line(s[0].grid, 20), choiceBack());
    EXPECT_EQ(line(s[1].grid, 1), "    1,   2,   3,");
    EXPECT_EQ(line(s[1].grid, 2), "    4,   5,   6,");
    for (int y = 3; y <= 25; ++y) EXPECT_EQ(line(s[1].grid, y), "") << y;
    // Back at the choice: the screen holds the two choice lines only.
    for (int y = 1; y <= 25; ++y) {
      std::string expected = y == 18 ? choiceShow() : y == 20 ? choiceBack() : "";
      EXPECT_EQ(line(s[2].grid, y), expected) << y;
    }
    EXPECT_TRUE(allLightGreyOnBlack(s[1].grid));
    // The table is indexed from 1: the last value of two rows by three columns is a[2][3].
    EXPECT_EQ(etat->a[2][3], 6);
  }
}

TEST_F(LectureRun, NameIsTheFirstWordOfAtMostTwelveCharacters) {
  struct Case {
    std::string typed;  // Enter between the lines
    std::string fichier;
    int nameLine;       // the line on which the name was finally typed
  };
  const Case cases[] = {
      {"  T.MAT  reste", "T.MAT", 10},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL", 10},
      {"\r   \r  NOM.MAT", "NOM.MAT", 12},
      {"TX\x08.MAT", "T.MAT", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fichier);
    dev = ScriptedDevice{};
    run(c.typed, {Esc});
    ASSERT_TRUE(ended);
    EXPECT_EQ(etat->fichier, c.fichier);
    EXPECT_EQ(line(final, 15),
              at(10, "Le fichier -" + c.fichier + "- poss\x8a" "de 0 lignes et 0 colonnes"));
    // The echo of the last line typed, from column 36 of line 10 or column 1 below it.
    std::string last = c.typed.substr(c.typed.rfind('\r') == std::string::npos ? 0 : c.typed.rfind('\r') + 1);
    // With a Backspace in it, the typed string is not what stays on the screen, so the echo is
    // compared only for the other cases.
    if (last.find('\x08') == std::string::npos) {
      int col = c.nameLine == 10 ? 36 : 1;
      std::string shown = line(final, c.nameLine);
      EXPECT_EQ(shown.substr(col - 1), last);
    }
  }
}

TEST_F(LectureRun, OtherKeysAreIgnoredAtTheChoice) {
  runFile("2,3\n1,2,3,\n4,5,6,\n", {"\r", "a", "Z", " ", "\x1b[A", "\x1b[B", "\x1b[D", "\x1bOQ",
                                    "\x1b[1;2P", "\x03", "\t", Esc});
  ASSERT_TRUE(ended);
  EXPECT_EQ(result, 0);
  std::vector<Shot> s = afterName();
  // Eleven ignored keys and the Esc. An ignored key leads to a new wait, and so to a shot, but may
  // not change the screen or the cursor.
  ASSERT_EQ(s.size(), 12u);  // every key was read at the same choice screen
  for (const Shot& shot : s) {
    EXPECT_EQ(shot.grid, s[0].grid);
    EXPECT_EQ(shot.x, s[0].x);
    EXPECT_EQ(shot.y, s[0].y);
  }
  // Opening the file reads its header for the counts, but the values are read only on F1.
  EXPECT_EQ(etat->a[1][1], 0);  // nothing was read
}

TEST_F(LectureRun, SecondF1ShowsTheSameTableAgain) {
  runFile("2,3\n1,2,3,\n4,5,6,\n", {F1, " ", F1, " ", Esc});
  ASSERT_TRUE(ended);
  std::vector<Shot> s = afterName();
  // Choice, display, choice, display, choice: shots 1 and 3 are the two displays to compare.
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(line(s[3].grid, 1), "    1,   2,   3,");
  // The values were consumed by the first display. The second finds nothing to read, and since
  // failed reads leave the cells alone, the table in memory is drawn again.
  EXPECT_EQ(s[3].grid, s[1].grid);
  EXPECT_EQ(etat->fic.peek(), -1);  // closed
}

TEST_F(LectureRun, SaisieFileShowsItsRowCountAndNoValue) {
  std::string file = " 30 \r\n 3 \r\n";
  for (int k = 1; k <= 90; ++k) file += " " + std::to_string(k) + " \r\n";
  runFile(file, {F1, "\r", Esc});
  ASSERT_TRUE(ended);
  std::vector<Shot> s = afterName();
  ASSERT_EQ(s.size(), 3u);  // no pause page: one wait on an empty screen
  EXPECT_EQ(line(s[0].grid, 15), at(10, "Le fichier -T.MAT- poss\x8a" "de 30 lignes et 0 colonnes"));
  EXPECT_TRUE(blank(s[1].grid));
  // With one number per line there is no comma after the 30, so the 3 is not taken as a column
  // count. Thirty rows of no columns draw nothing and do not pause, although 30 is above 22.
  EXPECT_EQ(etat->colonne, 0);
}

TEST_F(LectureRun, LongTablesPauseBetweenRowsAfterLine22) {
  struct Case {
    int rows;
    std::vector<int> firstRowOfPages;  // 1-based
  };
  // A pause comes only when a row remains after the 22 just shown: 22 rows give one page, 23 give
  // two, 44 fill exactly two without a third, and 45 bring the third.
  const Case cases[] = {{22, {1}}, {23, {1, 23}}, {30, {1, 23}}, {44, {1, 23}}, {45, {1, 23, 45}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    dev = ScriptedDevice{};
    std::string file = std::to_string(c.rows) + ",3\r\n";
    for (int i = 1; i <= c.rows; ++i)
      file += std::to_string(10 * i + 1) + "," + std::to_string(10 * i + 2) + "," +
              std::to_string(10 * i + 3) + ",\r\n";
    std::vector<std::string> keys = {F1};
    // One key per page: those before the last answer a pause, the last one answers the wait that
    // ends the display.
    for (std::size_t p = 0; p < c.firstRowOfPages.size(); ++p) keys.push_back("k");
    keys.push_back(Esc);
    runFile(file, keys);
    ASSERT_TRUE(ended);
    std::vector<Shot> s = afterName();
    std::size_t pages = c.firstRowOfPages.size();
    // The display pages lie between the choice screen before F1 and the one after it, hence the
    // two extra shots.
    ASSERT_EQ(s.size(), pages + 2);
    for (std::size_t p = 0; p < pages; ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      const ScreenGrid& g = s[1 + p].grid;
      int first = c.firstRowOfPages[p];
      int last = p + 1 < pages ? c.firstRowOfPages[p + 1] - 1 : c.rows;
      for (int y = 1; y <= 23; ++y) {
        int i = first + y - 1;
        std::string expected = i <= last ? rowLine({10 * i + 1, 10 * i + 2, 10 * i + 3}) : "";
        EXPECT_EQ(line(g, y), expected) << y;
      }
      bool paused = p + 1 < pages;
      EXPECT_EQ(line(g, 24), paused ? at(10, "Appuyez sur une touche pour continuer") : "");
      EXPECT_EQ(line(g, 25), "");
    }
  }
}

TEST_F(LectureRun, FromColumn17TheValuesFollowTheTextBefore) {
  std::string file = "2,18\n";
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 18; ++j) file += std::to_string(100 * i + j) + " ";
  runFile(file, {F1, " ", Esc});
  std::vector<Shot> s = afterName();
  ASSERT_GE(s.size(), 2u);
  // Row 1: columns 1 to 15 take five cells each, column 16 starts on column 80 and
  // wraps; 17 and 18 follow on line 2, where row 2 then writes over them.
  std::vector<int> row1, row2;
  for (int j = 1; j <= 15; ++j) row1.push_back(100 + j), row2.push_back(200 + j);
  // Column 15 starts on 75, and "115," ends on 78. Column 79 is blank and column 80 takes the
  // first digit of "116,", which gives the " 1" at the end.
  EXPECT_EQ(line(s[1].grid, 1), rowLine(row1) + " 1");
  // Row 2 leaves "16," and a digit of "117," and "118," between its own values.
  EXPECT_EQ(line(s[1].grid, 2), "16,1" "201," "1" + rowLine(row2).substr(9) + " 2");
  EXPECT_EQ(line(s[1].grid, 3), "16,217,218,");
  EXPECT_EQ(etat->a[2][18], 218);
}

TEST_F(LectureRun, FractionStopsTheReadingAndCellsKeepTheirValues) {
  runFile("2,2\n1.5,2\n3,4\n", {F1, " ", Esc});
  std::vector<Shot> s = afterName();
  ASSERT_EQ(s.size(), 3u);
  // 1 is read from "1.5" and the point then blocks every later read, so the other three cells show
  // the zeros they started with, not the 2, 3 and 4 of the file.
  EXPECT_EQ(line(s[1].grid, 1), "    1,   0,");
  EXPECT_EQ(line(s[1].grid, 2), "    0,   0,");
}

TEST_F(LectureRun, MissingNameCreatesNothingAndShowsAnEmptyTable) {
  run("ABSENT.MAT", {F1, "q", Esc});
  ASSERT_TRUE(ended);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  nameLength = 10;
  std::vector<Shot> s = afterName();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(line(s[0].grid, 15), at(10, "Le fichier -ABSENT.MAT- poss\x8a" "de 0 lignes et 0 colonnes"));
  EXPECT_EQ(line(s[0].grid, 13), "");
  EXPECT_TRUE(blank(s[1].grid));
}

TEST_F(LectureRun, RefusedNameIsSaidAndReadsAsEmpty) {
  std::filesystem::create_directory(folder.path() / "DOSSIER");
  run("DOSSIER", {F1, "q", Esc});
  ASSERT_TRUE(ended);
  EXPECT_EQ(result, 0);
  nameLength = 7;
  std::vector<Shot> s = afterName();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(line(s[0].grid, 13), at(10, "Le fichier -DOSSIER- ne peut pas \x88tre ouvert en lecture."));
  EXPECT_EQ(line(s[0].grid, 15), at(10, "Le fichier -DOSSIER- poss\x8a" "de 0 lignes et 0 colonnes"));
  EXPECT_TRUE(blank(s[1].grid));
}

TEST_F(LectureRun, CountsAbove49ShowRowsAndColumns1To49) {
  // 60 x 60, value 100 * i + j: each row is read whole, only its first 49 values are kept.
  std::string file = "60,60\n";
  for (int i = 1; i <= 60; ++i) {
    for (int j = 1; j <= 60; ++j) file += std::to_string(100 * i + j) + ",";
    file += "\n";
  }
  std::vector<std::string> keys = {F1, "1", "2", "3", F1, "1", "2", "3", Esc};
  runFile(file, keys);
  ASSERT_TRUE(ended);
  EXPECT_EQ(result, 0);
  for (int i = 1; i <= 49; ++i)
    for (int j = 1; j <= 49; ++j) ASSERT_EQ(etat->a[i][j], 100 * i + j) << i << "," << j;
  std::vector<Shot> s = afterName();
  ASSERT_EQ(s.size(), 9u);  // three pages (rows 1-22, 23-44, 45-49) each time
  EXPECT_EQ(line(s[0].grid, 15), at(10, "Le fichier -T.MAT- poss\x8a" "de 60 lignes et 60 colonnes"));
  // Rows of 49 values run over the next lines; the message is written over them.
  const std::string message = "Appuyez sur une touche pour continuer";
  // Compared from column 10 and only over its own length, because digits of the rows written
  // before it remain on both sides.
  EXPECT_EQ(line(s[1].grid, 24).substr(9, message.size()), message);
  EXPECT_EQ(line(s[2].grid, 24).substr(9, message.size()), message);
  EXPECT_EQ(line(s[3].grid, 1).substr(0, 10), "    4501,4");
  // The last page ends with row 49 on line 5, its columns 16 to 49 on lines 5 to 8.
  std::string spill = "916,";
  for (int j = 17; j <= 49; ++j) spill += std::to_string(4900 + j) + ",";
  // "4915," fills columns 75 to 79 and column 80 takes the 4 of 4916. The spill therefore begins
  // with "916,", and with 33 more values of five bytes it is 169 bytes long: two full lines and 9
  // cells.
  EXPECT_EQ(line(s[3].grid, 5).substr(74), "4915,4");
  EXPECT_EQ(line(s[3].grid, 6), spill.substr(0, 80));
  EXPECT_EQ(line(s[3].grid, 7), spill.substr(80, 80));
  EXPECT_EQ(line(s[3].grid, 8), spill.substr(160));
  EXPECT_EQ(line(s[3].grid, 9), "");
  // The second display finds the file at its end and shows the same pages.
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(s[4 + k].grid, s[k].grid) << k;
}

TEST_F(LectureRun, NegativeAndHugeCountsShowNothingOrAtMost49) {
  struct Case {
    std::string file;
    std::string counts;
    int waits;  // keys awaited by the display
  };
  const Case cases[] = {
      {"-1,3\n1,2,3\n", "-1 lignes et 3 colonnes", 1},
      {"3,-1\n1,2,3\n", "3 lignes et -1 colonnes", 1},
      {"32767,32767\n1,2", "32767 lignes et 32767 colonnes", 3},
      {"-32768,-32768\n", "-32768 lignes et -32768 colonnes", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    dev = ScriptedDevice{};
    std::vector<std::string> keys = {F1};
    for (int k = 0; k < c.waits; ++k) keys.push_back("w");
    keys.push_back(Esc);
    runFile(c.file, keys);
    ASSERT_TRUE(ended);
    std::vector<Shot> s = afterName();
    ASSERT_EQ(s.size(), static_cast<std::size_t>(c.waits) + 2);
    EXPECT_EQ(line(s[0].grid, 15), at(10, "Le fichier -T.MAT- poss\x8a" "de " + c.counts));
    // A negative count of rows or of columns draws nothing and leads to a single wait. The case of
    // 32767 is limited to 49 rows and so pauses like the 60 x 60 table, with 3 waits.
    if (c.waits == 1) {
      EXPECT_TRUE(blank(s[1].grid));
    } else {
      EXPECT_EQ(etat->a[1][2], 2);
      // The file ends after two values, and the remaining cells keep their zeros while the display
      // still runs through all its pages.
      EXPECT_EQ(etat->a[49][49], 0);
      EXPECT_EQ(line(s[1].grid, 1).substr(0, 11), "    1,   2,");
    }
  }
}

TEST_F(LectureRun, ViewingWritesNothingToTheFile) {
  const std::string file = "2,3\n1,2,3,\n4,5,6,\n";
  runFile(file, {F1, " ", F1, " ", Esc});
  ASSERT_TRUE(ended);
  EXPECT_EQ(folder.read("T.MAT"), file);
  auto entries = std::distance(std::filesystem::directory_iterator(folder.path()),
                               std::filesystem::directory_iterator());
  // Counts what is in the folder, so a copy or temporary file left beside T.MAT would fail the
  // test even with its bytes unchanged.
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace meridot::lecteur
