/*
 * Checks the text console: the screen of 25 rows by 80 columns, the printer, the break key and the
 * reading of typed replies. Screen and printer are both print targets with the same fitting and
 * zone rules, but the screen is checked through its cells and cursor and the printer through the
 * bytes it sends to a recording device. Replies take their keys from a script and echo them on a
 * real screen, so a test can compare the line that was read with what is shown. Each test builds
 * its own objects, and no state passes from one to the next.
 */
#include "common/console.h"

#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "support/scripted_keys.h"
#include "support/text.h"

namespace meridot {
namespace {

using test::trimRight;

// Gives the code of the ErrorStop that f throws, or 0 when f returns normally, so a missing error
// shows as a plain mismatch. Other exceptions pass through.
int errorOf(auto&& f) {
  try {
    f();
  } catch (const ErrorStop& e) {
    return e.code;
  }
  return 0;
}

// ---- screen output ----

TEST(Screen, SixCharacterNumberFitsAtColumn75AndWraps) {
  // Columns 75 to 80 hold exactly six characters. The cursor moves to the next row as soon as
  // column 80 is written, not when the next character comes.
  Screen s;
  s.locate(1, 75);
  s.printText("123456");
  EXPECT_EQ(s.rowText(1).substr(74), "123456");
  EXPECT_EQ(s.row, 2);
  EXPECT_EQ(s.col, 1);
}

TEST(Screen, SevenCharacterTextAtColumn75StartsANewLine) {
  Screen s;
  s.locate(1, 75);
  // Seven characters would end at column 81, so the whole text moves to row 2 and none of it stays
  // on row 1.
  s.printText("1234567");
  EXPECT_EQ(trimRight(s.rowText(1)), "");
  EXPECT_EQ(trimRight(s.rowText(2)), "1234567");
  EXPECT_EQ(s.col, 8);
}

TEST(Screen, EightyCharactersThenLineEndLeaveAnEmptyRow) {
  Screen s;
  // The 80th character already puts the cursor on row 2, so the line end moves it on to row 3 and
  // row 2 stays empty.
  s.printText(std::string(80, 'x'));
  s.endLine();
  EXPECT_EQ(s.row, 3);
  EXPECT_EQ(s.col, 1);
}

TEST(Screen, LongTextContinuesOnFollowingRows) {
  Screen s;
  s.locate(1, 10);
  // A text longer than a row is not split at the cursor: it starts on a new row and fills 80
  // columns there, then the other 20 on the next.
  s.printText(std::string(100, 'y'));
  EXPECT_EQ(s.rowText(2), std::string(80, 'y'));
  EXPECT_EQ(trimRight(s.rowText(3)), std::string(20, 'y'));
}

TEST(Screen, LineEndOnRow24ScrollsRows1To24Only) {
  Screen s;
  s.setColours(7, 1);
  // Puts A on row 1 up to Y on row 25, so that after the scroll each row tells where it came from:
  // B on row 1, X on row 23, and Y still on row 25.
  for (int r = 1; r <= 25; ++r) {
    s.locate(r, 1);
    s.printRaw(std::string(1, static_cast<char>('A' + r - 1)));
  }
  s.locate(24, 5);
  s.endLine();
  EXPECT_EQ(s.rowText(1)[0], 'B');
  EXPECT_EQ(s.rowText(23)[0], 'X');
  EXPECT_EQ(trimRight(s.rowText(24)), "");
  EXPECT_EQ(s.grid.at(24, 1).attr, makeAttr(7, 1));
  EXPECT_EQ(s.rowText(25)[0], 'Y');
  EXPECT_EQ(s.row, 24);
}

TEST(Screen, LineEndOnRow25ScrollsAndGoesToRow24) {
  Screen s;
  s.locate(25, 1);
  s.printRaw("bottom");
  s.locate(2, 1);
  s.printRaw("second");
  s.locate(25, 10);
  s.endLine();
  EXPECT_EQ(trimRight(s.rowText(1)), "second");
  EXPECT_EQ(trimRight(s.rowText(25)), "bottom");
  EXPECT_EQ(s.row, 24);
  EXPECT_EQ(s.col, 1);
}

TEST(Screen, WritingColumn80OfRow25ScrollsTheArea) {
  Screen s;
  s.locate(2, 1);
  s.printRaw("mark");
  s.locate(25, 80);
  // The character stays at the corner, because row 25 is outside the scrolled area. Moving the
  // cursor past it is what scrolls rows 1 to 24.
  s.putChar('z');
  EXPECT_EQ(s.grid.at(25, 80).ch, 'z');
  EXPECT_EQ(trimRight(s.rowText(1)), "mark");
  EXPECT_EQ(s.row, 24);
}

TEST(Screen, PrintZoneMovesAndEndsLines) {
  struct Case { int from; int row; int col; };
  // Zones start every 14 columns, at 1, 15, 29, 43 and 57. From 57 on the next start would be 71,
  // where only 10 columns are left, so the line ends instead. A cursor on column 14 moves just one
  // column.
  const Case cases[] = {{1, 1, 15}, {15, 1, 29}, {14, 1, 15}, {43, 1, 57}, {56, 1, 57},
                        {57, 2, 1}, {66, 2, 1}, {80, 2, 1}};
  for (const Case& c : cases) {
    Screen s;
    s.locate(1, c.from);
    s.printZone();
    EXPECT_EQ(s.row, c.row) << "from " << c.from;
    EXPECT_EQ(s.col, c.col) << "from " << c.from;
  }
}

TEST(Screen, Tabulation) {
  struct Case { int from; int n; int row; int col; };
  // A column behind the cursor is reached on the next row: from 20, tab 10 gives row 2. Column 85
  // wraps to 85 - 80 = 5, but 300 and 0 both give column 1.
  const Case cases[] = {{1, 10, 1, 10}, {5, 5, 1, 5}, {20, 10, 2, 10},
                        {1, 85, 1, 5}, {1, 300, 1, 1}, {1, 0, 1, 1}};
  for (const Case& c : cases) {
    Screen s;
    s.locate(1, c.from);
    s.tab(c.n);
    EXPECT_EQ(s.row, c.row) << c.from << " tab " << c.n;
    EXPECT_EQ(s.col, c.col) << c.from << " tab " << c.n;
  }
}

TEST(Screen, NumbersCarryTheirOwnBlanks) {
  Screen s;
  s.printText("Il y a ");
  // The number is written as a blank, the digit and another blank, which explains the two blanks
  // before the 2.
  s.printNumber(2);
  s.printText("lignes");
  EXPECT_EQ(trimRight(s.rowText(1)), "Il y a  2 lignes");
}

TEST(Screen, ColoursAndPositionsOutOfRangeAreError5) {
  Screen s;
  EXPECT_EQ(errorOf([&] { s.setColours(32, 0); }), errInvalid);
  EXPECT_EQ(errorOf([&] { s.setColours(-1, 0); }), errInvalid);
  EXPECT_EQ(errorOf([&] { s.setColours(7, 16); }), errInvalid);
  EXPECT_EQ(errorOf([&] { s.locate(26, 1); }), errInvalid);
  EXPECT_EQ(errorOf([&] { s.locate(1, 81); }), errInvalid);
  EXPECT_EQ(errorOf([&] { s.locate(0, std::nullopt); }), errInvalid);
  // 20 is 16 + 4, and the 16 stands for blinking. 9 is 8 + 1, and only the 1 is kept for the
  // background.
  s.setColours(20, 9);  // blinking 4 on 1
  EXPECT_EQ(s.attr, makeAttr(4, 1, true));
  // An absent coordinate keeps its present value. The row is still 1, so the refused calls above
  // did not move the cursor.
  s.locate(std::nullopt, 7);
  EXPECT_EQ(s.row, 1);
  EXPECT_EQ(s.col, 7);
}

TEST(Screen, ClearFillsWithTheColoursInForce) {
  Screen s;
  s.printRaw("x");
  s.setColours(5, 1);
  s.clear();
  // ASSERT stops at the first wrong cell instead of reporting each of them.
  for (const Cell& c : s.grid.cells) ASSERT_EQ(c, (Cell{' ', makeAttr(5, 1)}));
  EXPECT_EQ(s.row, 1);
  EXPECT_EQ(s.col, 1);
}

// ---- printer ----

class RecordingPrinter : public PrinterDevice {
 public:
  // Joins everything sent into one string. The printer holds only a pointer to the device, so the
  // tests declare the device first and it outlives the printer.
  void send(std::string_view b) override { bytes += b; }
  std::string bytes;
};

TEST(Printer, LineEndIsCrLfAndWidthEndsLines) {
  RecordingPrinter dev;
  Printer p;
  p.device = &dev;
  p.printText(std::string(80, 'a'));
  EXPECT_EQ(dev.bytes, std::string(80, 'a') + "\r\n");
  EXPECT_EQ(p.counter, 0);
  // Four control bytes and eight letters make 12. The literal is in two parts because the F after
  // \x0f would otherwise be read as another hexadecimal digit.
  p.printText("\x1bx0\x0f" "Fichier:");
  EXPECT_EQ(p.counter, 12);  // control bytes count as columns
}

TEST(Printer, FitRuleUsesTheLineWidth) {
  RecordingPrinter dev;
  Printer p;
  p.device = &dev;
  p.printText(std::string(75, 'a'));
  // 75 + 7 is over the default width of 80, so the line end is sent before the text.
  p.printText("1234567");
  EXPECT_EQ(dev.bytes, std::string(75, 'a') + "\r\n1234567");
}

TEST(Printer, ZonesAtWidth132) {
  for (int from = 100; from <= 132; ++from) {
    RecordingPrinter dev;
    Printer p;
    p.device = &dev;
    p.setWidth(132);
    // The counter holds the columns already printed, so from - 1 puts the next character at column
    // from.
    p.counter = from - 1;
    p.printZone();
    if (from >= 113) {
      EXPECT_EQ(dev.bytes, "\r\n") << from;
    } else {
      // The last zone starts at 113, and from there on the line ends. Before it, blanks fill up to
      // the next start: from 100, 99 % 14 is 1, and 13 blanks lead to 113.
      int n = 14 - ((from - 1) % 14);
      EXPECT_EQ(dev.bytes, std::string(static_cast<std::size_t>(n), ' ')) << from;
    }
  }
}

// ---- the break key ----

class BreakKey : public BreakWatch {
 public:
  bool pressed() const override { return count > 0; }
  unsigned presses() const override { return count; }
  unsigned count = 0;
};

// Once the program watches the break key, a press ends it at the next text or
// number on the screen or the printer, before anything of it is shown; before
// that, a press changes nothing.
TEST(BreakKey, APressEndsTheProgramAtItsNextItemOnceWatched) {
  struct Case {
    bool watched, onPrinter, number;
  };
  const Case cases[] = {{true, false, false}, {true, false, true}, {true, true, false},
                        {true, true, true},   {false, false, false}, {false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.watched << c.onPrinter << c.number);
    BreakKey key;
    RecordingPrinter dev;
    Console con;
    con.breakKey = &key;
    con.printer.device = &dev;
    if (c.watched) con.watchBreak();
    // The cast gives both branches the common type PrintTarget&, which the conditional operator
    // needs.
    PrintTarget& target = c.onPrinter ? static_cast<PrintTarget&>(con.printer) : con.screen;
    target.printText("avant");
    // The press comes after the first text, so that text must still appear and only the next item
    // may be stopped.
    key.count = 1;
    auto print = [&] {
      if (c.number) target.printNumber(7);
      else target.printText("apr\x8As");
    };
    if (c.watched) {
      EXPECT_THROW(print(), NormalEnd);
    } else {
      EXPECT_NO_THROW(print());
    }
    const std::string shown = trimRight(c.onPrinter ? dev.bytes : con.screen.rowText(1));
    EXPECT_EQ(shown, c.watched ? "avant" : c.number ? "avant 7" : "avantapr\x8As");
  }
}

// ---- replies ----

struct ReplyFixture : ::testing::Test {
  Screen screen;
  Keyboard kb;
  test::ScriptedKeys keys;
  void SetUp() override {
    kb.screen = &screen;
    kb.keys = &keys;
  }
};

TEST_F(ReplyFixture, PromptQuestionMarkEchoAndLineEnd) {
  keys.type("abc\r");
  kb.ask("Nom");
  EXPECT_EQ(kb.replyLine, "abc");
  EXPECT_EQ(trimRight(screen.rowText(1)), "Nom? abc");
  EXPECT_EQ(screen.row, 2);
  EXPECT_EQ(screen.col, 1);
}

TEST_F(ReplyFixture, WithoutQuestionMarkOrLineEnd) {
  keys.type("5\r");
  kb.ask("est: ", false, false);
  EXPECT_EQ(trimRight(screen.rowText(1)), "est: 5");
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.col, 7);
}

TEST_F(ReplyFixture, EditingKeys) {
  // Escape empties the line and its echo, so only what follows counts: x and y, two keys that add
  // nothing, then z.
  keys.type("ab\bc");
  keys.press(Key{KeyKind::Left, 0, 0x4B00});
  keys.type("de\x1bxy");
  keys.press(Key{KeyKind::Other, 0, 0});  // an accented letter, a function key
  keys.press(Key{KeyKind::F1, 0, 0x3B00});
  keys.type("z\r");
  kb.ask("", false);
  EXPECT_EQ(kb.replyLine, "xyz");
  EXPECT_EQ(trimRight(screen.rowText(1)), "xyz");
}

TEST_F(ReplyFixture, BackspaceOnEmptyLineDoesNothing) {
  // The prompt is not part of the reply, so backspace must not erase it.
  keys.type("\b\b1\r");
  kb.ask(">", false);
  EXPECT_EQ(kb.replyLine, "1");
  EXPECT_EQ(trimRight(screen.rowText(1)), ">1");
}

TEST_F(ReplyFixture, ReplyKeeps255Characters) {
  // The 256th character is dropped, and Enter still ends the reply.
  keys.type(std::string(256, 'k') + "\r");
  kb.ask("", false);
  EXPECT_EQ(kb.replyLine, std::string(255, 'k'));
}

TEST_F(ReplyFixture, KeptKeyIsTheFirstKeyOfTheNextReply) {
  EXPECT_FALSE(kb.keyWaiting());
  // Looking for a key takes it out of the source and keeps it in the keyboard. The script is
  // therefore empty afterwards, while the key still counts as waiting.
  keys.type("7");
  EXPECT_TRUE(kb.keyWaiting());
  EXPECT_TRUE(kb.keyWaiting());  // still the same kept key
  EXPECT_EQ(keys.keys.size(), 0u);
  keys.type("\r");
  kb.ask("", false);
  EXPECT_EQ(kb.replyLine, "7");
}

struct ItemCase {
  const char* line;
  std::vector<float> numbers;
};

TEST_F(ReplyFixture, NumberItems) {
  // A comma or blanks separate items, and blanks before a comma belong to the same separator. Any
  // other character ends the number and drops the rest of the line: 3;4 gives 3, then 0. An empty
  // item, an exponent without digits and a read past the end also give 0.
  const ItemCase cases[] = {
      {"3 4", {3, 4}},       {"3;4", {3, 0}},        {"7", {7, 0}},
      {"  3", {3}},          {"3.0", {3}},           {"3abc", {3, 0}},
      {"2,7", {2, 7}},       {"", {0, 0}},           {"abc", {0, 0}},
      {"5,,6", {5, 0, 6}},   {" 5 ,6", {5, 6}},      {"\t8", {8}},
      {"1E,5", {0, 5}},      {"+,5", {0, 5}},        {"-.25 .5", {-0.25f, 0.5f}},
      {"1,2,3,4", {1, 2, 3}},
  };
  for (const ItemCase& c : cases) {
    kb.replyLine = c.line;
    kb.replyPos = 0;
    for (float expected : c.numbers) EXPECT_EQ(kb.readNumberItem(), expected) << '"' << c.line << '"';
  }
}

TEST_F(ReplyFixture, HugeNumberIsError6) {
  // The largest float is about 3.4E38, so 1E39 does not fit.
  kb.replyLine = "1E39";
  kb.replyPos = 0;
  EXPECT_EQ(errorOf([&] { kb.readNumberItem(); }), errOverflow);
}

TEST_F(ReplyFixture, TextItems) {
  struct Case {
    const char* line;
    std::vector<std::string> texts;
  };
  // Unlike numbers, texts are not ended by a blank: leading blanks go, but those at the end stay.
  // Quotes protect a comma and are removed, and a quote left open takes the rest of the line.
  const Case cases[] = {
      {"abc, def", {"abc", "def"}},
      {"   ", {""}},
      {"ESSAI.MAT ", {"ESSAI.MAT "}},
      {"\"a,b\" , c", {"a,b", "c"}},
      {"\"open", {"open", ""}},
      {"", {"", ""}},
  };
  for (const Case& c : cases) {
    kb.replyLine = c.line;
    kb.replyPos = 0;
    for (const std::string& t : c.texts) EXPECT_EQ(kb.readTextItem(), t) << '"' << c.line << '"';
  }
}

}  // namespace
}  // namespace meridot
