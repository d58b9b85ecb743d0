#include "correct/briskel1.h"

#include <string>
#include <string_view>

#include "common/console.h"
#include "common/matrix.h"
#include "common/numbers.h"
#include "common/runtime.h"
#include "common/tablefile.h"

namespace meridot {

namespace {

// A row or column number typed by the user, as the index it picks: the nearest
// whole number, halves to even. False when it lies outside 0 to bound; numbers
// far outside are refused before the conversion, which could not hold them.
bool pick(float typed, int bound, int& index) {
  if (!(typed > -1.0f && typed < static_cast<float>(bound) + 1.0f)) return false;
  int whole = toWhole(typed);
  if (whole < 0 || whole > bound) return false;
  index = whole;
  return true;
}

void outOfRange(Screen& screen, std::string_view what, int bound) {
  screen.printText(std::string(what) + " hors du tableau : de 0 \x85 " + std::to_string(bound));
  screen.endLine();
}


// The table being corrected: its file, its values and the counts last read
// from the file.
struct Correction {
  std::string name;
  TableMatrix m;
  float rows = 0;
  float columns = 0;
};

// The C values of one row of the matrix on one line.
void showRow(Screen& screen, Correction& table, int row) {
  for (int j = 1; within(j, table.columns); ++j) screen.printNumber(table.m.at(row, j));
  screen.endLine();
}

// The table loaded; the matrix has at least as many rows as columns.
void loadTable(FileChannels& files, Correction& table) {
  files.open(1, table.name, 'I');
  TableCounts counts = readCounts(files, 1);
  table.rows = counts.rows;
  table.columns = counts.columns;
  table.m.allocate(matrixBound(table.columns < table.rows ? table.rows : table.columns),
                   matrixBound(table.columns));
  for (int i = 1; within(i, table.rows); ++i)
    for (int j = 1; within(j, table.columns); ++j) table.m.at(i, j) = files.readFileNumber(1);
  files.close(1);
}

void showCounts(Screen& screen, const Correction& table) {
  screen.endLine();
  screen.printText("Il y a ");
  screen.printNumber(table.rows);
  screen.printText("lignes et ");
  screen.printNumber(table.columns);
  screen.printText(" colonnes dans ce tableau");
  screen.endLine();
  screen.clear();
}

// The table as the file holds it, row by row, if the user wants it; the
// values read replace those of the matrix.
void offerListing(Console& con, Correction& table) {
  Screen& screen = con.screen;
  FileChannels& files = con.files;
  con.keyboard.ask("Voulez vous lire le tableau:O/N");
  std::string reply = con.keyboard.readTextItem();
  files.open(1, table.name, 'I');
  if (isNo(reply)) {
    files.close(1);
    return;
  }
  TableCounts counts = readCounts(files, 1);
  table.rows = counts.rows;
  table.columns = counts.columns;
  screen.endLine();
  for (int i = 1; within(i, table.rows); ++i) {
    for (int j = 1; within(j, table.columns); ++j) {
      float value = files.readFileNumber(1);
      // The file still holds the table loaded above; only a file changed in
      // between could announce more rows than the matrix has.
      if (i <= table.m.rowBound && j <= table.m.columnBound) table.m.at(i, j) = value;
      screen.printNumber(value);
    }
    screen.endLine();
  }
  files.close(1);
}

// The row R to show, asked until it lies in the matrix.
int askShownRow(Console& con, const Correction& table) {
  int shown = 0;
  for (;;) {
    con.keyboard.ask("Quelle ligne voulez vous voir?:");
    if (pick(con.keyboard.readNumberItem(), table.m.rowBound, shown)) return shown;
    outOfRange(con.screen, "Ligne", table.m.rowBound);
  }
}

struct CellIndex {
  int i = 0;
  int j = 0;
};

// The element to change, asked until both numbers lie in the matrix; row 0
// ends the correction and goes back to the menu.
CellIndex askCell(Console& con, const Correction& table) {
  Screen& screen = con.screen;
  Keyboard& keyboard = con.keyboard;
  CellIndex cell;
  for (;;) {
    keyboard.ask("Quel \x82l\x82ment voulez vous modifier :");
    float typedRow = keyboard.readNumberItem();
    float typedColumn = keyboard.readNumberItem();
    if (typedRow == 0.0f) chainTo(con, "MERIDOT.EXE");
    bool rowOk = pick(typedRow, table.m.rowBound, cell.i);
    bool columnOk = pick(typedColumn, table.m.columnBound, cell.j);
    if (!rowOk) outOfRange(screen, "Ligne", table.m.rowBound);
    if (!columnOk) outOfRange(screen, "Colonne", table.m.columnBound);
    if (rowOk && columnOk) {
      screen.printText("Ligne ");
      screen.printNumber(typedRow);
      screen.printText(" colonne ");
      screen.printNumber(typedColumn);
      return cell;
    }
  }
}

void changeValue(Console& con, Correction& table, CellIndex cell) {
  con.screen.printNumber(table.m.at(cell.i, cell.j));
  con.keyboard.ask("est \x85 modifier en..:", false);
  table.m.at(cell.i, cell.j) = con.keyboard.readNumberItem();
}

// The file rewritten whole: zoned header, then rows 1 to L, columns 1 to C.
// The output channel puts the new file in place only when it is complete.
void rewrite(FileChannels& files, Correction& table) {
  files.open(1, table.name, 'O');
  writeTable(files, 1, HeaderForm::zoned, table.rows, table.columns, table.m);
  files.close(1);
}

// The new file read back and shown, if the user wants it; the values read
// replace those of the matrix. The channel is left open.
void offerNewListing(Console& con, Correction& table) {
  Screen& screen = con.screen;
  FileChannels& files = con.files;
  con.keyboard.ask("Voulez vous voir le nouveau tableau:O/N");
  if (isNo(con.keyboard.readTextItem())) return;
  screen.printText("Nouveau tableau");
  screen.endLine();
  files.open(1, table.name, 'I');
  TableCounts counts = readCounts(files, 1);
  table.rows = counts.rows;
  table.columns = counts.columns;
  int counter = 1;
  for (;;) {
    screen.endLine();
    // Without columns a row reads nothing and the listing could not move
    // on; the file just written then holds only its header anyway.
    if (files.atEnd(1) || !within(1, table.columns)) break;
    for (int c = 1; within(c, table.columns); ++c) {
      float value = files.readFileNumber(1);
      if (counter <= table.m.rowBound && c <= table.m.columnBound) table.m.at(counter, c) = value;
      screen.printNumber(value);
    }
    ++counter;
  }
}

// One change: the row shown, the element changed, the file rewritten, the new
// row and, if asked, the new table. False once the user wants no other change.
bool correctOnce(Console& con, Correction& table) {
  int shown = askShownRow(con, table);
  showRow(con.screen, table, shown);
  changeValue(con, table, askCell(con, table));
  rewrite(con.files, table);
  con.screen.printText("Nouvelle ligne:");
  con.screen.endLine();
  showRow(con.screen, table, shown);
  offerNewListing(con, table);
  con.files.close(1);
  con.screen.endLine();
  con.keyboard.ask("Voulez vous corriger un autre \x82l\x82ment:O/N ");
  return isYes(con.keyboard.readTextItem());
}

}  // namespace

void briskel1(Console& con) {
  Correction table;
  // The table is held from here to the end, through every rewrite.
  table.name = askTableToChange(con, "   Nom du fichier \x85 modifier:");
  loadTable(con.files, table);
  showCounts(con.screen, table);
  offerListing(con, table);
  while (correctOnce(con, table)) {
  }
  chainTo(con, "MERIDOT.EXE");
}

}  // namespace meridot
