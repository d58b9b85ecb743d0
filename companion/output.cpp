#include "companion/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/files.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::companion {

namespace fs = std::filesystem;

namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Where the program files of the suite may stand besides the working folder:
// the folders the launcher finds them in, beside the companions.
const std::vector<std::string>& programFolders() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      const fs::path bin = self.parent_path();
      for (const fs::path& f : {bin, bin.parent_path() / "suite", bin.parent_path() / "lib" / "meridot"})
        out.push_back(f.string());
    }
    return out;
  }();
  return folders;
}

[[noreturn]] void refuse(const std::string& name, const std::string& why) { throw Failure(name + ": " + why); }

}  // namespace

// ---- one output ----

void Output::fail(int err) const {
  if (kind_ == Kind::StandardOutput)
    throw Failure(fill(_("standard output cannot be written ({})"), {std::strerror(err ? err : EIO)}));
  throw Failure(name_ + ": " + fill(_("cannot be written ({})"), {std::strerror(err)}));
}

std::string Output::sharedName() const { return kind_ == Kind::File ? file_.hiddenName() : std::string(); }

bool Output::tryWrite(std::string_view bytes) noexcept {
  if (error_) return false;
  switch (kind_) {
    case Kind::StandardOutput:
      out_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!*out_) error_ = errno ? errno : EIO;
      break;
    case Kind::Stream: error_ = writeAllTo(fd_, bytes); break;
    case Kind::File: error_ = file_.write(bytes); break;
  }
  return error_ == 0;
}

void Output::write(std::string_view bytes) {
  if (!tryWrite(bytes)) fail(error_);
}

void Output::startFlushing() noexcept {
  if (kind_ == Kind::File && !error_) sync_file_range(file_.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Everything written reaches its destination: the new file flushed to the
// disk with the permissions of the old one, the stream closed.
void Output::finish() {
  if (error_) fail(error_);
  switch (kind_) {
    case Kind::StandardOutput:
      out_->flush();
      if (!*out_) fail(errno);
      break;
    case Kind::Stream: {
      const int r = ::close(fd_);
      fd_ = -1;
      if (r != 0 && errno != EINTR) fail(errno);
      break;
    }
    case Kind::File:
      if (keepMode_) {
        fchmod(file_.fd(), mode_);
        if (fchown(file_.fd(), owner_, group_) != 0) {
          // Only a privileged program gives a file to another owner; the
          // content matters more than the owner.
        }
      }
      if (int err = file_.sync()) fail(err);
      break;
  }
}

// ---- the batch ----

std::string outputRefusal(const fs::path& path, OutputRule rule) {
  const std::string name = path.string();
  if (!name.empty() && name.back() == '/') return _("is a folder: the results cannot take its name");
  if (isProgramFileAt(name, programFolders())) return _("is a program file of the suite: it is never written");
  struct stat st;
  if (stat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return _("is a folder: the results cannot take its name");
  if (rule == OutputRule::SuiteFile) return _("is not a regular file: the files of the suite are written only as files");
  if (rule == OutputRule::NamedFile) return _("is not a regular file: this file is written only as a file");
  if (S_ISBLK(st.st_mode)) return _("is a disk (a block device): it is never written");
  return "";
}

Outputs::Outputs(std::ostream& standardOutput, std::vector<fs::path> inputs)
    : standardOutput_(standardOutput), inputs_(std::move(inputs)) {}

Outputs::~Outputs() {
  for (auto& o : outputs_)
    if (o->fd_ >= 0) ::close(o->fd_);
}

Output& Outputs::add(const fs::path& path, OutputRule rule, bool shared) {
  auto o = std::make_unique<Output>();
  const std::string name = path.string();
  o->name_ = name;
  if (name.empty()) throw Failure(_("an empty name is no file name"));
  if (name == "-" && rule == OutputRule::NamedFile) throw Failure(_("this file cannot go to standard output: name a file"));
  if (name == "-") {
    o->kind_ = Output::Kind::StandardOutput;
    o->out_ = &standardOutput_;
    outputs_.push_back(std::move(o));
    return *outputs_.back();
  }
  if (std::string why = outputRefusal(path, rule); !why.empty()) refuse(name, why);
  refuseOverwritingInput(path, inputs_);
  // Links followed: /dev/stdout leads to a pipe through a name of /proc that
  // only the system resolves.
  struct stat st;
  const bool exists = stat(name.c_str(), &st) == 0;
  if (exists && S_ISREG(st.st_mode) && rule != OutputRule::NamedFile)
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      // /dev/stdout and the like, to a file: written through the program's
      // own stream, whatever its offset or its appending (never replaced).
      struct stat own;
      if (fstat(fd, &own) != 0 || !sameFile(own, st)) continue;
      o->kind_ = Output::Kind::Stream;
      o->fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (o->fd_ < 0) o->fail(errno);
      outputs_.push_back(std::move(o));
      return *outputs_.back();
    }
  const std::string target = exists && !S_ISREG(st.st_mode) ? name : linkTarget(name);
  for (const std::string& earlier : targets_) {
    struct stat e;
    if (earlier == target || (exists && stat(earlier.c_str(), &e) == 0 && sameFile(e, st)))
      refuse(name, _("is named twice among the outputs"));
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, a pipe: written into as it is, as standard output would be.
    o->kind_ = Output::Kind::Stream;
    o->fd_ = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (o->fd_ < 0) o->fail(errno);
  } else {
    if (exists) {
      // A file the user may not write is not replaced either.
      const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      if (probe < 0) o->fail(errno);
      ::close(probe);
      o->keepMode_ = true;
      o->mode_ = st.st_mode & 07777;
      o->owner_ = st.st_uid;
      o->group_ = st.st_gid;
    }
    if (int err = o->file_.open(target, shared)) o->fail(err);
  }
  targets_.push_back(target);
  outputs_.push_back(std::move(o));
  return *outputs_.back();
}

void Outputs::commit() {
  // The writing to the disk of every new file started at once, so that each
  // is flushed while the others are.
  for (auto& o : outputs_) o->startFlushing();
  for (auto& o : outputs_) o->finish();
  for (auto& o : outputs_) {
    if (o->kind_ != Output::Kind::File) continue;
    if (int err = o->file_.replaceTarget()) o->fail(err);
    o->file_.close();
  }
}

void refuseOverwritingInput(const fs::path& output, const std::vector<fs::path>& inputs) {
  struct stat out;
  // A new file is no input; a device or a pipe is not replaced.
  if (stat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return;
  for (const fs::path& input : inputs) {
    struct stat in;
    if (input.empty() || stat(input.c_str(), &in) != 0 || !sameFile(in, out)) continue;
    throw Failure(output == input
                      ? fill(_("{} is the file read: it is not written over; name another output"), {output.string()})
                      : fill(_("{} is the same file as {}, which is read: it is not written over; name another output"),
                             {output.string(), input.string()}));
  }
}

void writeBytesInPlace(const fs::path& path, std::string_view bytes, std::ostream& standardOutput,
                       const std::vector<fs::path>& inputs) {
  Outputs outputs(standardOutput, inputs);
  outputs.add(path).write(bytes);
  outputs.commit();
}

}  // namespace meridot::companion
