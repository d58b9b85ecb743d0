// A fixture for running the dialogue of a program of the chain in-process:
// typed keys, a recording printer, a temporary current folder, and the way the
// program ended (start of another program, error stop, normal end).
//
//   class SaisieTest : public meridot::test::ProgramFixture {};
//   TEST_F(SaisieTest, Something) {
//     reply("ESSAI.MAT");          // one reply line, Enter included
//     Outcome end = run(saisie);
//     EXPECT_EQ(end.chainedTo, "MERIDOT.EXE");
//     EXPECT_EQ(folder.read("ESSAI.MAT"), "...");
//   }
//
// A test that runs a table of cases calls reset() and makes a TempFolder of
// its own for each case.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/errors.h"
#include "common/runtime.h"
#include "support/test_console.h"
#include "support/scripted_keys.h"
#include "support/temp_folder.h"

namespace meridot::test {

// The screen as it stood at one moment: its rows, without trailing blanks, and the cursor.
struct ScreenShot {
  std::vector<std::string> rows;  // rows[0] is row 1
  int row = 1;
  int col = 1;
  const std::string& at(int r) const { return rows[static_cast<std::size_t>(r - 1)]; }
};

inline ScreenShot shoot(const Screen& screen) {
  ScreenShot shot;
  for (int r = 1; r <= screenRows; ++r) {
    std::string s = screen.rowText(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    shot.rows.push_back(s);
  }
  shot.row = screen.row;
  shot.col = screen.col;
  return shot;
}

// Keys typed in advance. The screen is taken each time the program starts to
// wait for a reply or a key (before the first key and after each Enter), so that
// a test can look at every question as it was asked, scrolled away or not.
// A program that keeps polling for a key that will never come (a wait for any
// key with nothing typed) fails the test instead of hanging.
class PolledKeys : public ScriptedKeys {
 public:
  void show(const Screen& screen) override {
    ScriptedKeys::show(screen);
    if (replyStart && takeShots) shots.push_back(shoot(screen));
    replyStart = false;
  }
  std::optional<Key> readKey(bool wait) override {
    if (!wait && keys.empty() && ++emptyPolls > maxEmptyPolls)
      throw std::runtime_error("the program waits for a key that was never typed");
    std::optional<Key> k = ScriptedKeys::readKey(wait);
    if (k && k->kind == KeyKind::Enter) replyStart = true;
    return k;
  }
  std::vector<ScreenShot> shots;
  bool takeShots = true;  // off for runs of thousands of replies
  bool replyStart = true;
  int emptyPolls = 0;
  static constexpr int maxEmptyPolls = 1000;
};

// The printer's bytes, kept.
class RecordingPrinter : public PrinterDevice {
 public:
  void send(std::string_view b) override { bytes.append(b); }
  std::string bytes;
};

// How a run ended.
struct Outcome {
  std::string chainedTo;           // the program file started, "" when none
  std::optional<ErrorStop> error;  // the error stop, if any
  bool normalEnd = false;          // the normal end (no chain, no error)
  bool returned = false;           // the dialogue returned by itself
  int errorCode() const { return error ? error->code : 0; }
};

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }

  // A fresh console, keys and printer, as a program finds them when started
  // from the operating system (for tests that run several cases).
  void reset() {
    if (console_) console_->files.abandonAll();
    keys = PolledKeys{};
    printer = RecordingPrinter{};
    console_ = std::make_unique<Console>();
    connect(*console_, keys, printer);
  }

  // Files left open are dropped before the folder goes.
  void TearDown() override { console_.reset(); }

  // The console the program runs on.
  Console& con() { return *console_; }

  // Runs a program's dialogue as the runtime would: files closed at a normal
  // end, dropped at an error stop.
  Outcome run(void (*body)(Console&)) {
    Outcome out;
    try {
      body(con());
      out.returned = true;
      con().files.closeAll();
    } catch (const ChainedTo& c) {
      out.chainedTo = c.program;
    } catch (const ErrorStop& e) {
      out.error = e;
      con().files.abandonAll();
    } catch (const NormalEnd&) {
      out.normalEnd = true;
      con().files.closeAll();
    }
    return out;
  }

  // Leaves the screen as a previous program of the chain might have: every
  // cell written, the cursor at (r, c).
  void fillScreen(char ch = '#', int r = 24, int c = 55) {
    Screen& screen = con().screen;
    for (Cell& cell : screen.grid.cells) cell = Cell{static_cast<uint8_t>(ch), screen.attr};
    screen.row = r;
    screen.col = c;
  }

  // One reply line: the text and Enter.
  void reply(std::string_view line) {
    keys.type(line);
    keys.type("\r");
  }
  void replies(std::initializer_list<std::string_view> lines) {
    for (std::string_view l : lines) reply(l);
  }

  // Writes the table as T.MAT into `here`, types the name "T" and the replies,
  // and runs the program.
  Outcome runOnTable(void (*body)(Console&), TempFolder& here, const std::string& table,
                     std::initializer_list<std::string_view> typed) {
    here.write("T.MAT", table);
    reply("T");
    replies(typed);
    return run(body);
  }

  // Lines without their trailing blanks.
  static std::vector<std::string> trimmed(std::vector<std::string> lines) {
    for (std::string& l : lines)
      while (!l.empty() && l.back() == ' ') l.pop_back();
    return lines;
  }
  // The screen rows from the first to the last that holds text, trailing blanks removed.
  std::vector<std::string> used() {
    std::vector<std::string> all = rows();
    while (!all.empty() && all.back().empty()) all.pop_back();
    return all;
  }

  // A screen row without its trailing blanks.
  std::string row(int r) { return shoot(con().screen).at(r); }
  // Rows 1 to 25, each without its trailing blanks.
  std::vector<std::string> rows() { return shoot(con().screen).rows; }
  // The first row (1 to 25) that holds text, 0 when none does.
  int rowHolding(std::string_view text) {
    for (int r = 1; r <= screenRows; ++r)
      if (con().screen.rowText(r).find(text) != std::string::npos) return r;
    return 0;
  }

  TempFolder folder;  // made the current folder for the test
  PolledKeys keys;
  RecordingPrinter printer;

 private:
  std::unique_ptr<Console> console_;  // after the folder: it goes first
};

}  // namespace meridot::test
