// Long texts (the lines of the points in the CSV files and the JSON document)
// made by several threads: each makes the text of a block of consecutive
// items, and the blocks follow each other in their order, so that the bytes
// are the same whatever the number of threads. The blocks stay pieces of the
// text, written one after the other, never copied into one string on the way.
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace meridot::companion {
class Output;
}

namespace meridot::ca {

class Text {
 public:
  // Appends to the text.
  Text& operator+=(std::string_view s);
  Text& operator+=(char c);
  // Appends the text of the items [0, items): write(first, last, text)
  // appends the text of the items [first, last) to `text`. threads: 0 is
  // every core; a short list is made by the calling thread alone.
  void appendInBlocks(std::ptrdiff_t items, int threads,
                      const std::function<void(std::ptrdiff_t first, std::ptrdiff_t last, std::string& text)>& write);
  std::size_t size() const;
  // The whole text in one string.
  std::string joined() const;
  const std::vector<std::string>& pieces() const { return pieces_; }
  // Inserts `s` before the last `before` of the text (which is in its last piece).
  void insertBefore(std::string_view before, std::string_view s);

 private:
  std::vector<std::string> pieces_;
  bool lastIsBlock_ = true;  // the next text starts a piece of its own
};

// Writes the pieces of the text, in order.
void write(companion::Output& output, const Text& text);

// Texts written each by a thread of its own while the program goes on making
// the next: into a new file of its own only (standard output and streams are
// written at once, in their order). A failure to write is kept by the output
// and reported by the commit of the batch, which comes after wait(); the
// writes end before the batch is dropped when this is destroyed before it.
class BackgroundWrites {
 public:
  BackgroundWrites() = default;
  BackgroundWrites(const BackgroundWrites&) = delete;
  BackgroundWrites& operator=(const BackgroundWrites&) = delete;
  ~BackgroundWrites() { wait(); }
  void write(companion::Output& output, Text text);
  // Of a text that stays as it is, where it is, until wait().
  void writeKept(companion::Output& output, const Text& text);
  // Returns once every text is written.
  void wait();

 private:
  // Writes the text on a thread; `dropped`, the text given to keep, is
  // emptied once written.
  void start(companion::Output& output, const Text& text, Text* dropped);
  std::deque<Text> texts_;  // the texts given to keep: a deque, which never moves them
  std::vector<std::thread> threads_;
};

// Appends a number to a text: the shortest text that reads back as the same
// double ("nan", "inf" for those), its point a comma when decimalComma; a
// whole number of an index or a count.
void appendNumber(std::string& out, double v, bool decimalComma = false);
void appendWhole(std::string& out, long long v);

}  // namespace meridot::ca
