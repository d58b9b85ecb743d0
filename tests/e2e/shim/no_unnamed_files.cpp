// Loaded before the C library (LD_PRELOAD) into a program under test: a file
// system without unnamed files, where open() with O_TMPFILE fails as it does
// there, so that the program's fallback (a named temporary) is what runs.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenFunction = int (*)(const char*, int, ...);

// The call of the C library's function of that name, unless it asks for an
// unnamed file.
int intercepted(const char* name, const char* path, int flags, va_list ap) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const mode_t mode = (flags & O_CREAT) ? va_arg(ap, mode_t) : 0;
  auto next = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, name));
  return next(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = intercepted("open", path, flags, ap);
  va_end(ap);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = intercepted("open64", path, flags, ap);
  va_end(ap);
  return fd;
}
