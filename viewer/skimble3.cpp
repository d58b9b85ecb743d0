#include "viewer/skimble3.h"

#include <string>

#include "common/arith.h"
#include "common/console.h"
#include "common/matrix.h"
#include "common/numbers.h"
#include "common/runtime.h"
#include "common/tablefile.h"

namespace meridot {

namespace {

const char* const valuePattern = "####.##";

// "Le fichier NAME a  L  lignes et  C  colonnes", on the screen or the printer.
void describe(PrintTarget& out, const std::string& name, float rows, float columns) {
  out.printText("Le fichier ");
  out.printText(name);
  out.printText(" a ");
  out.printNumber(rows);
  out.printText(" lignes et ");
  out.printNumber(columns);
  out.printText(" colonnes");
}

// The state of the screen path across its pages.
struct ScreenPath {
  float rows;
  float columns;
  float valuesRead = 0;
  float pageCount = 0;
};

// Shows rows from row 1 on, reading on through the file. Answers true when the
// question of the next page follows (a page is full, or the rows have run out),
// false once L x C values have been read.
bool showPage(Console& con, ScreenPath& path, TableMatrix& table) {
  Screen& screen = con.screen;
  FileChannels& files = con.files;
  const Real allValues = static_cast<Real>(path.rows) * static_cast<Real>(path.columns);
  const Real pageValues = 10 * static_cast<Real>(path.columns);
  for (int i = 1; within(i, path.rows); ++i) {
    for (int j = 1; within(j, path.columns); ++j) {
      if (path.valuesRead == allValues) return false;
      float& cell = table.at(i, j);
      cell = files.readFileNumber(1);
      screen.printText(usingField(valuePattern, cell));
      path.valuesRead = store(path.valuesRead + 1);
      path.pageCount = store(path.pageCount + 1);
      if (path.pageCount == pageValues) return true;  // the line ends before the question
    }
    screen.endLine();
  }
  return true;
}

}  // namespace

void skimble3(Console& con) {
  Screen& screen = con.screen;
  Printer& printer = con.printer;
  Keyboard& keyboard = con.keyboard;
  FileChannels& files = con.files;

  con.watchBreak();

  // The file, its size, the table.
  screen.clear();
  keyboard.ask(" Quel fichier voulez vous lire:");
  std::string name = keyboard.readTextItem() + ".MAT";
  files.open(1, name, 'I');
  auto [rows, columns] = readCounts(files, 1);
  describe(screen, name, rows, columns);
  screen.endLine();
  screen.endLine();
  TableMatrix table;
  table.allocate(toWhole(rows), toWhole(columns));

  keyboard.ask("Voulez vous imprimer le contenu du fichier:O/N");
  if (isYes(keyboard.readTextItem())) {
    // Print path: the whole table on the printer and the screen, no pages.
    printer.printText(printerCode::escape);
    printer.printText(printerCode::draft);
    printer.printText(printerCode::condensed);
    printer.printText("Fichier:");
    printer.printText(name);
    printer.endLine();
    describe(printer, name, rows, columns);
    printer.endLine();
    screen.endLine();
    printer.endLine();
    for (int i = 1; within(i, rows); ++i) {
      for (int j = 1; within(j, columns); ++j) {
        float& cell = table.at(1, j);
        cell = files.readFileNumber(1);
        screen.printText(usingField(valuePattern, cell));
        printer.printText(usingField(valuePattern, cell));
      }
      printer.endLine();
      screen.endLine();
    }
  } else {
    keyboard.ask("Voulez vous lire le contenu du fichier \x85 l'\x82" "cran:O/N");
    if (!isNo(keyboard.readTextItem())) {
      // Screen path: ten rows a page. The rows of each page are counted from 1
      // again while the reading goes on through the file.
      ScreenPath path{rows, columns};
      while (showPage(con, path, table)) {
        screen.endLine();
        keyboard.ask("Voulez vous lire la suite du tableau:O/N");
        path.pageCount = 0;
        if (keyboard.readTextItem() != "O") break;  // the capital letter only
      }
    }
  }

  // Any key goes back to the menu; the key itself is dropped.
  screen.printText(" Pour revenir au menu appuyez sur une touche ");
  screen.endLine();
  keyboard.waitKey();
  chainTo(con, "MERIDOT.EXE");
}

}  // namespace meridot
