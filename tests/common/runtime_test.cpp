/*
 * Checks how a program passes its work on and how it reports an error. One test encodes a
 * console's state as text, decodes it and applies it to a fresh console; the next damages a valid
 * text in several ways and expects decode to refuse each result. The chain test plugs in a
 * recorder that can either throw or return. The last test prints error reports and compares whole
 * rows.
 */
#include "common/runtime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/console.h"
#include "common/errors.h"

namespace meridot {
namespace {

TEST(HandOver, CarriesScreenCursorColoursPrinterAndInput) {
  Console from;
  from.screen.setColours(13, 1);
  from.screen.clear();
  from.screen.locate(24, 55);
  // Two characters printed from column 55 leave the cursor at 57, which is what the second console
  // must show.
  from.screen.printRaw("\xDB\x82");
  from.printer.setWidth(132);
  from.printer.counter = 17;
  std::string pending = std::string("ab\x1b[", 4);
  // The explicit length is needed: the first byte is NUL, so without it the string would be empty
  // and this part of the round trip would check nothing.
  std::string modes = std::string("\0\x01\xff", 3);
  std::string text = HandOver::of(from, pending, modes).encode();

  Console to;
  std::optional<HandOver> got = HandOver::decode(text);
  ASSERT_TRUE(got);
  got->applyTo(to);
  const std::string& gotPending = got->pendingInput;
  const std::string& gotModes = got->terminalModes;
  EXPECT_EQ(to.screen.grid, from.screen.grid);
  EXPECT_EQ(to.screen.row, 24);
  EXPECT_EQ(to.screen.col, 57);
  EXPECT_EQ(to.screen.attr, makeAttr(13, 1));
  EXPECT_EQ(to.printer.lineWidth, 132);
  EXPECT_EQ(to.printer.counter, 17);
  EXPECT_EQ(gotPending, pending);
  EXPECT_EQ(gotModes, modes);
}

TEST(HandOver, RefusesWhatIsNotAHandOver) {
  Console from;
  std::string good = HandOver::of(from, "", "").encode();
  std::string badScreen = good;
  badScreen.replace(badScreen.find(';', 12) + 1, 2, "zz");
  const std::string cases[] = {
      "", "1", "2" + good.substr(1), good + ";", good.substr(0, good.size() - 3),
      "1;0;1;7;80;0;" + good.substr(good.find(';', 14) + 1), badScreen,
  };
  for (const std::string& text : cases) EXPECT_FALSE(HandOver::decode(text)) << text.substr(0, 40);
}

// chainTo hands the console and the program file to the console's chain; a
// chain that comes back, or none at all, is a program that cannot be started.
TEST(ChainTo, GoesThroughTheConsolesChain) {
  struct Started {
    std::string program;
  };
  struct RecordedChain : Chain {
    void start(Console& con, const std::string& programFile, std::source_location) override {
      seen = &con;
      program = programFile;
      // The fields are set before the throw, so the test can check them whichever way start()
      // ends.
      if (throws) throw Started{programFile};
    }
    Console* seen = nullptr;
    std::string program;
    bool throws = true;
  };
  Console con;
  RecordedChain chain;
  con.chain = &chain;
  try {
    chainTo(con, "SKIMBLE3.EXE");
    ADD_FAILURE() << "chainTo returned";
  } catch (const Started& s) {
    EXPECT_EQ(s.program, "SKIMBLE3.EXE");
  }
  EXPECT_EQ(chain.seen, &con);

  // Now start() returns normally, and chainTo must turn that into an ErrorStop instead of going
  // back to its caller.
  chain.throws = false;
  try {
    chainTo(con, "OGMEN2.EXE");
    ADD_FAILURE() << "chainTo returned";
  } catch (const ErrorStop& e) {
    EXPECT_EQ(e.code, errNotProgram);
  }
  EXPECT_EQ(chain.program, "OGMEN2.EXE");

  Console without;
  try {
    chainTo(without, "MERIDOT.EXE");
    ADD_FAILURE() << "chainTo returned";
  } catch (const ErrorStop& e) {
    EXPECT_EQ(e.code, errNotProgram);
  }
}

TEST(ErrorReport, ShowsTheNumberAndThePlace) {
  struct Case {
    int code, place;
    const char* text;
  };
  const Case cases[] = {{53, 12, "Error 53  at pgm-ctr: 12 "},
                        {6, 7, "Error 6  at pgm-ctr: 7 "},
                        {300, 9, "Error 300 "}};
  for (const Case& c : cases) {
    // With the cursor at row 3, column 10 and colours 15 on 1, the report must still begin at
    // column 1 of row 4 in 7 on 0, with blanks up to column 80.
    Screen s;
    s.setColours(15, 1);
    s.locate(3, 10);
    printErrorReport(s, c.code, c.place);
    std::string row = s.rowText(4);
    EXPECT_EQ(row.substr(0, std::string(c.text).size()), c.text);
    EXPECT_EQ(row.substr(std::string(c.text).size()), std::string(80 - std::string(c.text).size(), ' '));
    EXPECT_EQ(s.grid.at(4, 1).attr, makeAttr(7, 0));
  }
}

}  // namespace
}  // namespace meridot
