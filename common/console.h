// The console layer shared by the programs of the chain: the screen model with
// its print rules, the printer, the keyboard and the reply line. Devices (the
// real terminal, the printer destination) sit behind small interfaces so that
// every rule here can be exercised without them.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "common/files.h"
#include "common/keys.h"
#include "common/screen.h"

namespace meridot {

// Ends the running program normally (files closed, no message, no chain).
struct NormalEnd {};

// A print list target: the screen or the printer. Items are texts and numbers
// (under the fit rule), zone moves, tabulations and line ends.
class PrintTarget {
 public:
  virtual ~PrintTarget() = default;
  void printText(std::string_view text);
  void printNumber(float value);
  void printZone();
  void tab(int n);
  void endLine() { lineEnd(); }
  // Text without the fit rule (prompts).
  void printRaw(std::string_view text) { emit(text); }

 protected:
  virtual int column() const = 0;  // current column, from 1
  virtual int width() const = 0;   // line width
  virtual void emit(std::string_view bytes) = 0;
  virtual void lineEnd() = 0;
  virtual void beforeItem() {}
};

// The break key (Ctrl-C) of the device behind the console.
class BreakWatch {
 public:
  virtual ~BreakWatch() = default;
  // True once it has been pressed.
  virtual bool pressed() const = 0;
  // How many times it has been pressed so far.
  virtual unsigned presses() const = 0;
};

// The 80 x 25 screen model: cells, cursor, colour pair, wrapping and scrolling.
class Screen : public PrintTarget {
 public:
  ScreenGrid grid;
  int row = 1;
  int col = 1;
  uint8_t attr = makeAttr(7, 0);

  void clear();
  // f 0..31 (16..31 blinking), b 0..15 (8..15 as b - 8); out of range is error 5.
  void setColours(int f, int b, std::source_location where = std::source_location::current());
  // r 1..25, c 1..80; a missing one keeps the current value; out of range is error 5.
  void locate(std::optional<int> r, std::optional<int> c,
              std::source_location where = std::source_location::current());
  void putChar(uint8_t ch);
  void nextRow();
  // Steps the cursor back one cell (for erasing in a reply).
  void stepBack();
  std::string rowText(int r) const;  // the 80 bytes of a row

  // Looked at before each text or number; set by programs that watch the break key.
  const BreakWatch* breakWatch = nullptr;

 protected:
  int column() const override { return col; }
  int width() const override { return screenCols; }
  void emit(std::string_view bytes) override;
  void lineEnd() override { col = 1; nextRow(); }
  void beforeItem() override;
};

// Where the printer's bytes go.
class PrinterDevice {
 public:
  virtual ~PrinterDevice() = default;
  // Sends bytes; failures raise the printer errors (24, 27, 57).
  virtual void send(std::string_view bytes) = 0;
  // Finishes the output (closes a pipe and waits for its command).
  virtual void finish() {}
};

// The printer LPT1: a byte stream with a column counter and a line width.
class Printer : public PrintTarget {
 public:
  int lineWidth = 80;
  int counter = 0;  // bytes since the last line end
  PrinterDevice* device = nullptr;
  const BreakWatch* breakWatch = nullptr;  // as the screen's

  void setWidth(int w) { lineWidth = w; }

 protected:
  int column() const override { return counter + 1; }
  int width() const override { return lineWidth; }
  void emit(std::string_view bytes) override;
  void lineEnd() override;
  void beforeItem() override;
};

// The printer's codes that the tools send before a table: ESC "x0" selects draft
// quality, SI condensed print (132 columns on the 80-column carriage).
namespace printerCode {
inline constexpr std::string_view escape = "\x1b";
inline constexpr std::string_view draft = "x0";  // after escape
inline constexpr std::string_view condensed = "\x0f";
}  // namespace printerCode

// Where keys come from, and the screen's way to the user's eyes.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Shows the screen as it stands (called before waiting for a key).
  virtual void show(const Screen& screen) = 0;
  // The next key; with wait == false std::nullopt when none is waiting.
  virtual std::optional<Key> readKey(bool wait) = 0;
};

// The keyboard and the reply line.
class Keyboard {
 public:
  Screen* screen = nullptr;
  KeySource* keys = nullptr;
  std::optional<Key> keptKey;  // taken by keyWaiting, given to the next reply
  std::string replyLine;
  std::size_t replyPos = 0;

  // Prints the prompt (and "? " unless questionMark is false), reads one reply
  // line, and ends the line after it unless lineEnd is false.
  void ask(std::string_view prompt, bool questionMark = true, bool lineEnd = true);
  // The next item of the reply line.
  float readNumberItem(std::source_location where = std::source_location::current());
  std::string readTextItem();
  // Yes when a key is waiting; takes and keeps it. Never waits.
  bool keyWaiting();
  // Waits for any key (it is not kept).
  void waitKey();

 private:
  Key nextKey();
};

struct Console;

// The start of the next program of the chain in place of the running one.
class Chain {
 public:
  virtual ~Chain() = default;
  // Starts the program file of that name with what the console hands on. Does
  // not return: the program is replaced, or the failure is thrown.
  virtual void start(Console& con, const std::string& programFile, std::source_location where) = 0;
};

// Everything a program of the chain talks to.
struct Console {
  Screen screen;
  Printer printer;
  Keyboard keyboard;
  FileChannels files;
  Chain* chain = nullptr;
  BreakWatch* breakKey = nullptr;  // watched once the program calls watchBreak
  Console() {
    keyboard.screen = &screen;
    files.notice = [this](std::string_view line) {
      screen.printText(line);
      screen.endLine();
    };
  }
  // From now on a Ctrl-C press ends the program at its next text or number on
  // the screen or the printer, with the normal end.
  void watchBreak() {
    screen.breakWatch = breakKey;
    printer.breakWatch = breakKey;
  }
};

// Yes/no questions compare the reply with one pair of letters only, exactly;
// every other reply, the empty one included, takes the other branch.
inline bool isYes(std::string_view reply) { return reply == "O" || reply == "o"; }
inline bool isNo(std::string_view reply) { return reply == "N" || reply == "n"; }

}  // namespace meridot
