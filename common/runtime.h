// Starting, ending and chaining the programs of the suite.
#pragma once
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "common/console.h"

namespace meridot {

// Runs a program of the chain: takes over what the previous program handed on
// (screen, cursor, colours, printer width and column, input not yet read), runs
// body on the console, and ends with the normal end, the error report or the
// start of another program. Returns the exit status.
int runProgram(void (*body)(Console& con));

// Starts the program file of that name through the console's chain. Never
// returns. The chain of runProgram replaces the running program by the program
// file in the current folder, started without arguments: a missing file is
// error 53, a file that cannot be started (or a console without a chain) error 206.
[[noreturn]] void chainTo(Console& con, std::string_view programFile,
                          std::source_location where = std::source_location::current());

// Ends the program normally: files closed, screen left as it is.
[[noreturn]] void normalEnd();

// What a program hands on to the next one of the chain: the screen, the cursor,
// the colours, the printer's width and column, the input read but not yet taken
// and the terminal modes to restore at the end. It travels as text in the
// environment variable `variable` across the replacement of the program.
struct HandOver {
  static constexpr const char* variable = "MERIDOT_STATE";

  ScreenGrid grid{};
  int row = 1, col = 1;
  uint8_t attr = makeAttr(7, 0);
  int printerWidth = 80, printerColumn = 0;
  std::string pendingInput;
  std::string terminalModes;

  // What the console is handing on, with the terminal's share.
  static HandOver of(const Console& con, std::string pendingInput, std::string terminalModes);
  std::string encode() const;
  // std::nullopt when the text is not a valid hand-over.
  static std::optional<HandOver> decode(std::string_view text);
  // Puts the screen, the cursor, the colours and the printer in the console.
  void applyTo(Console& con) const;
};

// The terminal for a program that draws a screen grid of its own instead of the
// console's (LECTURE): cleared when made, restored by stop() at the end.
class TerminalScreen {
 public:
  TerminalScreen();
  // Shows the grid with the cursor at (row, col).
  void show(const ScreenGrid& grid, int row, int col);
  // Waits for the next key; EndOfInput once the input has ended.
  Key waitKey();
  void stop();
};

// A refusal: the sentence on the screen (and on the printer as well when
// `printed`) and, once a key is pressed, the menu again. For a table the
// analysis cannot treat, or a table or work file another program holds.
[[noreturn]] void refuseAndReturnToMenu(Console& con, const std::string& sentence, bool printed = false);

// The table a program changes: the screen cleared, the name asked with the
// prompt, and NAME.MAT held for change until the program ends. A table another
// program holds is refused (refuseAndReturnToMenu).
std::string askTableToChange(Console& con, const char* prompt);

// The error report line printed on the screen by the error stop.
void printErrorReport(Screen& screen, int code, int place);

}  // namespace meridot
