// The console as a program of the chain finds it when started from the
// operating system, with the keys and the printer of a test.
#pragma once
#include <string>

#include "common/console.h"
#include "common/runtime.h"

namespace meridot::test {

// Thrown by the chain override in place of starting another program.
struct ChainedTo {
  std::string program;
};

inline void resetConsole(KeySource& keys, PrinterDevice& printer) {
  Console& con = console();
  con.files.abandonAll();
  con.screen.attr = makeAttr(7, 0);
  con.screen.clear();
  con.screen.breakCheck = nullptr;
  con.printer.breakCheck = nullptr;
  con.printer.lineWidth = 80;
  con.printer.counter = 0;
  con.printer.device = &printer;
  con.keyboard.keys = &keys;
  con.keyboard.keptKey.reset();
  con.keyboard.replyLine.clear();
  con.keyboard.replyPos = 0;
  chainOverride = [](const std::string& program) { throw ChainedTo{program}; };
}

}  // namespace meridot::test
