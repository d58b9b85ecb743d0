// MERIDOT: the banner, the menu, and the start of the chosen tool.
#include <string>

#include "common/console.h"
#include "common/runtime.h"
#include "common/startup.h"

using namespace meridot;

namespace {

// The art is written with stand-ins that read well in the source:
// '#' full block, '^' upper half block, '_' lower half block, '-' light horizontal line.
const char* const bannerArt[6] = {
    " ##_ _## ####### ######_  #####  ######_ _#####_ #######   ",
    " ##^#^## ##      ##   ##   ###   ##   ## ##   ##   ###     ",
    " ## ^ ## #####   ######^   ###   ##   ## ##   ##   ###     ",
    " ##   ## ##      ##  ^#_   ###   ##   ## ##   ##   ###     ",
    " ^^   ^^ ^^^^^^^ ^^    ^  ^^^^^  ^^^^^^   ^^^^^    ^^^  (c)",
    "  --   -- ------- --    -  -----  ------   -----    ---    ",
};

std::string artRow(const char* stand) {
  std::string row;
  for (const char* p = stand; *p; ++p) {
    switch (*p) {
      case '#': row.push_back('\xDB'); break;
      case '^': row.push_back('\xDF'); break;
      case '_': row.push_back('\xDC'); break;
      case '-': row.push_back('\xC4'); break;
      default: row.push_back(*p);
    }
  }
  return row;
}

// The cast turns n into a size, so n must not be negative; zero gives an empty string.
std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Box-drawing characters of code page 437.
constexpr char hLine = '\xC4', vLine = '\xB3', tl = '\xDA', tr = '\xBF', bl = '\xC0', br = '\xD9';
constexpr char dh = '\xCD', dv = '\xBA', dtl = '\xC9', dtr = '\xBB', dbl = '\xC8', dbr = '\xBC';
constexpr char dteeRight = '\xCC', dteeLeft = '\xB9';  // double-line tees

// Every row comes to 69 characters: 59 of art, 2 of inner frame, 3 blanks on each side and 2 of
// outer frame. Each expression starts from a std::string so that + appends; two plain chars would
// be added as integers.
void drawBanner(Screen& s) {
  std::string rows[10];
  rows[0] = std::string(1, tl) + repeat(hLine, 67) + tr;
  rows[1] = std::string(1, vLine) + "   " + dtl + repeat(dh, 59) + dtr + "   " + vLine;
  for (int i = 0; i < 6; ++i)
    rows[2 + i] = std::string(1, vLine) + "   " + dv + artRow(bannerArt[i]) + dv + "   " + vLine;
  rows[8] = std::string(1, vLine) + "   " + dbl + repeat(dh, 59) + dbr + "   " + vLine;
  // The version text is part of the border: 27 + 12 + 28 = 67, so a change in its length must be
  // taken from the lines beside it.
  rows[9] = std::string(1, bl) + repeat(hLine, 27) + "Version 0.10" + repeat(hLine, 28) + br;
  for (int i = 0; i < 10; ++i) {
    s.locate(2 + i, 6);
    s.printText(rows[i]);
    s.endLine();
  }
}

void drawMenu(Screen& s) {
  // Nothing here pads the caption: it must be 30 characters, which with a blank on each side fill
  // the 32 of the frame.
  auto entry = [&](const char* number, const char* caption) {
    return std::string(1, dv) + " " + number + " " + dteeRight + dh + dh + dteeLeft + " " + caption +
           " " + dv;
  };
  const std::string rows[10] = {
      std::string(1, dtl) + repeat(dh, 3) + dtr + "  " + dtl + repeat(dh, 32) + dtr,
      entry("1", "Saisir un tableau             "),
      entry("2", "Lire un tableau *.MAT         "),
      entry("3", "Calcul Analyse Correspondance "),
      entry("4", "Corriger un tableau *.MAT     "),
      entry("5", "Ajouter Lignes ou Colonnes    "),
      entry("6", "Pour le graph utiliser        "),
      entry(" ", "         GRAPH.BAS en GWBASIC."),
      entry("7", "Sortie du programme           "),
      std::string(1, dbl) + repeat(dh, 3) + dbr + "  " + dbl + repeat(dh, 32) + dbr,
  };
  for (int i = 0; i < 10; ++i) {
    s.locate(13 + i, 1);
    s.printText(repeat(' ', 17) + rows[i]);
    s.endLine();
  }
}

// In the order of menu entries 1 to 5, because menu uses the number less one as the index: choice
// 3 takes VOLTRIX2.EXE.
const char* const programFiles[5] = {"SAISIE.EXE", "SKIMBLE3.EXE", "VOLTRIX2.EXE", "BRISKEL1.EXE",
                                     "OGMEN2.EXE"};

void menu(Console& con) {
  Screen& s = con.screen;
  s.setColours(5, 1);
  s.clear();
  s.setColours(9, 0);
  drawBanner(s);
  s.setColours(15, 1);
  drawMenu(s);
  s.setColours(13, 1);
  s.locate(24, 1);
  s.printText(repeat(' ', 19) + "Pressez la touche de votre choix:  \xDB");
  s.setColours(1, 7);
  for (;;) {
    // Column 53 is the cell just after the colon, past 19 blanks and 33 characters of prompt.
    s.locate(24, 53);
    con.keyboard.ask("");
    float menuChoice = con.keyboard.readNumberItem();
    s.setColours(7, 0);
    for (int entry = 1; entry <= 5; ++entry)
      if (menuChoice == static_cast<float>(entry)) chainTo(con, programFiles[entry - 1]);
    if (menuChoice == 6.0f || menuChoice == 7.0f) break;
    // Only a number above 7 is asked for again; one that matches no entry, such as 0 or 2.5, ends
    // the menu as 6 and 7 do.
    if (!(menuChoice > 7.0f)) break;
  }
  s.clear();
}

}  // namespace

int main() {
  ensureStandardDescriptors();
  return runProgram(menu);
}
