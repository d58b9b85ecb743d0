#include "ca/text_blocks.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "ca/core/parallel.h"
#include "companion/numberform.h"
#include "companion/output.h"

namespace meridot::ca {

namespace {

// Below this many items a list is made in one piece: the threads would cost
// more than they save.
constexpr std::ptrdiff_t itemsWorthThreads = 4096;
// Blocks of at least this many items, a few for each thread so that a slow one
// does not hold up the rest.
constexpr std::ptrdiff_t leastBlock = 1024;
constexpr int blocksEachThread = 4;

}  // namespace

Text& Text::operator+=(std::string_view s) {
  if (lastIsBlock_) pieces_.emplace_back();
  lastIsBlock_ = false;
  pieces_.back() += s;
  return *this;
}

Text& Text::operator+=(char c) { return *this += std::string_view(&c, 1); }

void Text::appendInBlocks(std::ptrdiff_t items, int threads,
                          const std::function<void(std::ptrdiff_t, std::ptrdiff_t, std::string&)>& write) {
  const int workers = static_cast<int>(std::min<std::ptrdiff_t>(threadsFor(threads), items / leastBlock));
  if (items < itemsWorthThreads || workers <= 1) {
    *this += "";
    write(0, items, pieces_.back());
    return;
  }
  const int blocks = static_cast<int>(std::min<std::ptrdiff_t>(items / leastBlock, std::ptrdiff_t{workers} * blocksEachThread));
  const std::size_t first = pieces_.size();
  pieces_.resize(first + static_cast<std::size_t>(blocks));
  WorkerPool pool(workers);
  pool.run(blocks, [&](int b) {
    // The room of the block set aside from its first items, so that it is not
    // copied again and again as it grows.
    const std::ptrdiff_t from = items * b / blocks, to = items * (b + 1) / blocks, sample = std::min(to - from, leastBlock / 8);
    std::string& text = pieces_[first + static_cast<std::size_t>(b)];
    write(from, from + sample, text);
    text.reserve(text.size() * static_cast<std::size_t>(to - from) / static_cast<std::size_t>(sample) * 9 / 8);
    write(from + sample, to, text);
  });
  lastIsBlock_ = true;
}

std::size_t Text::size() const {
  std::size_t n = 0;
  for (const std::string& p : pieces_) n += p.size();
  return n;
}

std::string Text::joined() const {
  std::string s;
  s.reserve(size());
  for (const std::string& p : pieces_) s += p;
  return s;
}

void Text::insertBefore(std::string_view before, std::string_view s) {
  std::string& last = pieces_.back();
  last.insert(last.rfind(before), s);
}

void write(companion::Output& output, const Text& text) {
  for (const std::string& p : text.pieces()) output.write(p);
}

void BackgroundWrites::write(companion::Output& output, Text text) {
  if (!output.isOwnFile()) return ca::write(output, text);
  texts_.push_back(std::move(text));
  start(output, texts_.back(), &texts_.back());
}

void BackgroundWrites::writeKept(companion::Output& output, const Text& text) {
  if (!output.isOwnFile()) return ca::write(output, text);
  start(output, text, nullptr);
}

void BackgroundWrites::start(companion::Output& output, const Text& text, Text* dropped) {
  const auto writeAll = [&output, &text, dropped] {
    for (const std::string& p : text.pieces())
      if (!output.tryWrite(p)) break;
    // On its way to the disk while the other outputs are made, and its text
    // given back at once rather than held until the end of the batch.
    output.startFlushing();
    if (dropped) *dropped = Text();
  };
  try {
    threads_.emplace_back(writeAll);
  } catch (const std::system_error&) {
    // No thread to be had: written here.
    writeAll();
  }
}

void BackgroundWrites::wait() {
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  texts_.clear();
}

void appendNumber(std::string& out, double v, bool decimalComma) {
  char text[companion::shortestTextRoom];
  out.append(text, companion::writeShortestText(text, v, decimalComma));
}

void appendWhole(std::string& out, long long v) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}

}  // namespace meridot::ca
