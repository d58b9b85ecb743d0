#include "extend/ogmen2.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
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

}  // namespace

void ogmen2() {
  Console& con = console();
  Screen& screen = con.screen;
  Keyboard& keyboard = con.keyboard;
  FileChannels& files = con.files;

  screen.clear();
  keyboard.ask("Nom du fichier \x85 transformer:");
  std::string name = keyboard.readTextItem() + ".MAT";
  // The table is held from here to the end: the values appended, the rewrite.
  if (!files.holdForChange(name)) refuseInUse(tableInUse(name));

  files.open(1, name, 'I');
  auto [rows, columns] = readCounts(files, 1);
  screen.printText("Le fichier :");
  screen.printText(name);
  screen.printText(" a ");
  screen.printNumber(rows);
  screen.printText(" lignes et ");
  screen.printNumber(columns);
  screen.printText(" colonnes");
  screen.endLine();
  files.close(1);

  // The new values are appended as they are typed; where they begin is kept,
  // since the file may hold bytes after its announced values (an entry broken
  // off earlier, an end-of-text mark) that are not part of the table.
  files.open(1, name, 'A');
  std::uint64_t appendedFrom = files.appendStart(1);

  screen.printText("Voulez vous ajouter des lignes ou des colonnes: ");
  screen.endLine();

  TableMatrix m;
  bool rowsAdded = false;
  keyboard.ask("Des lignes ?:O/N");
  if (!isNo(keyboard.readTextItem())) {
    float newRows = askCount(keyboard, screen, "Combien de lignes voulez vous ajouter:");
    if (newRows != 0.0f) {
      rowsAdded = true;
      float oldRows = rows;
      rows = store(static_cast<Real>(oldRows) + newRows);
      m.allocate(matrixBound(rows), matrixBound(columns));
      for (int k = 1; within(k, rows); ++k) {
        if (within(k, oldRows)) continue;
        for (int j = 1; within(j, columns); ++j) {
          screen.printText("La nouvelle donn\x82" "e: ");
          screen.printNumber(static_cast<float>(k));
          screen.printNumber(static_cast<float>(j));
          screen.printText("..:");
          keyboard.ask("est: ");
          m.at(k, j) = keyboard.readNumberItem();
          writeValueLine(files, 1, m.at(k, j));
        }
      }
      files.close(1);

      // The old values from the start of the file up to where the appending
      // began, the new ones from there on.
      files.open(1, name, 'I');
      files.readRange(1, 0, appendedFrom);
      TableCounts old = readCounts(files, 1);
      oldRows = old.rows;
      columns = old.columns;
      rows = store(static_cast<Real>(oldRows) + newRows);
      for (int i = 1; within(i, rows) && within(i, oldRows); ++i)
        for (int j = 1; within(j, columns); ++j) m.at(i, j) = files.readFileNumber(1);
      files.readRange(1, appendedFrom);
      for (int i = 1; within(i, rows); ++i) {
        if (within(i, oldRows)) continue;
        for (int j = 1; within(j, columns); ++j) m.at(i, j) = files.readFileNumber(1);
      }
      files.close(1);

      files.open(1, name, 'O');
      writeTable(files, 1, HeaderForm::zoned, rows, columns, m);
      files.close(1);
    }
  }

  if (!rowsAdded) {
    keyboard.ask("Des colonnes ?:O/N");
    if (!isNo(keyboard.readTextItem())) {
      // Another extension in the same folder would write its own table into
      // "Transit" between the writing and the reading back of this one.
      if (!files.holdWorkFile("Transit")) refuseInUse(workFileInUse("Transit"));
      files.close(1);
      files.open(1, name, 'I');
      files.openWorkFile(2, "Transit");
      float newColumns = askCount(keyboard, screen, "Combien de colonnes voulez vous ajouter:");
      TableCounts old = readCounts(files, 1);
      rows = old.rows;
      float oldColumns = old.columns;
      columns = store(static_cast<Real>(oldColumns) + newColumns);
      screen.printNumber(columns);
      screen.endLine();
      m.allocate(matrixBound(rows), matrixBound(columns));
      // Each value is written as soon as it is read from the old table or typed.
      writeTable(files, 2, HeaderForm::zoned, rows, columns, [&](int i, int j) {
        if (within(j, oldColumns)) {
          m.at(i, j) = files.readFileNumber(1);
        } else {
          screen.printText("Nouvelle colonne :");
          screen.printNumber(static_cast<float>(i));
          screen.printZone();
          screen.printNumber(static_cast<float>(j));
          screen.printText(" est: ");
          keyboard.ask("");
          m.at(i, j) = keyboard.readNumberItem();
        }
        return m.at(i, j);
      });
      files.close(1);
      files.close(2);

      // The widened table is complete in "Transit"; it now replaces the table.
      files.open(1, "Transit", 'I');
      files.open(2, name, 'O');
      TableCounts widened = readCounts(files, 1);
      rows = widened.rows;
      columns = widened.columns;
      writeTable(files, 2, HeaderForm::zoned, rows, columns,
                 [&](int, int) { return files.readFileNumber(1); });
      files.close(1);
      files.close(2);
    }
  }

  files.close(1);
  keyboard.ask("Voulez vous lire le tableau:O/N");
  if (!isNo(keyboard.readTextItem())) {
    files.open(1, name, 'I');
    TableCounts written = readCounts(files, 1);
    rows = written.rows;
    columns = written.columns;
    screen.printNumber(rows);
    screen.printZone();
    screen.printNumber(columns);
    screen.endLine();
    // One row per whole number up to L: the listing stops once the counter
    // has passed L, whether L is whole or not. The counter is a 16-bit whole
    // number: a count beyond its range (a header without values behind it,
    // C being 0) overflows it.
    for (int counter = 1;; ++counter) {
      screen.endLine();
      if (!within(counter, rows)) break;
      if (counter > 32767) raiseError(errOverflow);
      for (int j = 1; within(j, columns); ++j) screen.printNumber(files.readFileNumber(1));
    }
    files.close(1);
    keyboard.ask("Avez vous FINI:O/N ");
    keyboard.readTextItem();
  }

  chainTo("MERIDOT.EXE");
}

}  // namespace meridot
