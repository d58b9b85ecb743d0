#include "correct/briskel1.h"

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/arith.h"
#include "common/console.h"
#include "common/matrix.h"
#include "common/errors.h"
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


// The C values of one row of the matrix on one line.
void showRow(Screen& screen, TableMatrix& m, int row, float columns) {
  for (int j = 1; within(j, columns); ++j) screen.printNumber(m.at(row, j));
  screen.endLine();
}

// The file rewritten whole: zoned header, then rows 1 to L, columns 1 to C.
// The output channel puts the new file in place only when it is complete.
void rewrite(FileChannels& files, const std::string& name, TableMatrix& m, float rows,
             float columns) {
  files.open(1, name, 'O');
  writeTable(files, 1, HeaderForm::zoned, rows, columns, m);
  files.close(1);
}

}  // namespace

void briskel1() {
  Console& con = console();
  Screen& screen = con.screen;
  Keyboard& keyboard = con.keyboard;
  FileChannels& files = con.files;

  screen.clear();
  keyboard.ask("   Nom du fichier \x85 modifier:");
  std::string name = keyboard.readTextItem() + ".MAT";
  // The table is held from here to the end, through every rewrite.
  if (!files.holdForChange(name)) refuseInUse(tableInUse(name));

  files.open(1, name, 'I');
  auto [rows, columns] = readCounts(files, 1);
  TableMatrix m;
  m.allocate(matrixBound(columns < rows ? rows : columns), matrixBound(columns));
  for (int i = 1; within(i, rows); ++i)
    for (int j = 1; within(j, columns); ++j) m.at(i, j) = files.readFileNumber(1);
  files.close(1);

  screen.endLine();
  screen.printText("Il y a ");
  screen.printNumber(rows);
  screen.printText("lignes et ");
  screen.printNumber(columns);
  screen.printText(" colonnes dans ce tableau");
  screen.endLine();
  screen.clear();

  keyboard.ask("Voulez vous lire le tableau:O/N");
  std::string reply = keyboard.readTextItem();
  files.open(1, name, 'I');
  if (isNo(reply)) {
    files.close(1);
  } else {
    TableCounts read = readCounts(files, 1);
    rows = read.rows;
    columns = read.columns;
    screen.endLine();
    for (int i = 1; within(i, rows); ++i) {
      for (int j = 1; within(j, columns); ++j) {
        float value = files.readFileNumber(1);
        // The file still holds the table loaded above; only a file changed in
        // between could announce more rows than the matrix has.
        if (i <= m.rowBound && j <= m.columnBound) m.at(i, j) = value;
        screen.printNumber(value);
      }
      screen.endLine();
    }
    files.close(1);
  }

  int shown = 0;  // the shown row R
  for (;;) {
    for (;;) {
      keyboard.ask("Quelle ligne voulez vous voir?:");
      if (pick(keyboard.readNumberItem(), m.rowBound, shown)) break;
      outOfRange(screen, "Ligne", m.rowBound);
    }
    showRow(screen, m, shown, columns);

    int i = 0, j = 0;
    for (;;) {
      keyboard.ask("Quel \x82l\x82ment voulez vous modifier :");
      float typedRow = keyboard.readNumberItem();
      float typedColumn = keyboard.readNumberItem();
      if (typedRow == 0.0f) chainTo("MERIDOT.EXE");
      bool rowOk = pick(typedRow, m.rowBound, i);
      bool columnOk = pick(typedColumn, m.columnBound, j);
      if (!rowOk) outOfRange(screen, "Ligne", m.rowBound);
      if (!columnOk) outOfRange(screen, "Colonne", m.columnBound);
      if (rowOk && columnOk) {
        screen.printText("Ligne ");
        screen.printNumber(typedRow);
        screen.printText(" colonne ");
        screen.printNumber(typedColumn);
        break;
      }
    }
    screen.printNumber(m.at(i, j));
    keyboard.ask("est \x85 modifier en..:", false);
    m.at(i, j) = keyboard.readNumberItem();

    rewrite(files, name, m, rows, columns);

    screen.printText("Nouvelle ligne:");
    screen.endLine();
    showRow(screen, m, shown, columns);

    keyboard.ask("Voulez vous voir le nouveau tableau:O/N");
    reply = keyboard.readTextItem();
    if (!isNo(reply)) {
      screen.printText("Nouveau tableau");
      screen.endLine();
      files.open(1, name, 'I');
      TableCounts read = readCounts(files, 1);
      rows = read.rows;
      columns = read.columns;
      int counter = 1;
      for (;;) {
        screen.endLine();
        // Without columns a row reads nothing and the listing could not move
        // on; the file just written then holds only its header anyway.
        if (files.atEnd(1) || !within(1, columns)) break;
        for (int c = 1; within(c, columns); ++c) {
          float value = files.readFileNumber(1);
          if (counter <= m.rowBound && c <= m.columnBound) m.at(counter, c) = value;
          screen.printNumber(value);
        }
        ++counter;
      }
    }

    files.close(1);
    screen.endLine();
    keyboard.ask("Voulez vous corriger un autre \x82l\x82ment:O/N ");
    reply = keyboard.readTextItem();
    if (!isYes(reply)) break;
  }

  chainTo("MERIDOT.EXE");
}

}  // namespace meridot
