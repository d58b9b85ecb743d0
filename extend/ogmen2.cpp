#include "extend/ogmen2.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "common/arith.h"
#include "common/console.h"
#include "common/matrix.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "common/runtime.h"
#include "common/tablefile.h"

namespace meridot {

namespace {


// How many rows or columns to add: a whole number, 0 or more. Any other number
// is refused with a message and the question comes again, so that the counts
// written to the file always describe the values that follow them.
float askCount(Keyboard& keyboard, Screen& screen, const char* prompt) {
  for (;;) {
    keyboard.ask(prompt);
    float count = keyboard.readNumberItem();
    if (count >= 0.0f && std::floor(count) == count) return count;
    screen.printText("Nombre entier positif ou nul attendu");
    screen.endLine();
  }
}

TableCounts showCounts(Console& con, const std::string& name) {
  Screen& screen = con.screen;
  con.files.open(1, name, 'I');
  TableCounts counts = readCounts(con.files, 1);
  screen.printText("Le fichier :");
  screen.printText(name);
  screen.printText(" a ");
  screen.printNumber(counts.rows);
  screen.printText(" lignes et ");
  screen.printNumber(counts.columns);
  screen.printText(" colonnes");
  screen.endLine();
  con.files.close(1);
  return counts;
}

// The new rows' values, appended to the file on channel 1 as they are typed.
void typeNewRows(Console& con, TableMatrix& m, float oldRows, float rows, float columns) {
  Screen& screen = con.screen;
  for (int k = 1; within(k, rows); ++k) {
    if (within(k, oldRows)) continue;
    for (int j = 1; within(j, columns); ++j) {
      screen.printText("La nouvelle donn\x82" "e: ");
      screen.printNumber(static_cast<float>(k));
      screen.printNumber(static_cast<float>(j));
      screen.printText("..:");
      con.keyboard.ask("est: ");
      m.at(k, j) = con.keyboard.readNumberItem();
      writeValueLine(con.files, 1, m.at(k, j));
    }
  }
  con.files.close(1);
}

// The lengthened table read back: the old values from the start of the file up
// to where the appending began, the new ones from there on. The counts are
// those of the file with the new rows added.
TableCounts readLengthened(FileChannels& files, const std::string& name, TableMatrix& m,
                           float newRows, std::uint64_t appendedFrom) {
  files.open(1, name, 'I');
  files.readRange(1, 0, appendedFrom);
  TableCounts old = readCounts(files, 1);
  float oldRows = old.rows;
  float columns = old.columns;
  float rows = store(static_cast<Real>(oldRows) + newRows);
  for (int i = 1; within(i, rows) && within(i, oldRows); ++i)
    for (int j = 1; within(j, columns); ++j) m.at(i, j) = files.readFileNumber(1);
  files.readRange(1, appendedFrom);
  for (int i = 1; within(i, rows); ++i) {
    if (within(i, oldRows)) continue;
    for (int j = 1; within(j, columns); ++j) m.at(i, j) = files.readFileNumber(1);
  }
  files.close(1);
  return {rows, columns};
}

// Rows added at the end of the table, whose file is open for appending on
// channel 1 from byte appendedFrom: false when the user adds none.
bool addRows(Console& con, const std::string& name, TableCounts counts,
             std::uint64_t appendedFrom) {
  con.keyboard.ask("Des lignes ?:O/N");
  if (isNo(con.keyboard.readTextItem())) return false;
  float newRows = askCount(con.keyboard, con.screen, "Combien de lignes voulez vous ajouter:");
  if (newRows == 0.0f) return false;

  TableMatrix m;
  float rows = store(static_cast<Real>(counts.rows) + newRows);
  m.allocate(matrixBound(rows), matrixBound(counts.columns));
  typeNewRows(con, m, counts.rows, rows, counts.columns);
  TableCounts lengthened = readLengthened(con.files, name, m, newRows, appendedFrom);
  con.files.open(1, name, 'O');
  writeTable(con.files, 1, HeaderForm::zoned, lengthened.rows, lengthened.columns, m);
  con.files.close(1);
  return true;
}

// The widened table written to the work file "Transit" on channel 2: the old
// values read from channel 1 and the new columns typed, each value written as
// soon as it is known.
void widenIntoTransit(Console& con, TableMatrix& m, float newColumns) {
  Screen& screen = con.screen;
  FileChannels& files = con.files;
  TableCounts old = readCounts(files, 1);
  float rows = old.rows;
  float oldColumns = old.columns;
  float columns = store(static_cast<Real>(oldColumns) + newColumns);
  screen.printNumber(columns);
  screen.endLine();
  m.allocate(matrixBound(rows), matrixBound(columns));
  writeTable(files, 2, HeaderForm::zoned, rows, columns, [&](int i, int j) {
    if (within(j, oldColumns)) {
      m.at(i, j) = files.readFileNumber(1);
    } else {
      screen.printText("Nouvelle colonne :");
      screen.printNumber(static_cast<float>(i));
      screen.printZone();
      screen.printNumber(static_cast<float>(j));
      screen.printText(" est: ");
      con.keyboard.ask("");
      m.at(i, j) = con.keyboard.readNumberItem();
    }
    return m.at(i, j);
  });
  files.close(1);
  files.close(2);
}

// The widened table, complete in "Transit", copied over the table.
void replaceFromTransit(FileChannels& files, const std::string& name) {
  files.open(1, "Transit", 'I');
  files.open(2, name, 'O');
  TableCounts widened = readCounts(files, 1);
  writeTable(files, 2, HeaderForm::zoned, widened.rows, widened.columns,
             [&](int, int) { return files.readFileNumber(1); });
  files.close(1);
  files.close(2);
}

// Columns added at the right of the table.
void addColumns(Console& con, const std::string& name) {
  FileChannels& files = con.files;
  con.keyboard.ask("Des colonnes ?:O/N");
  if (isNo(con.keyboard.readTextItem())) return;
  // Another extension in the same folder would write its own table into
  // "Transit" between the writing and the reading back of this one.
  if (!files.holdWorkFile("Transit")) refuseAndReturnToMenu(con, workFileInUse("Transit"));
  files.close(1);
  files.open(1, name, 'I');
  files.openWorkFile(2, "Transit");
  float newColumns = askCount(con.keyboard, con.screen, "Combien de colonnes voulez vous ajouter:");
  TableMatrix m;
  widenIntoTransit(con, m, newColumns);
  replaceFromTransit(files, name);
}

// The table as it is now in the file, row by row, if the user wants it.
void listTable(Console& con, const std::string& name) {
  Screen& screen = con.screen;
  FileChannels& files = con.files;
  con.keyboard.ask("Voulez vous lire le tableau:O/N");
  if (isNo(con.keyboard.readTextItem())) return;
  files.open(1, name, 'I');
  TableCounts counts = readCounts(files, 1);
  screen.printNumber(counts.rows);
  screen.printZone();
  screen.printNumber(counts.columns);
  screen.endLine();
  // One row per whole number up to L: the listing stops once the counter
  // has passed L, whether L is whole or not. The counter is a 16-bit whole
  // number: a count beyond its range (a header without values behind it,
  // C being 0) overflows it.
  for (int counter = 1;; ++counter) {
    screen.endLine();
    if (!within(counter, counts.rows)) break;
    if (counter > 32767) raiseError(errOverflow);
    for (int j = 1; within(j, counts.columns); ++j) screen.printNumber(files.readFileNumber(1));
  }
  files.close(1);
  con.keyboard.ask("Avez vous FINI:O/N ");
  con.keyboard.readTextItem();
}

}  // namespace

void ogmen2(Console& con) {
  // The table is held from here to the end: the values appended, the rewrite.
  std::string name = askTableToChange(con, "Nom du fichier \x85 transformer:");
  TableCounts counts = showCounts(con, name);

  // The new values are appended as they are typed; where they begin is kept,
  // since the file may hold bytes after its announced values (an entry broken
  // off earlier, an end-of-text mark) that are not part of the table.
  con.files.open(1, name, 'A');
  std::uint64_t appendedFrom = con.files.appendStart(1);
  con.screen.printText("Voulez vous ajouter des lignes ou des colonnes: ");
  con.screen.endLine();

  if (!addRows(con, name, counts, appendedFrom)) addColumns(con, name);
  con.files.close(1);
  listTable(con, name);
  chainTo(con, "MERIDOT.EXE");
}

}  // namespace meridot
