/*
 * Opens a file or standard input and gives its text in blocks of whole lines, unpacking gzip and
 * zstd on the way. openTextSource looks at the first four bytes and picks the source: a mapping
 * for a plain regular file, a stream for the rest. TextSource::next numbers the blocks that
 * nextLines gives; in a stream, nextLines fills a buffer from produce, which draws on ByteInput
 * directly or through a decompressor. A block is a view into the source's own memory, so for a
 * stream it must be used before the next one is asked for.
 */
#include "ca/source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;

namespace {

// Compressed bytes read at a time.
constexpr std::size_t inputBytes = std::size_t{1} << 20;

// The pattern ("{}: ... {}") filled with the file's name and the system's
// words for errno.
std::string systemFault(const char* pattern, const std::string& name) {
  // errno is read here, so this must be called right after the system call that failed, before
  // another can change it.
  return companion::fill(pattern, {name, std::strerror(errno)});
}

// The bytes of a file descriptor, those read already to tell the format
// given first.
class ByteInput {
 public:
  // owned is false for standard input, which is then left open by the destructor.
  ByteInput(int fd, bool owned, std::string name) : fd_(fd), owned_(owned), name_(std::move(name)) {}
  ByteInput(const ByteInput&) = delete;
  ByteInput& operator=(const ByteInput&) = delete;
  ~ByteInput() {
    if (owned_) ::close(fd_);
  }
  // Up to n bytes; 0 at the end of the file.
  std::size_t read(char* to, std::size_t n) {
    // May give fewer than n bytes although more follow: after first(4), the first read returns at
    // most those four. Callers must go on until they get 0.
    if (at_ < first_.size()) {
      const std::size_t k = std::min(n, first_.size() - at_);
      std::memcpy(to, first_.data() + at_, k);
      at_ += k;
      return k;
    }
    return readFile(to, n);
  }
  // The first bytes of the file (up to n, fewer for a shorter file), which
  // read() then gives again.
  std::string_view first(std::size_t n) {
    first_.resize(n);
    std::size_t got = 0;
    // A pipe may hand over fewer bytes than asked for, so one read is not enough to tell the
    // format.
    while (got < n) {
      const std::size_t k = readFile(first_.data() + got, n - got);
      if (k == 0) break;
      got += k;
    }
    // Without this cut a short file would have read() give back the filler bytes of the resize as
    // text.
    first_.resize(got);
    return first_;
  }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  std::size_t readFile(char* to, std::size_t n) {
    for (;;) {
      const ssize_t k = ::read(fd_, to, n);
      if (k >= 0) return static_cast<std::size_t>(k);
      // A read interrupted by a signal is tried again; other errors end the reading.
      if (errno != EINTR) throw companion::Failure(systemFault(_("{}: cannot be read: {}"), name_));
    }
  }

  int fd_;
  bool owned_;
  std::string name_;
  std::string first_;
  std::size_t at_ = 0;
};

// A plain regular file, mapped: one block.
class MappedSource : public TextSource {
 public:
  // The descriptor closes when input is destroyed after construction; the mapping remains valid
  // without it. The bytes already read by first() are no loss, as the mapping starts at offset 0.
  MappedSource(std::unique_ptr<ByteInput> input, std::size_t size)
      : TextSource(input->name(), Compression::None), size_(size) {
    // mmap refuses a length of 0, so an empty file has no mapping and nextLines reports the end at
    // once.
    if (size_ == 0) return;
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, input->fd(), 0);
    if (p == MAP_FAILED) throw companion::Failure(systemFault(_("{}: cannot be read: {}"), name()));
    ::madvise(p, size_, MADV_SEQUENTIAL);
    data_ = static_cast<const char*>(p);
  }
  ~MappedSource() override {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }

 protected:
  std::string_view nextLines() override {
    if (given_ || !data_) return {};
    // The whole mapping is given once; the next call returns an empty view, which means the end.
    given_ = true;
    return {data_, size_};
  }

 private:
  const char* data_ = nullptr;
  std::size_t size_;
  bool given_ = false;
};

// Text that comes in pieces of any length (a pipe, a decompressor), cut into
// blocks of whole lines.
class StreamSource : public TextSource {
 public:
  // A block of at least one byte is needed: from 0, the doubling in nextLines would stay at 0 and
  // never end.
  StreamSource(std::unique_ptr<ByteInput> input, Compression compression, std::size_t blockBytes)
      : TextSource(input->name(), compression), input_(std::move(input)), block_(std::max<std::size_t>(blockBytes, 1)) {}

 protected:
  // Up to `room` bytes of text; 0 only at its end.
  virtual std::size_t produce(char* to, std::size_t room) = 0;
  ByteInput& input() { return *input_; }

  // Gives the text up to the last line end in the buffer and keeps the rest for the next call.
  // With blocks of 8 bytes, "ab\ncd\nefgh\n" fills the buffer with "ab\ncd\nef"; the first 6 bytes
  // are given, and the next call moves "ef" to the front and reads on behind it.
  std::string_view nextLines() override {
    if (given_ > 0) {
      // This overwrites the block given last, so the move waits until the caller asks for more.
      std::memmove(buffer_.data(), buffer_.data() + given_, filled_ - given_);
      filled_ -= given_;
      given_ = 0;
    }
    std::size_t want = block_;
    for (;;) {
      if (buffer_.size() < want) buffer_.resize(want);
      while (!end_ && filled_ < want) {
        const std::size_t k = produce(buffer_.data() + filled_, want - filled_);
        if (k == 0) end_ = true;
        filled_ += k;
      }
      if (end_) {
        // At the end the remainder goes out even without a line end. It is marked as given, so the
        // next call finds nothing left and returns an empty view.
        given_ = filled_;
        return {buffer_.data(), filled_};
      }
      if (const void* nl = ::memrchr(buffer_.data(), '\n', filled_)) {
        given_ = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data()) + 1;
        return {buffer_.data(), given_};
      }
      // The bytes read so far stay in place and only the missing ones are added. The next call
      // starts from block_ again, though the buffer keeps its size.
      want *= 2;  // a line longer than a block
    }
  }

 private:
  std::unique_ptr<ByteInput> input_;
  std::size_t block_;
  std::vector<char> buffer_;
  std::size_t filled_ = 0, given_ = 0;
  bool end_ = false;
};

class PlainStream : public StreamSource {
 public:
  PlainStream(std::unique_ptr<ByteInput> input, std::size_t blockBytes)
      : StreamSource(std::move(input), Compression::None, blockBytes) {}

 protected:
  std::size_t produce(char* to, std::size_t room) override { return input().read(to, room); }
};

// Compressed bytes read a piece at a time, for the decompressors.
class CompressedInput {
 public:
  // Holds a reference, so the ByteInput must outlive this object; the StreamSource base owns it
  // and is destroyed after the derived class's members.
  explicit CompressedInput(ByteInput& input) : input_(input), bytes_(inputBytes) {}
  // True when more bytes were read in place of those taken; false at the end of the file.
  bool refill() {
    // Once the end is seen the file is not read again. Before that, a refill overwrites the
    // buffer, so the decompressor must have taken all of it.
    if (end_) return false;
    size_ = input_.read(bytes_.data(), bytes_.size());
    if (size_ == 0) end_ = true;
    return size_ > 0;
  }
  unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes_.data()); }
  std::size_t size() const { return size_; }
  bool ended() const { return end_; }

 private:
  ByteInput& input_;
  std::vector<char> bytes_;
  std::size_t size_ = 0;
  bool end_ = false;
};

std::string truncatedText(const std::string& name, const char* format) {
  return companion::fill(_("{}: the {} data stops before its end: the file is truncated; nothing was read from it"),
                         {name, format});
}

std::string corruptText(const std::string& name, const char* format, const std::string& why) {
  return companion::fill(_("{}: the {} data is damaged ({}); nothing was read from it"), {name, format, why});
}

std::string trailingText(const std::string& name, const char* format) {
  return companion::fill(
      _("{}: bytes after the end of the {} data that are no compressed data: the file is damaged; nothing was read from it"),
      {name, format});
}

// gzip, one member after another (as `cat a.gz b.gz` or bgzip make them).
class GzipSource : public StreamSource {
 public:
  // The parameter has been moved into the base by the time in_ is set up, and it hides the method
  // of the same name; this-> reaches the ByteInput the base now owns.
  GzipSource(std::unique_ptr<ByteInput> input, std::size_t blockBytes)
      : StreamSource(std::move(input), Compression::Gzip, blockBytes), in_(this->input()) {
    // Adding 16 makes zlib expect a gzip header and trailer; MAX_WBITS allows the largest window.
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~GzipSource() override { inflateEnd(&z_); }

 protected:
  std::size_t produce(char* to, std::size_t room) override {
    for (;;) {
      if (z_.avail_in == 0 && in_.refill()) {
        z_.next_in = in_.data();
        z_.avail_in = static_cast<uInt>(in_.size());
      }
      // Input that ends between members is a normal end; inside one it is a truncated file.
      if (z_.avail_in == 0 && in_.ended()) {
        if (memberOpen_) throw companion::Failure(truncatedText(name(), "gzip"));
        return 0;
      }
      // A member counts as open only once there are bytes for it, so a file that stops right after
      // a member ends normally.
      if (!memberOpen_) {
        memberOpen_ = true;
        memberOutput_ = false;
      }
      z_.next_out = reinterpret_cast<Bytef*>(to);
      // zlib counts in uInt, which may be narrower than size_t. A larger room is filled over
      // several calls, as nextLines keeps asking.
      z_.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1u << 30));
      const uInt before = z_.avail_out;
      const int r = inflate(&z_, Z_NO_FLUSH);
      const std::size_t made = before - z_.avail_out;
      if (made > 0) memberOutput_ = true;
      if (r == Z_STREAM_END) {
        memberOpen_ = false;
        ++members_;
        // Readies zlib for a following member; the input not yet taken stays in next_in and
        // avail_in.
        inflateReset(&z_);
      } else if (r == Z_MEM_ERROR) {
        throw std::bad_alloc();
      } else if (r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_STREAM_ERROR) {
        // A failure after a complete member and before any output of the next one is reported as
        // stray bytes after the gzip data, not as damage within it.
        if (members_ > 0 && !memberOutput_) throw companion::Failure(trailingText(name(), "gzip"));
        throw companion::Failure(corruptText(name(), "gzip", z_.msg ? z_.msg : _("not gzip data")));
      }
      // Returning 0 would mean the end of the text, so a step that only took in a header or closed
      // an empty member goes round again.
      if (made > 0) return made;
    }
  }

 private:
  CompressedInput in_;
  z_stream z_{};
  bool memberOpen_ = false, memberOutput_ = false;
  long members_ = 0;
};

// zstd, one frame after another (skippable frames skipped).
class ZstdSource : public StreamSource {
 public:
  ZstdSource(std::unique_ptr<ByteInput> input, std::size_t blockBytes)
      : StreamSource(std::move(input), Compression::Zstd, blockBytes), in_(this->input()), z_(ZSTD_createDStream()) {
    if (!z_) throw std::bad_alloc();
  }
  ~ZstdSource() override { ZSTD_freeDStream(z_); }

 protected:
  std::size_t produce(char* to, std::size_t room) override {
    for (;;) {
      if (buffer_.pos == buffer_.size && in_.refill()) buffer_ = {in_.data(), in_.size(), 0};
      // Only a finished frame allows this early end. With a frame open the decoder is still called
      // without input, as it may hold output it had no room for.
      if (buffer_.pos == buffer_.size && in_.ended() && !frameOpen_) return 0;
      ZSTD_outBuffer out{to, room, 0};
      const std::size_t r = ZSTD_decompressStream(z_, &out, &buffer_);
      if (ZSTD_isError(r)) {
        if (ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation) throw std::bad_alloc();
        if (frames_ > 0 && !frameOpen_ && ZSTD_getErrorCode(r) == ZSTD_error_prefix_unknown)
          throw companion::Failure(trailingText(name(), "zstd"));
        throw companion::Failure(corruptText(name(), "zstd", ZSTD_getErrorName(r)));
      }
      // A result of 0 means that a frame is complete and its output fully handed over; another
      // value means that more is expected.
      if (r == 0 && frameOpen_) ++frames_;
      frameOpen_ = r != 0;
      if (out.pos > 0) return out.pos;
      // No output and no input left: an open frame can no longer be completed.
      if (buffer_.pos == buffer_.size && in_.ended()) {
        if (frameOpen_) throw companion::Failure(truncatedText(name(), "zstd"));
        return 0;
      }
    }
  }

 private:
  CompressedInput in_;
  ZSTD_DStream* z_;
  ZSTD_inBuffer buffer_{nullptr, 0, 0};
  bool frameOpen_ = true;  // until the first frame ends
  long frames_ = 0;
};

}  // namespace

Compression compressionOf(std::string_view b) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(b[k]); };
  if (b.size() >= 2 && byte(0) == 0x1F && byte(1) == 0x8B) return Compression::Gzip;
  if (b.size() >= 4) {
    // The bytes are put together lowest first: 28 B5 2F FD gives 0xFD2FB528. The mask drops the
    // last four bits, so 0x184D2A50 to 0x184D2A5F, the skippable frames, match too. The cast keeps
    // the shift by 24 out of the sign bit of an int.
    const std::uint32_t magic = byte(0) | byte(1) << 8 | byte(2) << 16 | static_cast<std::uint32_t>(byte(3)) << 24;
    if (magic == 0xFD2FB528u || (magic & 0xFFFFFFF0u) == 0x184D2A50u) return Compression::Zstd;
  }
  return Compression::None;
}

std::optional<TextBlock> TextSource::next() {
  std::string_view text;
  if (peeked_) {
    text = *peeked_;
    peeked_.reset();
  } else {
    text = nextLines();
  }
  if (text.empty()) return std::nullopt;
  TextBlock block{text, nextLine_};
  nextLine_ += static_cast<long>(std::count(text.begin(), text.end(), '\n'));
  return block;
}

// Repeated calls return the same view until next() takes it. An empty view is held as well, so the
// end of the text is also remembered.
std::string_view TextSource::peek() {
  if (!peeked_) peeked_ = nextLines();
  return *peeked_;
}

std::unique_ptr<TextSource> openTextSource(const fs::path& path, std::size_t blockBytes) {
  std::unique_ptr<ByteInput> input;
  if (isStandardInput(path)) {
    input = std::make_unique<ByteInput>(0, false, "standard input");
  } else {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw companion::Failure(systemFault(_("{}: cannot be opened: {}"), path.string()));
    input = std::make_unique<ByteInput>(fd, true, path.string());
  }
  struct stat st {};
  if (::fstat(input->fd(), &st) != 0) throw companion::Failure(systemFault(_("{}: cannot be read: {}"), input->name()));
  // Checked before the first bytes are read, since reading a folder would fail with a less helpful
  // system message.
  if (S_ISDIR(st.st_mode)) throw companion::Failure(companion::fill(_("{}: a folder, not a table file"), {input->name()}));
  const Compression compression = compressionOf(input->first(4));
  switch (compression) {
    case Compression::Gzip: return std::make_unique<GzipSource>(std::move(input), blockBytes);
    case Compression::Zstd: return std::make_unique<ZstdSource>(std::move(input), blockBytes);
    case Compression::None: break;
  }
  // Standard input is streamed even when it is a regular file: it may already stand past the
  // start, while a mapping would begin at offset 0.
  if (S_ISREG(st.st_mode) && !isStandardInput(path))
    return std::make_unique<MappedSource>(std::move(input), static_cast<std::size_t>(st.st_size));
  return std::make_unique<PlainStream>(std::move(input), blockBytes);
}

// Copies each block before asking for the next, which may overwrite it. Blocks already taken from
// the source are not included.
std::string wholeText(TextSource& source) {
  std::string text;
  while (std::optional<TextBlock> block = source.next()) text.append(block->text);
  return text;
}

}  // namespace meridot::ca
