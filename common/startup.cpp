#include "common/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace meridot {

void ensureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are valid by now, so the lowest free number is this one.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      // No /dev/null (or something odd): running without a standard descriptor
      // could mix the keys, the screen and the files; nothing can be said either.
      _exit(125);
    }
  }
}

}  // namespace meridot
