// The printer's destination. The setting MERIDOT_PRINTER names a file or device
// to append to, or "|command" to pipe the bytes to a command (a print spooler,
// for example); without it the bytes are appended to LPT1.PRN in the current folder.
#pragma once
#include <source_location>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/console.h"

namespace meridot {

// The printer's time-out in milliseconds, from the setting MERIDOT_PRINTER_TIMEOUT
// (seconds; nullptr when it is not set): 10 s by default. A whole number of
// seconds from 1 up is taken, a larger one than the longest wait the system can
// express (2147483 s, nearly 25 days) as that longest wait; anything else (not a
// number, 0, a sign, blanks) gives -1.
int printerTimeoutMs(const char* setting);

class LinePrinter : public PrinterDevice {
 public:
  ~LinePrinter() override;
  // Bytes are passed on a printer line at a time (and at the latest every 4 KB),
  // so that a failure shows at the line it happened on.
  void send(std::string_view bytes) override;
  // Closes the destination; a command that failed is a device error (57), one
  // that does not end within the time-out a printer time-out (24).
  void finish() override;

  // Counts the presses of the break key (Ctrl-C); a press while the printer
  // waits for its command to end cuts the wait short as a time-out.
  const BreakWatch* breakKey = nullptr;

 private:
  void connect();
  void drainPipe(unsigned presses);
  void flush();
  unsigned pressesNow() const;
  bool breakSince(unsigned presses) const;
  bool awaitCommand(int& status, unsigned presses);
  void endCommand(bool waitFirst);
  [[noreturn]] void fail(int code, bool waitForCommand,
                         std::source_location where = std::source_location::current());
  std::string line_;  // bytes of the printer line not yet passed on
  int fd_ = -1;
  pid_t command_ = -1;  // also the number of its process group
  bool device_ = false;  // not a plain file: writes may have to wait
  int timeoutMs_ = 10000;
};

}  // namespace meridot
