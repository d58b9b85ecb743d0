// The error stop: every failure ends the running program with a numeric code.
#pragma once
#include <source_location>

namespace meridot {

// Error numbers reported by the common services.
enum ErrorCode : int {
  errInvalid = 5,        // cursor or colour out of range; invalid arithmetic operation
  errOverflow = 6,       // overflow; number too large; whole-number conversion out of range
  errMemory = 7,         // table too large for the space set aside
  errSubscript = 9,      // index outside a checked table
  errDivision = 11,      // division by zero
  errPrinterTimeout = 24,
  errPrinterPaper = 27,
  errSystem = 51,
  errFileNotFound = 53,
  errBadFileMode = 54,
  errAlreadyOpen = 55,
  errDeviceIO = 57,
  errDiskFull = 61,
  errPastEnd = 62,
  errBadFileName = 64,
  errTooManyFiles = 67,
  errWriteProtected = 70,
  errDiskNotReady = 71,
  errMedia = 72,
  errAccess = 75,
  errPathNotFound = 76,
  errNotProgram = 206,
};

// Thrown to end the program; the place is the source line of the failing statement.
struct ErrorStop {
  int code;
  int place;
};

[[noreturn]] inline void raiseError(int code,
                                    std::source_location where = std::source_location::current()) {
  throw ErrorStop{code, static_cast<int>(where.line())};
}

}  // namespace meridot
