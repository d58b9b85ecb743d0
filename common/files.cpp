#include "common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "common/arith.h"
#include "common/errors.h"
#include "common/newfile.h"
#include "common/numbers.h"
#include "common/program_names.h"

namespace meridot {

int errorForErrno(int err, int fallback) {
  switch (err) {
    case ENOENT: return errFileNotFound;
    case ENOTDIR: return errPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return errAccess;
    case EROFS: return errWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return errDiskFull;
    case EMFILE:
    case ENFILE: return errTooManyFiles;
    case EIO: return errDeviceIO;
    case ENAMETOOLONG: return errBadFileName;
    default: return fallback;
  }
}

namespace {

std::string trimTrailingBlanks(std::string_view typed) {
  std::size_t n = typed.size();
  while (n > 0 && typed[n - 1] == ' ') --n;
  return std::string(typed.substr(0, n));
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool folderExists(const std::string& path) {
  struct stat st;
  return stat(folderOf(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string resolveFileName(std::string_view typed) { return findIgnoringCase(trimTrailingBlanks(typed)); }

std::string findIgnoringCase(std::string name) {
  if (name.empty() || exists(name)) return name;
  auto slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return name;
  std::string found;
  while (dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, base.c_str()) == 0) {
      // Prefer a stable choice when several names differ only by case.
      if (found.empty() || std::string(e->d_name) < found) found = e->d_name;
    }
  }
  closedir(dir);
  if (found.empty()) return name;
  return slash == std::string::npos ? found : name.substr(0, slash + 1) + found;
}

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file is one of the program files of the folder (the working folder by
// default), under whatever name it is reached (a link, a second name of the
// same file).
bool isProgramFile(const struct stat& st, const std::string& folder = "") {
  for (std::string_view program : programFileNames) {
    struct stat p;
    const std::string name = folder.empty() ? resolveFileName(program) : findIgnoringCase(folder + "/" + std::string(program));
    if (stat(name.c_str(), &p) == 0 && sameFile(p, st)) return true;
  }
  return false;
}

bool hasExtension(std::string_view path, std::string_view ext) {
  return path.size() > ext.size() && strncasecmp(path.data() + path.size() - ext.size(), ext.data(), ext.size()) == 0 &&
         path[path.size() - ext.size() - 1] != '/';
}

}  // namespace

std::string linkTarget(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char real[PATH_MAX];
  if (realpath(name.c_str(), real)) return real;
  if (errno != ENOENT) return name;
  std::string at = name;
  for (int hops = 0; hops < 40 && lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
    char link[PATH_MAX];
    ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
    if (n <= 0) break;
    link[n] = '\0';
    std::string to = link;
    at = (to[0] == '/') ? to : folderOf(at) + "/" + to;
  }
  return at;
}

bool isProgramFileAt(const std::string& path, const std::vector<std::string>& folders) {
  if (isProgramFileName(path)) return true;
  const std::string target = linkTarget(path);
  if (isProgramFileName(target)) return true;
  struct stat st;
  if (stat(target.c_str(), &st) != 0) return false;
  if (isProgramFile(st) || isProgramFile(st, folderOf(target))) return true;
  for (const std::string& folder : folders)
    if (isProgramFile(st, folder)) return true;
  return false;
}

bool isDataFileName(std::string_view path) {
  for (std::string_view ext : {".MAT", ".COR", ".FAC", ".NOM"})
    if (hasExtension(path, ext)) return true;
  return false;
}

bool isProgramFileName(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::string_view program : programFileNames)
    if (base.size() == program.size() && strncasecmp(base.data(), program.data(), base.size()) == 0)
      return true;
  return false;
}

int writeRefusal(const std::string& path) {
  if (isProgramFileName(path)) return errAccess;
  std::string target = linkTarget(path);
  if (isProgramFileName(target)) return errAccess;
  struct stat st;
  if (stat(target.c_str(), &st) != 0) return 0;  // a name not taken yet
  if (!S_ISREG(st.st_mode) || isProgramFile(st)) return errAccess;
  return 0;
}

// ---- one channel ----

struct FileChannels::Channel {
  char mode = 'I';
  int fd = -1;
  int column = 0;  // bytes since the last line end (output and append)
  std::uint64_t appendStart = 0;  // append: the file's size when it was opened
  // Input: a read buffer.
  std::string buffer;
  std::size_t pos = 0;
  bool eof = false;
  std::uint64_t next = 0;                // file offset of the next read
  std::uint64_t limit = UINT64_MAX;      // the data ends before this offset
  // Output: the final name, the temporary file, and what is not yet written.
  // Rewritten in place, the whole content waits here until the close.
  std::string target;
  std::string shownName;  // the name as the user knows it, for the notice
  bool inPlace = false;   // fd is the target itself, rewritten at the close
  NewFile file;           // otherwise the new file that replaces the target
  std::string pending;
  mode_t keepMode = 0;
  bool keepOwner = false;
  uid_t owner = 0;
  gid_t group = 0;

  ~Channel() {
    if (fd >= 0) ::close(fd);
  }

  // Input: makes sure at least one byte is buffered unless the file is at its end.
  bool fill(std::source_location where) {
    if (pos < buffer.size()) return true;
    if (eof) return false;
    std::uint64_t want = 4096;
    if (next >= limit) want = 0;
    else if (limit - next < want) want = limit - next;
    buffer.assign(static_cast<std::size_t>(want), '\0');
    pos = 0;
    for (;;) {
      ssize_t n = want ? ::read(fd, buffer.data(), buffer.size()) : 0;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) raiseError(errorForErrno(errno, errMedia), where);
      buffer.resize(static_cast<std::size_t>(n));
      next += static_cast<std::uint64_t>(n);
      if (n == 0) eof = true;
      return n > 0;
    }
  }
  // The next byte, or -1 at the end of the data (no byte, or the mark 26).
  int peek(std::source_location where) {
    if (!fill(where)) return -1;
    unsigned char c = static_cast<unsigned char>(buffer[pos]);
    return c == 26 ? -1 : c;
  }
  void advance() { ++pos; }

  void writeAll(std::string_view bytes, std::source_location where) {
    const int err = writeAllTo(file.isOpen() ? file.fd() : fd, bytes);
    if (err) raiseError(errorForErrno(err, errDeviceIO), where);
  }
  void put(std::string_view bytes, std::source_location where) {
    for (char c : bytes) column = (c == '\n') ? 0 : column + 1;
    if (mode == 'A') {
      writeAll(bytes, where);  // appended lines reach the disk at once
      return;
    }
    pending.append(bytes);
    if (pending.size() >= 65536 && !inPlace) {
      writeAll(pending, where);
      pending.clear();
    }
  }
};

namespace {

// Opens a temporary file in the folder of target; without a name on disk where
// the file system allows it, so that a killed program leaves nothing behind.
// When the folder refuses it but the existing target may be written, the
// target itself is opened to be rewritten in place at the close.
void openTemporary(FileChannels::Channel& ch, bool targetWritable, std::source_location where) {
  if (int err = ch.file.open(ch.target)) {
    if ((err == EACCES || err == EPERM) && targetWritable) {
      ch.fd = ::open(ch.target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
      struct stat st;
      if (ch.fd >= 0 && fstat(ch.fd, &st) == 0 && S_ISREG(st.st_mode)) {
        fcntl(ch.fd, F_SETFL, fcntl(ch.fd, F_GETFL) & ~O_NONBLOCK);
        ch.inPlace = true;
        return;
      }
      if (ch.fd >= 0) ::close(ch.fd);
      ch.fd = -1;
    }
    raiseError(errorForErrno(err, errSystem), where);
  }
}

// Writes the whole new content over the old one, from its first byte, then
// cuts what is left of the old content and flushes the file.
void rewriteInPlace(FileChannels::Channel& ch, std::source_location where) {
  if (lseek(ch.fd, 0, SEEK_SET) < 0) raiseError(errorForErrno(errno, errMedia), where);
  ch.writeAll(ch.pending, where);
  if (ftruncate(ch.fd, static_cast<off_t>(ch.pending.size())) != 0)
    raiseError(errorForErrno(errno, errDeviceIO), where);
  ch.pending.clear();
  if (fsync(ch.fd) != 0) raiseError(errorForErrno(errno, errDeviceIO), where);
  ::close(ch.fd);
  ch.fd = -1;
}

}  // namespace

// A table held for change: a lock on the table file, through a descriptor of
// its own.
//
// The lock is flock's: it belongs to the open file description, so it stays
// while the channels open and close the same file (a record lock of fcntl
// belonging to the process would go with the first close of any of them); the
// system lets go of it when the program ends, crashes or is killed; and the
// descriptor is closed on exec, so the program the chain starts next holds
// nothing. Readers take no lock and are never held up.
//
// A rewrite puts a new file in place of the old one by rename, and a lock on
// the old file would then guard nothing. So the new file is locked before it
// takes the name, and the hold moves to it; a program that locked the old file
// meanwhile finds, once it has the lock, that the name no longer leads to the
// file it locked, and tries again on the file the name now leads to.
struct FileChannels::Hold {
  int fd = -1;
  struct stat file {};
  ~Hold() {
    if (fd >= 0) ::close(fd);
  }
};

// Puts a finished output file in place of the old one.
void FileChannels::commit(Channel& ch, std::source_location where) {
  if (ch.inPlace) {
    rewriteInPlace(ch, where);
    if (notice)
      notice("Dossier prot\x82g\x82 en \x82" "criture : " + ch.shownName + " r\x82\x82" "crit sur place.");
    return;
  }
  if (!ch.pending.empty()) {
    ch.writeAll(ch.pending, where);
    ch.pending.clear();
  }
  const int fd = ch.file.fd();
  if (ch.keepMode) fchmod(fd, ch.keepMode);
  if (ch.keepOwner && fchown(fd, ch.owner, ch.group) != 0) {
    // Only a privileged program can give the file back to another owner; the
    // content matters more than the owner.
  }
  if (int err = ch.file.sync()) raiseError(errorForErrno(err, errDeviceIO), where);
  // The table held for change, if this is it: the new file is locked before it
  // replaces the old one.
  Hold* held = nullptr;
  struct stat old;
  if (!holds_.empty() && stat(ch.target.c_str(), &old) == 0)
    for (auto& h : holds_)
      if (sameFile(h->file, old)) held = h.get();
  if (held && flock(fd, LOCK_EX | LOCK_NB) != 0) raiseError(errorForErrno(errno, errSystem), where);
  if (int err = ch.file.replaceTarget()) raiseError(errorForErrno(err, errSystem), where);
  if (held) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) raiseError(errorForErrno(errno, errTooManyFiles), where);
    ::close(held->fd);
    held->fd = copy;
    fstat(copy, &held->file);
  }
  ch.file.close();
}

FileChannels::FileChannels() = default;
FileChannels::~FileChannels() { abandonAll(); }

FileChannels::Channel& FileChannels::use(int channel, std::source_location where) {
  if (channel < 1 || channel > maxChannels || !channels_[channel]) {
    // A channel that was never opened: the file mode cannot be right.
    raiseError(errBadFileMode, where);
  }
  return *channels_[channel];
}

bool FileChannels::isOpen(int channel) const {
  return channel >= 1 && channel <= maxChannels && channels_[channel] != nullptr;
}

void FileChannels::open(int channel, std::string_view typed, char mode,
                        std::source_location where) {
  if (channel < 1 || channel > maxChannels) raiseError(errSystem, where);
  if (channels_[channel]) raiseError(errAlreadyOpen, where);
  std::string name = resolveFileName(typed);
  if (name.empty()) raiseError(errBadFileName, where);
  auto ch = std::make_unique<Channel>();
  ch->mode = mode;
  // Opening never waits: a named pipe left under a table's name would hold the
  // program up until another program opened its other end (O_NONBLOCK, cleared
  // once the file is open, so that reads and writes wait as usual).
  if (mode == 'I') {
    ch->fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (ch->fd < 0) {
      int err = errno;
      if (err == ENOENT && !folderExists(name)) raiseError(errPathNotFound, where);
      raiseError(errorForErrno(err, errSystem), where);
    }
    fcntl(ch->fd, F_SETFL, fcntl(ch->fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st;
    if (fstat(ch->fd, &st) == 0 && S_ISDIR(st.st_mode)) raiseError(errAccess, where);
  } else if (mode == 'A') {
    if (int refusal = writeRefusal(name)) raiseError(refusal, where);
    ch->fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (ch->fd < 0) {
      int err = errno;
      if (err == ENOENT) raiseError(errPathNotFound, where);
      raiseError(errorForErrno(err, errSystem), where);
    }
    fcntl(ch->fd, F_SETFL, fcntl(ch->fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st;
    if (fstat(ch->fd, &st) != 0) raiseError(errorForErrno(errno, errSystem), where);
    // What the name led to when it was opened: it may have changed since the test.
    if (!S_ISREG(st.st_mode) || isProgramFile(st)) raiseError(errAccess, where);
    ch->appendStart = static_cast<std::uint64_t>(st.st_size);
  } else if (mode == 'O') {
    openOutput(*ch, name, true, where);
  } else {
    raiseError(errBadFileMode, where);
  }
  channels_[channel] = std::move(ch);
}

void FileChannels::openWorkFile(int channel, std::string_view name, std::source_location where) {
  if (channel < 1 || channel > maxChannels) raiseError(errSystem, where);
  if (channels_[channel]) raiseError(errAlreadyOpen, where);
  if (name.empty()) raiseError(errBadFileName, where);
  auto ch = std::make_unique<Channel>();
  ch->mode = 'O';
  openOutput(*ch, std::string(name), false, where);
  channels_[channel] = std::move(ch);
}

// Mode "O": the file is written to a temporary file that replaces it at the
// close. What a plain rewrite would refuse is refused here already. With
// followLinks, a link is followed to the file it leads to, which the rewrite
// then replaces; without, the name itself is replaced, link or file.
void FileChannels::openOutput(Channel& ch, std::string name, bool followLinks,
                              std::source_location where) {
  ch.shownName = name;
  struct stat st;
  bool exists = false;
  if (followLinks) {
    if (isProgramFileName(name)) raiseError(errAccess, where);
    name = linkTarget(name);
    if (int refusal = writeRefusal(name)) raiseError(refusal, where);
    exists = stat(name.c_str(), &st) == 0;
  } else if (lstat(name.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) exists = true;
    else if (!S_ISLNK(st.st_mode)) raiseError(errAccess, where);
  }
  if (exists) {
    int probe = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (probe < 0) raiseError(errorForErrno(errno, errSystem), where);
    ::close(probe);
    ch.keepMode = st.st_mode & 07777;
    ch.keepOwner = true;
    ch.owner = st.st_uid;
    ch.group = st.st_gid;
  } else if (!folderExists(name)) {
    raiseError(errPathNotFound, where);
  }
  ch.target = name;
  openTemporary(ch, exists, where);
}

bool FileChannels::holdForChange(std::string_view typed) {
  std::string name = resolveFileName(typed);
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct stat st;
    if (name.empty() || stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    for (auto& h : holds_)
      if (sameFile(h->file, st)) return true;
    auto hold = std::make_unique<Hold>();
    hold->fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (hold->fd < 0) hold->fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // A file that cannot be opened is not changed either: the program's own
    // opening of it says why.
    if (hold->fd < 0) return true;
    if (flock(hold->fd, LOCK_EX | LOCK_NB) != 0) {
      // Another program has it; a file system without locks guards nothing.
      return errno != EWOULDBLOCK;
    }
    struct stat now;
    if (fstat(hold->fd, &hold->file) == 0 && stat(name.c_str(), &now) == 0 && sameFile(hold->file, now)) {
      holds_.push_back(std::move(hold));
      return true;
    }
    // The file was replaced while it was being locked: the lock guards a file
    // that no longer has the name.
  }
  return true;
}

bool FileChannels::holdWorkFile(std::string_view name) {
  auto hold = std::make_unique<Hold>();
  hold->fd = ::open(folderOf(std::string(name)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (hold->fd < 0) return true;  // the writing of the work file says why
  if (fstat(hold->fd, &hold->file) == 0)
    for (auto& h : holds_)
      if (sameFile(h->file, hold->file)) return true;
  if (flock(hold->fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  holds_.push_back(std::move(hold));
  return true;
}

void FileChannels::releaseHolds() noexcept { holds_.clear(); }

void FileChannels::close(int channel, std::source_location where) {
  if (!isOpen(channel)) return;
  std::unique_ptr<Channel> ch = std::move(channels_[channel]);
  if (ch->mode == 'O') commit(*ch, where);
}

void FileChannels::closeAll(std::source_location where) {
  for (int c = 1; c <= maxChannels; ++c) close(c, where);
  releaseHolds();
}

void FileChannels::abandonAll() noexcept {
  for (auto& ch : channels_) ch.reset();
  releaseHolds();
}

void FileChannels::printText(int channel, std::string_view text, std::source_location where) {
  Channel& ch = use(channel, where);
  if (ch.mode == 'I') raiseError(errBadFileMode, where);
  ch.put(text, where);
}

void FileChannels::printNumber(int channel, float value, std::source_location where) {
  printText(channel, numberText(value), where);
}

void FileChannels::printZone(int channel, std::source_location where) {
  Channel& ch = use(channel, where);
  if (ch.mode == 'I') raiseError(errBadFileMode, where);
  ch.put(std::string(static_cast<std::size_t>(14 - ch.column % 14), ' '), where);
}

void FileChannels::endLine(int channel, std::source_location where) {
  printText(channel, "\r\n", where);
}

bool FileChannels::atEnd(int channel, std::source_location where) {
  Channel& ch = use(channel, where);
  if (ch.mode != 'I') raiseError(errBadFileMode, where);
  return ch.peek(where) < 0;
}

std::uint64_t FileChannels::appendStart(int channel, std::source_location where) {
  Channel& ch = use(channel, where);
  if (ch.mode != 'A') raiseError(errBadFileMode, where);
  return ch.appendStart;
}

void FileChannels::readRange(int channel, std::uint64_t from, std::uint64_t to,
                             std::source_location where) {
  Channel& ch = use(channel, where);
  if (ch.mode != 'I') raiseError(errBadFileMode, where);
  if (from > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    raiseError(errMedia, where);
  if (lseek(ch.fd, static_cast<off_t>(from), SEEK_SET) < 0)
    raiseError(errorForErrno(errno, errMedia), where);
  ch.buffer.clear();
  ch.pos = 0;
  ch.eof = false;
  ch.next = from;
  ch.limit = to;
}

float FileChannels::readFileNumber(int channel, std::source_location where) {
  Channel& ch = use(channel, where);
  if (ch.mode != 'I') raiseError(errBadFileMode, where);
  // a. blanks only
  while (ch.peek(where) == ' ') ch.advance();
  if (ch.peek(where) < 0) raiseError(errPastEnd, where);
  // b. the text up to a separator, at most 255 bytes
  std::string text;
  int c;
  while ((c = ch.peek(where)) >= 0 && c != ',' && c != ' ' && c != '\r' && c != '\n' &&
         text.size() < 255) {
    text.push_back(static_cast<char>(c));
    ch.advance();
  }
  // c. the separator
  auto skipLineFeeds = [&] {
    while (ch.peek(where) == '\n') ch.advance();
  };
  auto afterLineFeed = [&] {
    int next = ch.peek(where);
    if (next == '\r' || next == '\n') {
      ch.advance();
      skipLineFeeds();
    }
  };
  c = ch.peek(where);
  if (c == ',') {
    ch.advance();
  } else if (c == ' ') {
    ch.advance();
    while ((c = ch.peek(where)) == ' ' || c == '\t') ch.advance();
    if (c == ',') {
      ch.advance();
    } else if (c == '\r') {
      ch.advance();
      skipLineFeeds();
    } else if (c == '\n') {
      ch.advance();
      afterLineFeed();
    }
  } else if (c == '\r') {
    ch.advance();
    skipLineFeeds();
  } else if (c == '\n') {
    ch.advance();
    afterLineFeed();
  }
  // d. the number
  return store(readNumber(text, 0).value, where);
}

}  // namespace meridot
