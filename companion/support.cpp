#include "companion/support.h"

#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/cp437.h"
#include "common/files.h"
#include "companion/i18n.h"

namespace meridot::companion {

namespace fs = std::filesystem;

std::string readWholeFile(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw Failure(path.string() + ": " + _("is a folder, not a file"));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(path.string() + ": " + fill(_("cannot be read ({})"), {std::strerror(errno)}));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw Failure(path.string() + ": " + _("read error"));
  return bytes.str();
}

namespace {

// A fresh temporary name beside the final one, hidden, with the usual permissions.
fs::path makeTemporary(const fs::path& finalPath) {
  fs::path folder = finalPath.parent_path();
  if (folder.empty()) folder = ".";
  std::string pattern = (folder / ("." + finalPath.filename().string() + ".XXXXXX")).string();
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0)
    throw Failure(finalPath.string() + ": " + fill(_("cannot be written ({})"), {std::strerror(errno)}));
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  ::close(fd);
  return pattern;
}

void renameInPlace(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    ::unlink(from.c_str());
    throw Failure(to.string() + ": " + fill(_("cannot be written ({})"), {std::strerror(err)}));
  }
}

}  // namespace

void writeFileInPlace(const fs::path& path, const std::function<void(const fs::path&)>& write) {
  FileBatch batch;
  write(batch.add(path));
  batch.commit();
}

void writeBytesTo(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw Failure(path.string() + ": " + fill(_("cannot be written ({})"), {std::strerror(errno)}));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw Failure(path.string() + ": " + fill(_("cannot be written ({})"), {std::strerror(err)}));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    throw Failure(path.string() + ": " + fill(_("cannot be written ({})"), {std::strerror(err)}));
  }
  if (::close(fd) != 0) throw Failure(path.string() + ": " + fill(_("cannot be written ({})"), {std::strerror(errno)}));
}

void writeBytesInPlace(const fs::path& path, std::string_view bytes) {
  writeFileInPlace(path, [&](const fs::path& temp) { writeBytesTo(temp, bytes); });
}

FileBatch::~FileBatch() {
  for (const Entry& e : entries_)
    if (!e.tempPath.empty()) ::unlink(e.tempPath.c_str());
}

fs::path FileBatch::add(const fs::path& finalPath) {
  fs::path temp = makeTemporary(finalPath);
  entries_.push_back(Entry{finalPath, temp});
  return temp;
}

void FileBatch::commit() {
  for (Entry& e : entries_) {
    renameInPlace(e.tempPath, e.finalPath);
    e.tempPath.clear();
  }
}

fs::path findIgnoringCase(const fs::path& path) { return meridot::findIgnoringCase(path.string()); }

fs::path withExtension(const fs::path& path, const std::string& ext) {
  fs::path out = path;
  out.replace_extension(ext);
  return out;
}

// ---- text ----

namespace {

// Code points of Windows-1252 bytes 0x80 to 0x9F (0 where the byte is unused).
constexpr std::uint16_t windows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::string textToUtf8(std::string_view text, int& unmapped) {
  if (isValidUtf8(text)) return std::string(text);
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    long cp = b;
    if (b >= 0x80 && b < 0xA0) cp = windows1252High[b - 0x80];
    if (cp == 0) {
      out.push_back('?');
      ++unmapped;
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string shownName(std::string_view name) {
  std::string out;
  auto octal = [&](unsigned char b) {
    out += '\\';
    out += static_cast<char>('0' + (b >> 6));
    out += static_cast<char>('0' + ((b >> 3) & 7));
    out += static_cast<char>('0' + (b & 7));
  };
  for (std::size_t k = 0; k < name.size(); ++k) {
    const auto b = static_cast<unsigned char>(name[k]);
    const char* named = nullptr;
    switch (b) {
      case '\a': named = "\\a"; break;
      case '\b': named = "\\b"; break;
      case '\t': named = "\\t"; break;
      case '\n': named = "\\n"; break;
      case '\v': named = "\\v"; break;
      case '\f': named = "\\f"; break;
      case '\r': named = "\\r"; break;
      case '\\': named = "\\\\"; break;
      default: break;
    }
    if (named) {
      out += named;
    } else if (b < 0x20 || b == 0x7F) {
      octal(b);
    } else if (b == 0xC2 && k + 1 < name.size() && static_cast<unsigned char>(name[k + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[k + 1]) < 0xA0) {
      // A control character of the C1 set (CSI among them), two bytes in UTF-8.
      octal(b);
      octal(static_cast<unsigned char>(name[++k]));
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// ---- command line ----

CommandLine::CommandLine(const std::vector<std::string>& a) : args(a) {
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  optind = 0;  // glibc: start the scan afresh
  opterr = 0;  // the programs word their own messages
}

std::vector<std::string> CommandLine::operands() const {
  std::vector<std::string> out;
  for (int k = optind; k < argc(); ++k) out.emplace_back(argv[static_cast<std::size_t>(k)]);
  return out;
}

std::string CommandLine::badOption() const {
  if (optopt) return std::string("-") + static_cast<char>(optopt);
  return std::string(argv[static_cast<std::size_t>(optind - 1)]);
}

#ifndef MERIDOT_VERSION
#error "MERIDOT_VERSION is set by the build from the project's version"
#endif

int showVersion(std::ostream& out, const std::string& program) {
  out << program << " (MERIDOT) " << MERIDOT_VERSION << "\n";
  return exitOk;
}

void refuseOverwritingInput(const fs::path& output, const std::vector<fs::path>& inputs) {
  std::error_code ec;
  const fs::path resolvedOutput = fs::weakly_canonical(fs::absolute(output, ec), ec);
  for (const fs::path& input : inputs) {
    if (input.empty()) continue;
    std::error_code e1, e2;
    bool same = fs::equivalent(output, input, e1);
    if (!same && !resolvedOutput.empty()) {
      fs::path resolvedInput = fs::weakly_canonical(fs::absolute(input, e2), e2);
      same = !e2 && resolvedInput == resolvedOutput;
    }
    if (same)
      throw Failure(output == input
                      ? fill(_("{} is the file read: it is not written over; name another output"), {output.string()})
                      : fill(_("{} is the same file as {}, which is read: it is not written over; name another output"),
                             {output.string(), input.string()}));
  }
}

void releaseDrawingCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

int usageError(std::ostream& err, const std::string& program, const std::string& message) {
  err << program << ": " << message << "\n"
      << fill(_("Try '{} --help' for more information."), {program}) << "\n";
  return exitUsage;
}

}  // namespace meridot::companion
