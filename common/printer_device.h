// The printer's destination. The setting MERIDOT_PRINTER names a file or device
// to append to, or "|command" to pipe the bytes to a command (a print spooler,
// for example); without it the bytes are appended to LPT1.PRN in the current folder.
#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/console.h"

namespace meridot {

class LinePrinter : public PrinterDevice {
 public:
  ~LinePrinter() override;
  // Bytes are passed on a printer line at a time (and at the latest every 4 KB),
  // so that a failure shows at the line it happened on.
  void send(std::string_view bytes) override;
  // Closes the destination; a command that failed is a device error (57).
  void finish() override;

 private:
  void connect();
  void drainPipe();
  void flush();
  std::string line_;  // bytes of the printer line not yet passed on
  int fd_ = -1;
  pid_t command_ = -1;
  bool device_ = false;  // not a plain file: writes may have to wait
  int timeoutMs_ = 10000;
};

}  // namespace meridot
