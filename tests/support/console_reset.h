// The console as a program of the chain finds it when started from the
// operating system, with the keys and the printer of a test.
#pragma once
#include <string>

#include "common/console.h"
#include "common/runtime.h"

namespace meridot::test {

// Thrown by the test chain in place of starting another program.
struct ChainedTo {
  std::string program;
};

// The chain of a program run in-process: the files closed and the kept key
// dropped as for a real start, then ChainedTo thrown.
class ThrowingChain : public Chain {
 public:
  void start(Console& con, const std::string& programFile, std::source_location where) override {
    con.files.closeAll(where);
    con.keyboard.keptKey.reset();
    throw ChainedTo{programFile};
  }
};
inline ThrowingChain throwingChain;

inline void resetConsole(KeySource& keys, PrinterDevice& printer) {
  Console& con = console();
  con.files.abandonAll();
  con.screen.attr = makeAttr(7, 0);
  con.screen.clear();
  con.screen.breakWatch = nullptr;
  con.printer.breakWatch = nullptr;
  con.printer.lineWidth = 80;
  con.printer.counter = 0;
  con.printer.device = &printer;
  con.keyboard.keys = &keys;
  con.keyboard.keptKey.reset();
  con.keyboard.replyLine.clear();
  con.keyboard.replyPos = 0;
  con.chain = &throwingChain;
}

}  // namespace meridot::test
