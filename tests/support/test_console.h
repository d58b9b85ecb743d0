// A console for a program run in-process: made fresh for each run, as a program
// of the chain finds it when started from the operating system, with the keys
// and the printer of a test and a chain that throws instead of starting another
// program.
#pragma once
#include <source_location>
#include <string>

#include "common/console.h"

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

// Connects a fresh console to the test's keys and printer and to the throwing
// chain, the screen cleared as the run-time clears it.
inline void connect(Console& con, KeySource& keys, PrinterDevice& printer) {
  con.screen.clear();
  con.printer.device = &printer;
  con.keyboard.keys = &keys;
  con.chain = &throwingChain;
}

}  // namespace meridot::test
