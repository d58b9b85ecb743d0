// What the programs settle when they start: the standard descriptors, and the
// printer time-out taken from the setting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/printer_device.h"
#include "common/startup.h"

namespace meridot {
namespace {

TEST(PrinterTimeout, WholeSecondsCappedAtTheLongestWaitAnythingElseRefused) {
  const struct {
    const char* setting;
    int ms;
  } cases[] = {
      {nullptr, 10000},  // not set
      {"", 10000},       // set to nothing, as MERIDOT_PRINTER
      {"1", 1000},
      {"10", 10000},
      {"007", 7000},
      {"2147483", 2147483000},  // the longest wait that is held in milliseconds
      {"2147484", 2147483000},
      {"3000000", 2147483000},  // 3000000000 ms would overflow
      {"99999999999999999999999999", 2147483000},
      {"0", -1},
      {"000", -1},
      {"-5", -1},
      {"+5", -1},
      {" 5", -1},
      {"5 ", -1},
      {"10s", -1},
      {"1.5", -1},
      {"ten", -1},
      {"0x10", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(printerTimeoutMs(c.setting), c.ms) << '"' << (c.setting ? c.setting : "(not set)") << '"';
}

// In a child started with the descriptors of `closed` shut: after the start-up,
// 0, 1 and 2 are all open, those that were shut on /dev/null (input for reading,
// the others for writing), those that were open untouched. The answer is the
// child's exit status: 0 when all holds, else the number of the descriptor at fault.
int descriptorsAfterStartUp(const std::string& closed) {
  struct stat null;
  if (stat("/dev/null", &null) != 0) return 100;
  int kept = ::open("/dev/zero", O_RDONLY);  // what an open descriptor stands for
  pid_t pid = fork();
  if (pid == 0) {
    for (int fd = 0; fd <= 2; ++fd) {
      if (closed.find(static_cast<char>('0' + fd)) != std::string::npos) ::close(fd);
      else dup2(kept, fd);
    }
    ensureStandardDescriptors();
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat st;
      if (fstat(fd, &st) != 0) _exit(10 + fd);
      bool shut = closed.find(static_cast<char>('0' + fd)) != std::string::npos;
      bool onNull = st.st_rdev == null.st_rdev && S_ISCHR(st.st_mode);
      if (shut != onNull) _exit(20 + fd);
      int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
      if (shut && mode != (fd == 0 ? O_RDONLY : O_WRONLY)) _exit(30 + fd);
    }
    // The next descriptor opened is a new number, above the standard three.
    int next = ::open("/dev/null", O_RDONLY);
    _exit(next > 2 && next != kept ? 0 : 40);
  }
  ::close(kept);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(StartUp, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  for (const char* closed : {"", "0", "1", "2", "01", "02", "12", "012"})
    EXPECT_EQ(descriptorsAfterStartUp(closed), 0) << "closed: \"" << closed << '"';
}

}  // namespace
}  // namespace meridot
