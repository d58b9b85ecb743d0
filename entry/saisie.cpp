#include "entry/saisie.h"

#include <string>
#include <string_view>

#include "common/console.h"
#include "common/matrix.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "common/runtime.h"
#include "common/tablefile.h"

namespace meridot {

namespace {

// A contingency table is named ...MAT or ...mat, exactly; every other name
// (another letter case, another extension, none, a blank after the name)
// gives a correlation table.
bool isContingency(std::string_view name) {
  if (name.size() < 3) return false;
  std::string_view last = name.substr(name.size() - 3);
  return last == "MAT" || last == "mat";
}

void saveTable(FileChannels& files, std::string_view name, float rows, float columns,
               TableMatrix& table) {
  files.open(1, name, 'O');
  writeTable(files, 1, HeaderForm::stacked, rows, columns, table);
  files.closeAll();
}

}  // namespace

void saisie(Console& con) {
  Screen& screen = con.screen;
  Keyboard& keyboard = con.keyboard;

  screen.clear();
  screen.endLine();
  screen.printText(" NOM DU FICHIER A OUVRIR   ( ext. COR pour tableau de corr\x82" "lations.....");
  screen.endLine();
  keyboard.ask("................. et ext. MAT pour tableau de contingence ");
  std::string name = keyboard.readTextItem();
  screen.endLine();
  screen.endLine();
  screen.endLine();
  keyboard.ask("nombre de lignes ");
  float rows = keyboard.readNumberItem();
  screen.endLine();
  keyboard.ask("nombre de colonnes ");
  float columns = keyboard.readNumberItem();

  // The table is square so that the mirrored cells of a correlation table stay
  // inside it; its bound is the larger count as a whole number.
  TableMatrix table;
  int m = toWhole(rows < columns ? columns : rows);
  table.allocate(m, m);

  if (isContingency(name)) {
    for (int i = 1; within(i, rows); ++i)
      for (int j = 1; within(j, columns); ++j) {
        screen.endLine();
        screen.printNumber(static_cast<float>(i));
        screen.printNumber(static_cast<float>(j));
        keyboard.ask("");
        table.at(i, j) = keyboard.readNumberItem();
      }
  } else {
    for (int i = 1; within(i, rows); ++i)
      for (int j = i; within(j, columns); ++j) {
        screen.printNumber(static_cast<float>(i));
        screen.printNumber(static_cast<float>(j));
        keyboard.ask("");
        table.at(i, j) = keyboard.readNumberItem();
      }
    for (int i = 1; within(i, rows); ++i)
      for (int j = i; within(j, columns); ++j) table.at(j, i) = table.at(i, j);
  }

  // Every value typed is only in memory until the file is written: when the
  // file cannot be written, the failure is reported as the error stop would
  // report it and another name is asked for, as often as needed. A table that
  // another program is changing is not replaced under it either.
  for (;;) {
    if (!con.files.holdForChange(name)) {
      screen.printText(tableInUse(name));
    } else {
      try {
        saveTable(con.files, name, rows, columns, table);
        break;
      } catch (const ErrorStop& failure) {
        con.files.abandonAll();
        printErrorReport(screen, failure.code, failure.place);
      }
    }
    screen.endLine();
    keyboard.ask("Autre nom de fichier ");
    name = keyboard.readTextItem();
  }

  chainTo(con, "MERIDOT.EXE");
}

}  // namespace meridot
