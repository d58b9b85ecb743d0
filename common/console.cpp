/*
 * Lays printed items out on a screen grid or a printer line, and reads typed replies. PrintTarget
 * decides on spaces and new lines, and hands the bytes to the emit of Screen or Printer.
 * Keyboard::ask echoes keys on the Screen and collects them in a reply, which the two item readers
 * then consume from left to right through a shared position, so ask must come first.
 */
#include "common/console.h"

#include <algorithm>

#include "common/errors.h"
#include "common/numbers.h"

namespace meridot {

// ---- print lists ----

void PrintTarget::printText(std::string_view text) {
  beforeItem();
  // Fit rule: a text that would not end at or before the last column starts a new line.
  if (column() + static_cast<int>(text.size()) - 1 > width()) lineEnd();
  // With width 80 and column 78, three characters end in column 80 and stay, while four start a
  // new line. A text longer than a whole line is still sent and wraps in emit.
  emit(text);
}

void PrintTarget::printNumber(float value) { printText(numberText(value)); }

void PrintTarget::printZone() {
  // Zones start at columns 1, 15, 29 and so on. From column 5 this gives 10 spaces; from column 15
  // a full 14.
  int n = 14 - ((column() - 1) % 14);
  int next = column() + n;
  // The next zone must end before the last column: with width 80, a zone at 57 ends at 70 and is
  // used, one at 71 starts a new line instead.
  if (next + 13 >= width()) {
    lineEnd();
  } else {
    emit(std::string(static_cast<std::size_t>(n), ' '));
  }
}

void PrintTarget::tab(int n) {
  int w = width();
  // Wraps by the width: with width 80, 90 becomes column 10. Values outside 1 to 256 give column
  // 1.
  int t = (n >= 1 && n <= 256) ? ((n - 1) % w) + 1 : 1;
  if (column() > t) lineEnd();
  if (column() < t) emit(std::string(static_cast<std::size_t>(t - column()), ' '));
}

// ---- screen ----

void Screen::clear() {
  for (Cell& c : grid.cells) c = Cell{' ', attr};
  row = 1;
  col = 1;
}

void Screen::setColours(int f, int b, std::source_location where) {
  if (f < 0 || f > 31 || b < 0 || b > 15) raiseError(errInvalid, where);
  // Foregrounds 16 to 31 are 0 to 15 with makeAttr's third argument set; backgrounds 8 to 15 fall
  // back to 0 to 7.
  attr = makeAttr(f & 15, b & 7, f >= 16);
}

void Screen::locate(std::optional<int> r, std::optional<int> c, std::source_location where) {
  // Both are checked before either is stored, so a refused call leaves the cursor alone.
  if ((r && (*r < 1 || *r > screenRows)) || (c && (*c < 1 || *c > screenCols)))
    raiseError(errInvalid, where);
  if (r) row = *r;
  if (c) col = *c;
}

void Screen::nextRow() {
  // From row 25 the text also scrolls and continues on row 24.
  if (row < 24) {
    ++row;
    return;
  }
  // Rows 1 to 24 scroll; row 25 stays as it is.
  for (int r = 1; r < 24; ++r)
    for (int c = 1; c <= screenCols; ++c) grid.at(r, c) = grid.at(r + 1, c);
  for (int c = 1; c <= screenCols; ++c) grid.at(24, c) = Cell{' ', attr};
  row = 24;
}

void Screen::putChar(uint8_t ch) {
  grid.at(row, col) = Cell{ch, attr};
  // The cursor wraps at once, so filling the last column of row 24 already scrolls.
  if (++col > screenCols) {
    col = 1;
    nextRow();
  }
}

// Erases nothing, and stays put at the top left corner.
void Screen::stepBack() {
  if (col > 1) {
    --col;
  } else if (row > 1) {
    --row;
    col = screenCols;
  }
}

void Screen::emit(std::string_view bytes) {
  for (char c : bytes) putChar(static_cast<uint8_t>(c));
}

void Screen::beforeItem() {
  if (breakWatch && breakWatch->pressed()) throw NormalEnd{};
}

std::string Screen::rowText(int r) const {
  std::string s;
  for (int c = 1; c <= screenCols; ++c) s.push_back(static_cast<char>(grid.at(r, c).ch));
  return s;
}

// ---- printer ----

void Printer::emit(std::string_view bytes) {
  // Every byte counts one column; reaching the width ends the line at once.
  std::string out;
  for (char c : bytes) {
    out.push_back(c);
    if (++counter >= lineWidth) {
      out += "\r\n";
      counter = 0;
    }
  }
  if (device) device->send(out);
}

void Printer::lineEnd() {
  if (device) device->send("\r\n");
  counter = 0;
}

void Printer::beforeItem() {
  if (breakWatch && breakWatch->pressed()) throw NormalEnd{};
}

// ---- keyboard ----

Key Keyboard::nextKey() {
  // A key that keyWaiting took comes first, or it would be lost.
  if (keptKey) {
    Key k = *keptKey;
    keptKey.reset();
    return k;
  }
  keys->show(*screen);
  return *keys->readKey(true);
}

void Keyboard::ask(std::string_view prompt, bool questionMark, bool lineEnd) {
  screen->printRaw(prompt);
  if (questionMark) screen->printRaw("? ");
  replyLine.clear();
  replyPos = 0;
  // Needs a non-empty reply, since it removes the last character before blanking its cell.
  auto erase = [&] {
    replyLine.pop_back();
    screen->stepBack();
    screen->putChar(' ');
    screen->stepBack();
  };
  for (;;) {
    Key k = nextKey();
    if (k.kind == KeyKind::Enter) break;
    if (k.kind == KeyKind::Char) {
      // Beyond 255 characters, keys are neither stored nor echoed.
      if (replyLine.size() < 255) {
        replyLine.push_back(static_cast<char>(k.ch));
        screen->putChar(k.ch);
      }
    } else if (k.kind == KeyKind::Backspace || k.kind == KeyKind::Left) {
      if (!replyLine.empty()) erase();
    } else if (k.kind == KeyKind::Escape) {
      while (!replyLine.empty()) erase();
    }
  }
  if (lineEnd) screen->endLine();
}

namespace {
bool isItemBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
}  // namespace

float Keyboard::readNumberItem(std::source_location where) {
  const std::string& s = replyLine;
  std::size_t& p = replyPos;
  while (p < s.size() && isItemBlank(s[p])) ++p;
  NumberRead r = readNumber(s, p);
  p = r.end;
  while (p < s.size() && isItemBlank(s[p])) ++p;
  // One comma at most is consumed: after "3,,4" yields 3, the next item starts at the second
  // comma.
  if (p < s.size() && s[p] == ',') {
    ++p;
    while (p < s.size() && isItemBlank(s[p])) ++p;
  }
  return store(r.value, where);
}

std::string Keyboard::readTextItem() {
  const std::string& s = replyLine;
  std::size_t& p = replyPos;
  while (p < s.size() && isItemBlank(s[p])) ++p;
  std::string value;
  // Quotes protect commas: "a,b" in quotes is one item. Without a closing quote, the rest of the
  // line is taken.
  if (p < s.size() && s[p] == '"') {
    ++p;
    std::size_t close = s.find('"', p);
    if (close == std::string::npos) close = s.size();
    value = s.substr(p, close - p);
    // Limited to the size, because a missing quote would put the position past the end.
    p = std::min(close + 1, s.size());
    while (p < s.size() && s[p] == ' ') ++p;
  } else {
    std::size_t comma = s.find(',', p);
    if (comma == std::string::npos) comma = s.size();
    value = s.substr(p, comma - p);
    p = comma;
  }
  if (p < s.size() && s[p] == ',') ++p;
  return value;
}

bool Keyboard::keyWaiting() {
  if (keptKey) return true;
  keys->show(*screen);
  // Kept for nextKey, so asking does not use the key up.
  keptKey = keys->readKey(false);
  return keptKey.has_value();
}

void Keyboard::waitKey() { nextKey(); }

}  // namespace meridot
