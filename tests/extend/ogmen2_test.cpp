#include "extend/ogmen2.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/files.h"
#include "support/program_fixture.h"
#include "support/prompts.h"
#include "support/table_bytes.h"
#include "support/traced_run.h"

namespace meridot {
namespace {

namespace prompts = test::prompts;

using test::Outcome;
using test::fileLines;
using test::stacked;
using test::zoned;
using test::TracedRun;
using test::runKilledAt;

// The line of the counts in a listing: L, the next print zone, C (trailing blank left out).
std::string countsLine(const std::string& l, const std::string& c) {
  std::string line = l;
  line.append(14 - line.size() % 14, ' ');
  line += c;
  while (line.back() == ' ') line.pop_back();
  return line;
}
// The number texts " 1 " to " n ".
std::vector<std::string> counting(int from, int to) {
  std::vector<std::string> out;
  for (int k = from; k <= to; ++k) out.push_back(" " + std::to_string(k) + " ");
  return out;
}
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string countMessage = "Nombre entier positif ou nul attendu";

// The 2 x 3 table 1 2 3 / 4 5 6 as SAISIE writes it.
const std::string table23 = stacked(" 2 ", " 3 ", counting(1, 6));

// "La nouvelle donnée:  K  J ..:est: ? " and the reply.
std::string newValueLine(int k, int j, const std::string& typed) {
  return "La nouvelle donn\x82" "e:  " + std::to_string(k) + "  " + std::to_string(j) +
         " ..:est: ? " + typed;
}
// "Nouvelle colonne : I", next zone, " J  est: ? " and the reply (one-digit I).
std::string newColumnLine(int i, int j, const std::string& typed) {
  std::string line = "Nouvelle colonne : " + std::to_string(i) + " ";
  line.append(28 - line.size(), ' ');
  return line + " " + std::to_string(j) + "  est: ? " + typed;
}

class Ogmen2Test : public test::ProgramFixture {
 protected:
  Outcome extend(const std::string& table, std::initializer_list<std::string_view> typed) {
    return runOnTable(ogmen2, folder, table, typed);
  }
  // Same in a folder of its own, for tables of cases.
  Outcome extendIn(test::TempFolder& here, const std::string& table,
             std::initializer_list<std::string_view> typed) {
    reset();
    return runOnTable(ogmen2, here, table, typed);
  }
};

// One row added to a 2 x 3 table: the dialogue row by row, the listing of
// exactly three rows, and the file under its new header. No column question.
TEST_F(Ogmen2Test, OneRowAddedScreenAndFile) {
  Outcome end = extend(table23, {"O", "1", "7", "8", "9", "O", "x"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_TRUE(keys.keys.empty());
  std::vector<std::string> expected = {
      prompts::extendedTablePrompt + "T",
      "Le fichier :T.MAT a  2  lignes et  3  colonnes",
      "Voulez vous ajouter des lignes ou des colonnes: ",
      prompts::addRowsPrompt + "O",
      prompts::rowsToAddPrompt + "1",
      newValueLine(3, 1, "7"),
      newValueLine(3, 2, "8"),
      newValueLine(3, 3, "9"),
      prompts::listTablePrompt + "O",
      countsLine(" 3 ", " 3 "),
      "",
      " 1  2  3",
      " 4  5  6",
      " 7  8  9",
      prompts::finishedPrompt + "x",
  };
  EXPECT_EQ(used(), trimmed(expected));
  EXPECT_EQ(con().screen.row, 16);
  EXPECT_EQ(folder.read("T.MAT"), zoned(" 3 ", " 3 ", counting(1, 9)));
  EXPECT_FALSE(folder.exists("Transit"));
}

// Two columns added to a 2 x 3 table: the new count alone on its line, the
// questions row by row, and the same table in the file and in "Transit".
TEST_F(Ogmen2Test, TwoColumnsAddedScreenFileAndTransit) {
  Outcome end = extend(table23, {"N", "", "2", "10", "11", "12", "13", "n"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_TRUE(keys.keys.empty());
  std::vector<std::string> expected = {
      prompts::extendedTablePrompt + "T",
      "Le fichier :T.MAT a  2  lignes et  3  colonnes",
      "Voulez vous ajouter des lignes ou des colonnes: ",
      prompts::addRowsPrompt + "N",
      prompts::addColumnsPrompt,
      prompts::columnsToAddPrompt + "2",
      " 5",
      newColumnLine(1, 4, "10"),
      newColumnLine(1, 5, "11"),
      newColumnLine(2, 4, "12"),
      newColumnLine(2, 5, "13"),
      prompts::listTablePrompt + "n",
  };
  EXPECT_EQ(used(), trimmed(expected));
  const std::string widened =
      zoned(" 2 ", " 5 ", {" 1 ", " 2 ", " 3 ", " 10 ", " 11 ", " 4 ", " 5 ", " 6 ", " 12 ", " 13 "});
  EXPECT_EQ(folder.read("T.MAT"), widened);
  EXPECT_EQ(folder.read("Transit"), widened);
}

// Nothing added: the table stays byte for byte as it was, whatever its form,
// and the listing question follows.
TEST_F(Ogmen2Test, NothingAddedLeavesTheFile) {
  struct Case {
    std::string table;
    std::vector<std::string> typed;
  };
  const Case cases[] = {
      {table23, {"N", "N"}},
      {table23, {"n", "n"}},
      {table23, {"O", "0", "N"}},
      {table23, {"", "0", "n"}},
      {table23 + "\x1a", {"N", "N"}},
      {table23 + " 99 \r\n", {"n", "N"}},
      {zoned(" 2 ", " 3 ", counting(1, 6)), {"N", "n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed[0] + "/" + c.typed[1]);
    test::TempFolder here;
    reset();
    here.write("T.MAT", c.table);
    reply("T");
    for (const std::string& t : c.typed) reply(t);
    reply("n");
    Outcome end = run(ogmen2);
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_TRUE(keys.keys.empty());
    EXPECT_EQ(here.read("T.MAT"), c.table);
    EXPECT_FALSE(here.exists("Transit"));
    std::vector<std::string> screen = used();
    ASSERT_GE(screen.size(), 2u);
    EXPECT_EQ(screen[screen.size() - 2], prompts::addColumnsPrompt + c.typed.back());
    EXPECT_EQ(screen.back(), prompts::listTablePrompt + "n");
  }
}

// The listing question: only "N" and "n" skip both the listing and the last
// question; "Avez vous FINI" ends the program whatever the reply.
TEST_F(Ogmen2Test, ListingAndFinishedQuestions) {
  struct Case {
    std::string list;
    std::string finished;  // "-" when the question is not asked
  };
  const Case cases[] = {{"N", "-"}, {"n", "-"}, {"", "N"}, {"O", "O"}, {"x", ""}, {"no", "n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("listing \"" + c.list + "\"");
    test::TempFolder here;
    reset();
    here.write("T.MAT", table23);
    replies({"T", "N", "N", c.list});
    if (c.finished != "-") reply(c.finished);
    Outcome end = run(ogmen2);
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_TRUE(keys.keys.empty());
    std::vector<std::string> tail = {prompts::listTablePrompt + c.list};
    if (c.finished != "-")
      tail.insert(tail.end(), {countsLine(" 2 ", " 3 "), "", " 1  2  3", " 4  5  6",
                               prompts::finishedPrompt + c.finished});
    std::vector<std::string> screen = used();
    ASSERT_GE(screen.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(screen.end() - static_cast<long>(tail.size()), screen.end()),
              trimmed(tail));
  }
}

// Zero columns: no value is asked for, but "Transit" is written and the table
// rewritten from it, same size and values, now under a one-line header.
TEST_F(Ogmen2Test, ZeroColumnsRewritesThroughTransit) {
  const std::string table = stacked(" 2 ", " 2 ", {" .1000000014901161 ", "-.25 ", " 6.25E-002 ", " 0 "});
  Outcome end = extend(table, {"N", "O", "0", "n"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_TRUE(keys.keys.empty());
  EXPECT_EQ(row(7), " 2");
  EXPECT_EQ(row(8), prompts::listTablePrompt + "n");
  const std::string same = zoned(" 2 ", " 2 ", {" .1000000014901161 ", "-.25 ", " 6.25E-002 ", " 0 "});
  EXPECT_EQ(folder.read("T.MAT"), same);
  EXPECT_EQ(folder.read("Transit"), same);
}

// A reply to a count question that is no number reads as 0.
TEST_F(Ogmen2Test, CountThatIsNoNumberIsZero) {
  Outcome end = extend(table23, {"O", "abc", "O", "abc", "n"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_TRUE(keys.keys.empty());
  EXPECT_EQ(row(6), prompts::addColumnsPrompt + "O");
  EXPECT_EQ(folder.read("T.MAT"), zoned(" 2 ", " 3 ", counting(1, 6)));
}

// Negative or fractional counts are refused with a message and asked again;
// the table ends with a header that matches its values.
TEST_F(Ogmen2Test, NegativeOrFractionalCountsAskAgain) {
  struct Case {
    bool rows;
    std::vector<std::string> refused;
  };
  const Case cases[] = {
      {true, {"-1"}},          {true, {"1.5", "-0.5"}}, {true, {"-1E30", "0.001"}},
      {false, {"-2"}},         {false, {"2.5"}},        {false, {"-0.25", "1E-3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused[0]);
    test::TempFolder here;
    reset();
    here.write("T.MAT", table23);
    replies({"T", c.rows ? "O" : "N"});
    if (!c.rows) reply("O");
    for (const std::string& r : c.refused) reply(r);
    reply("1");
    if (c.rows) {
      replies({"7", "8", "9"});
    } else {
      replies({"10", "11"});
    }
    reply("n");
    Outcome end = run(ogmen2);
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_TRUE(keys.keys.empty());
    const std::string& prompt = c.rows ? prompts::rowsToAddPrompt : prompts::columnsToAddPrompt;
    std::vector<std::string> expected;
    for (const std::string& r : c.refused) expected.insert(expected.end(), {prompt + r, countMessage});
    expected.push_back(prompt + "1");
    int first = rowHolding(prompt + c.refused[0]);
    ASSERT_GT(first, 0);
    for (std::size_t k = 0; k < expected.size(); ++k)
      EXPECT_EQ(row(first + static_cast<int>(k)), expected[k]);
    if (c.rows) {
      EXPECT_EQ(here.read("T.MAT"), zoned(" 3 ", " 3 ", counting(1, 9)));
    } else {
      EXPECT_EQ(here.read("T.MAT"),
                zoned(" 2 ", " 4 ", {" 1 ", " 2 ", " 3 ", " 10 ", " 4 ", " 5 ", " 6 ", " 11 "}));
    }
  }
}

// A table written with one header form or the other takes new rows after its
// last value; several rows are asked for row by row.
TEST_F(Ogmen2Test, RowsAddedToEitherForm) {
  for (const std::string& table : {table23, zoned(" 2 ", " 3 ", counting(1, 6))}) {
    test::TempFolder here;
    Outcome end = extendIn(here, table, {"", "2", "7", "8", "9", "10", "11", "12", "n"});
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_TRUE(keys.keys.empty());
    EXPECT_EQ(row(6), newValueLine(3, 1, "7"));
    EXPECT_EQ(row(11), newValueLine(4, 3, "12"));
    EXPECT_EQ(here.read("T.MAT"), zoned(" 4 ", " 3 ", counting(1, 12)));
  }
}

// While rows are being typed, each value is already in the file, after the old
// values and under the old header.
TEST_F(Ogmen2Test, ValuesAreAppendedAsTheyAreTyped) {
  folder.write("T.MAT", table23);
  replies({"T", "O", "1", "7", "8"});  // the last value is never typed
  // The program waits for the third value: the file as it stands then.
  struct Watch : test::PolledKeys {
    const test::TempFolder* folder = nullptr;
    std::string seen;
    std::optional<Key> readKey(bool wait) override {
      if (keys.empty()) {
        seen = folder->read("T.MAT");
        throw std::runtime_error("stopped");
      }
      return PolledKeys::readKey(wait);
    }
  } watch;
  watch.folder = &folder;
  watch.keys = keys.keys;
  con().keyboard.keys = &watch;
  EXPECT_THROW(run(ogmen2), std::runtime_error);
  con().files.abandonAll();
  EXPECT_EQ(watch.seen, table23 + " 7 \r\n 8 \r\n");
}

// The old values are read from the start of the file and the new ones from
// where this run began to append. Values left behind by an entry broken off
// earlier, or an end-of-text mark after the data, neither shift nor drop what
// is typed now.
TEST_F(Ogmen2Test, NewRowsReadFromWhereTheAppendingBegan) {
  struct Case {
    std::string name;
    std::string table;
  };
  const Case cases[] = {
      {"clean stacked", table23},
      {"values of a broken-off entry", table23 + " 97 \r\n 98 \r\n"},
      {"broken off inside a value line", table23 + " 97 "},
      {"end-of-text mark", table23 + "\x1a"},
      {"end-of-text mark inside the data", stacked(" 2 ", " 3 ", counting(1, 6)) + "\x1a 55 \r\n"},
      {"last line without its line end", table23.substr(0, table23.size() - 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder here;
    Outcome end = extendIn(here, c.table, {"O", "1", "7", "8", "9", "N"});
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_EQ(end.errorCode(), 0);
    EXPECT_EQ(here.read("T.MAT"), zoned(" 3 ", " 3 ", counting(1, 9)));
  }
}

// Columns are added to the announced values only; what follows them is left out.
TEST_F(Ogmen2Test, ColumnsAddedToATableWithBytesAfterItsValues) {
  for (const std::string& table : {table23 + "\x1a", table23 + " 99 \r\n"}) {
    test::TempFolder here;
    Outcome end = extendIn(here, table, {"N", "O", "1", "10", "11", "n"});
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_EQ(here.read("T.MAT"),
              zoned(" 2 ", " 4 ", {" 1 ", " 2 ", " 3 ", " 10 ", " 4 ", " 5 ", " 6 ", " 11 "}));
  }
}

// The listing shows one row per whole number up to L and stops once its
// counter has passed L, also for a count such as 2.5 (with or without columns).
TEST_F(Ogmen2Test, ListingOfAFractionalRowCount) {
  struct Case {
    std::string l, c;
    std::vector<std::string> values;
    std::vector<std::string> listing;  // after the line of the counts
  };
  const Case cases[] = {
      {" 2.5 ", " 0 ", {}, {"", "", ""}},
      {" 2.5 ", " 2 ", counting(1, 4), {"", " 1  2", " 3  4"}},
      {" 0 ", " 3 ", {}, {""}},
      {"-2 ", " 3 ", {}, {""}},
      {" 2 ", " 2.5 ", counting(1, 4), {"", " 1  2", " 3  4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.l + "x" + c.c);
    test::TempFolder here;
    Outcome end = extendIn(here, stacked(c.l, c.c, c.values), {"N", "N", "O", "N"});
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_TRUE(keys.keys.empty());
    int counts = rowHolding(prompts::listTablePrompt + "O") + 1;
    EXPECT_EQ(row(counts), countsLine(c.l, c.c));
    for (std::size_t k = 0; k < c.listing.size(); ++k)
      EXPECT_EQ(row(counts + 1 + static_cast<int>(k)), c.listing[k]) << "listing row " << k;
    EXPECT_EQ(row(counts + 1 + static_cast<int>(c.listing.size())), prompts::finishedPrompt + "N");
  }
}

// Rows added to a table whose row count is not whole: the new rows are the
// whole numbers above the old count up to the new one.
TEST_F(Ogmen2Test, RowsAddedToAFractionalCount) {
  Outcome end = extend(stacked(" 2.5 ", " 2 ", counting(1, 4)), {"O", "1", "5", "6", "O", "N"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_TRUE(keys.keys.empty());
  EXPECT_EQ(row(6), newValueLine(3, 1, "5"));
  EXPECT_EQ(row(7), newValueLine(3, 2, "6"));
  EXPECT_EQ(folder.read("T.MAT"), zoned(" 3.5 ", " 2 ", counting(1, 6)));
  EXPECT_EQ(row(rowHolding(prompts::finishedPrompt) - 1), " 5  6");
  EXPECT_EQ(row(rowHolding(prompts::finishedPrompt) - 3), " 1  2");
}

// "Transit" left by one column extension is replaced by the next one.
TEST_F(Ogmen2Test, TransitIsReplacedByTheNextRun) {
  folder.write("Transit", "left over\r\n");
  ASSERT_EQ(extend(table23, {"N", "O", "1", "10", "11", "N"}).chainedTo, "MERIDOT.EXE");
  const std::string first = zoned(" 2 ", " 4 ", {" 1 ", " 2 ", " 3 ", " 10 ", " 4 ", " 5 ", " 6 ", " 11 "});
  EXPECT_EQ(folder.read("Transit"), first);
  reset();
  replies({"T", "N", "O", "1", "20", "21", "N"});
  ASSERT_EQ(run(ogmen2).chainedTo, "MERIDOT.EXE");
  const std::string second = zoned(" 2 ", " 5 ", {" 1 ", " 2 ", " 3 ", " 10 ", " 20 ", " 4 ", " 5 ",
                                                  " 6 ", " 11 ", " 21 "});
  EXPECT_EQ(folder.read("T.MAT"), second);
  EXPECT_EQ(folder.read("Transit"), second);
}

// Failures: each stops with its number, starts nothing, and leaves the table
// file as the steps before the failure left it.
TEST_F(Ogmen2Test, Failures) {
  std::vector<std::string> full(126 * 126, " 1 ");
  const std::string big = stacked(" 126 ", " 126 ", full);
  struct Case {
    std::string name;
    std::string table;  // "" for no file
    std::vector<std::string> typed;
    int error;
    std::string after;  // the table file afterwards
  };
  const std::string shortTable = stacked(" 2 ", " 3 ", counting(1, 5));
  const Case cases[] = {
      {"missing file", "", {"N", "N", "N"}, 53, ""},
      {"rows on a short table", shortTable, {"O", "1", "7", "8", "9"}, 62,
       shortTable + fileLines({" 7 ", " 8 ", " 9 "})},
      {"columns on a short table", shortTable, {"N", "O", "1", "10", "11"}, 62, shortTable},
      {"126 x 126 and 3 rows", big, {"O", "3"}, 7, big},
      {"126 x 126 and 1E9 columns", big, {"N", "O", "1E9"}, 7, big},
      {"a header alone", " 2 \r\n", {"N", "N", "N"}, 62, " 2 \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder here;
    reset();
    if (!c.table.empty()) here.write("T.MAT", c.table);
    reply("T");
    for (const std::string& t : c.typed) reply(t);
    Outcome end = run(ogmen2);
    EXPECT_EQ(end.errorCode(), c.error);
    EXPECT_EQ(end.chainedTo, "");
    EXPECT_EQ(here.read("T.MAT"), c.after);
    EXPECT_FALSE(here.exists("Transit"));
  }
}

// The largest enlargements the matrix holds: 126 x 126 plus two rows (129 x 127
// values), or plus one column (127 x 128 values).
TEST_F(Ogmen2Test, LargestEnlargements) {
  std::vector<std::string> full(126 * 126, " 1 ");
  const std::string big = stacked(" 126 ", " 126 ", full);
  {
    test::TempFolder here;
    reset();
    here.write("T.MAT", big);
    replies({"T", "O", "2"});
    for (int k = 0; k < 2 * 126; ++k) reply("2");
    reply("N");
    ASSERT_EQ(run(ogmen2).chainedTo, "MERIDOT.EXE");
    EXPECT_EQ(here.read("T.MAT"), zoned(" 128 ", " 126 ", joined(full, std::vector<std::string>(2 * 126, " 2 "))));
  }
  {
    test::TempFolder here;
    reset();
    here.write("T.MAT", big);
    replies({"T", "N", "O", "1"});
    for (int k = 0; k < 126; ++k) reply("3");
    reply("N");
    ASSERT_EQ(run(ogmen2).chainedTo, "MERIDOT.EXE");
    std::vector<std::string> widened;
    for (int i = 0; i < 126; ++i) {
      widened.insert(widened.end(), 126, " 1 ");
      widened.push_back(" 3 ");
    }
    EXPECT_EQ(here.read("T.MAT"), zoned(" 126 ", " 127 ", widened));
  }
}

// ---- a program killed while it works on the table ----

// A table large enough for a rewrite to take several writes.
std::vector<std::string> bigValues(int count) {
  std::vector<std::string> v;
  for (int k = 0; k < count; ++k) v.push_back(" " + std::to_string(1000000 + k) + " ");
  return v;
}

// Killed at any system call while adding rows, OGMEN2 leaves the table as it
// was, as it was with some of the typed values appended under the old header,
// or complete under its new header; and a new run on what it left adds the
// rows as if nothing had happened.
TEST_F(Ogmen2Test, KilledWhileAddingRows) {
  std::vector<std::string> values = bigValues(100 * 100);
  const std::string before = stacked(" 100 ", " 100 ", values);
  std::vector<std::string> added;
  for (int j = 1; j <= 100; ++j) added.push_back(" " + std::to_string(j) + " ");
  const std::string after = zoned(" 101 ", " 100 ", joined(values, added));
  const std::string appended = fileLines(added);

  reply("T");
  replies({"O", "1"});
  for (int j = 1; j <= 100; ++j) reply(std::to_string(j));
  reply("N");
  const auto script = keys.keys;
  auto child = [this] { _exit(run(ogmen2).chainedTo == "MERIDOT.EXE" ? 0 : 1); };

  folder.write("T.MAT", before);
  TracedRun whole = runKilledAt(0, child);
  ASSERT_TRUE(whole.finished);
  ASSERT_TRUE(folder.read("T.MAT") == after);

  int kept = 0, partial = 0, done = 0;
  for (int k = 1; k <= whole.stops; k += 3) {
    SCOPED_TRACE("killed at stop " + std::to_string(k) + " of " + std::to_string(whole.stops));
    folder.write("T.MAT", before);
    keys.keys = script;
    TracedRun killed = runKilledAt(k, child);
    std::string now = folder.read("T.MAT");
    if (killed.finished || now == after) {
      EXPECT_TRUE(now == after);
      ++done;
      continue;
    }
    ASSERT_TRUE(now.substr(0, before.size()) == before) << "the old table is not intact";
    std::string tail = now.substr(before.size());
    ASSERT_TRUE(appended.substr(0, tail.size()) == tail) << "not the typed values: " << tail.substr(0, 60);
    (tail.empty() ? kept : partial)++;
    // What was left is extended again, in-process.
    reset();
    keys.keys = script;
    ASSERT_EQ(run(ogmen2).chainedTo, "MERIDOT.EXE");
    EXPECT_TRUE(folder.read("T.MAT") == after) << "the new run did not add the row in its place";
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(partial, 0);
  EXPECT_GT(done, 0);
}

// Killed at any system call while adding columns, OGMEN2 leaves the table
// either as it was or complete in its new form, and "Transit" absent or
// complete.
TEST_F(Ogmen2Test, KilledWhileAddingColumns) {
  std::vector<std::string> values = bigValues(100 * 100);
  const std::string before = stacked(" 100 ", " 100 ", values);
  std::vector<std::string> widened;
  for (int i = 0; i < 100; ++i) {
    widened.insert(widened.end(), values.begin() + i * 100, values.begin() + (i + 1) * 100);
    widened.push_back(" " + std::to_string(i + 1) + " ");
  }
  const std::string after = zoned(" 100 ", " 101 ", widened);

  reply("T");
  replies({"N", "O", "1"});
  for (int i = 1; i <= 100; ++i) reply(std::to_string(i));
  reply("N");
  auto child = [this] { _exit(run(ogmen2).chainedTo == "MERIDOT.EXE" ? 0 : 1); };

  folder.write("T.MAT", before);
  TracedRun whole = runKilledAt(0, child);
  ASSERT_TRUE(whole.finished);
  ASSERT_TRUE(folder.read("T.MAT") == after);
  ASSERT_TRUE(folder.read("Transit") == after);

  int kept = 0, done = 0, transitOnly = 0;
  for (int k = 1; k <= whole.stops; ++k) {
    SCOPED_TRACE("killed at stop " + std::to_string(k) + " of " + std::to_string(whole.stops));
    folder.write("T.MAT", before);
    std::filesystem::remove(folder.path() / "Transit");
    runKilledAt(k, child);
    std::string now = folder.read("T.MAT");
    bool transit = folder.exists("Transit");
    if (transit) {
      EXPECT_TRUE(folder.read("Transit") == after) << "Transit incomplete";
    }
    if (now == before) {
      ++kept;
      if (transit) ++transitOnly;
    } else {
      EXPECT_TRUE(now == after) << "table neither old nor new";
      EXPECT_TRUE(transit);
      ++done;
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(transitOnly, 0);
  EXPECT_GT(done, 0);
}

// The file layer's part in this: the offset at which an append channel starts,
// and reading an input channel from a byte offset.
TEST_F(Ogmen2Test, AppendStartAndReadingFromAnOffset) {
  FileChannels files;
  folder.write("F", " 1 \r\n 2 \r\n\x1a");
  files.open(1, "F", 'A');
  EXPECT_EQ(files.appendStart(1), 11u);
  files.printNumber(1, 3);
  files.endLine(1);
  files.close(1);
  auto pastEnd = [&] {
    try {
      files.readFileNumber(1);
    } catch (const ErrorStop& e) {
      return e.code;
    }
    return 0;
  };
  files.open(1, "F", 'I');
  EXPECT_EQ(files.readFileNumber(1), 1.0f);
  files.readRange(1, 11);
  EXPECT_EQ(files.readFileNumber(1), 3.0f);
  EXPECT_TRUE(files.atEnd(1));
  files.readRange(1, 5);
  EXPECT_EQ(files.readFileNumber(1), 2.0f);
  EXPECT_TRUE(files.atEnd(1));  // the mark 26
  files.readRange(1, 100);
  EXPECT_TRUE(files.atEnd(1));
  EXPECT_EQ(pastEnd(), 62);
  // The part before an offset reads as a whole file: its last number may run
  // to the offset, and nothing is read beyond it.
  files.readRange(1, 0, 9);
  EXPECT_EQ(files.readFileNumber(1), 1.0f);
  EXPECT_EQ(files.readFileNumber(1), 2.0f);
  EXPECT_TRUE(files.atEnd(1));
  EXPECT_EQ(pastEnd(), 62);
  files.readRange(1, 0, 7);  // " 1 \r\n 2" : the 2 runs to the offset
  EXPECT_EQ(files.readFileNumber(1), 1.0f);
  EXPECT_EQ(files.readFileNumber(1), 2.0f);
  EXPECT_EQ(pastEnd(), 62);
  files.readRange(1, 6, 2);  // an empty part
  EXPECT_TRUE(files.atEnd(1));
  files.close(1);
  // A part larger than the read buffer.
  std::string many;
  for (int k = 0; k < 3000; ++k) many += " " + std::to_string(k) + " \r\n";
  folder.write("G", many);
  files.open(1, "G", 'I');
  files.readRange(1, 0, many.find(" 2500 "));
  float last = -1;
  while (!files.atEnd(1)) last = files.readFileNumber(1);
  EXPECT_EQ(last, 2499.0f);
  files.readRange(1, many.find(" 2999 "));
  EXPECT_EQ(files.readFileNumber(1), 2999.0f);
  EXPECT_TRUE(files.atEnd(1));
  files.close(1);
  // Each only on the channel mode it belongs to.
  for (auto misuse : {+[](FileChannels& f) { f.appendStart(1); },
                      +[](FileChannels& f) { f.readRange(2, 0); }}) {
    files.open(2, "F", 'A');
    try {
      misuse(files);
      ADD_FAILURE() << "no error for the wrong mode";
    } catch (const ErrorStop& e) {
      EXPECT_EQ(e.code, 54);
    }
    files.close(2);
  }
  files.closeAll();
}

}  // namespace
}  // namespace meridot
