/*
 * Runs one correspondence analysis as a dialogue, from a table name typed at the keyboard to a
 * printed report and files on disk. A single AnalysisRun carries everything: the loading step
 * fills its counts and raw values, the optional naming step its point names, and the computing
 * steps then work on it in place. The order of the calls in voltrix2 therefore matters, since each
 * step reads what earlier ones left in the run.
 */
#include "analysis/voltrix2.h"

#include <memory>
#include <optional>
#include <string>

#include "analysis/checks.h"
#include "analysis/compute.h"
#include "analysis/jacobi.h"
#include "analysis/report.h"
#include "common/console.h"
#include "common/namesfile.h"
#include "common/numbers.h"
#include "common/runtime.h"

namespace meridot {

void setUpPrinter(Printer& p) {
  p.printText(std::string(printerCode::escape) + std::string(printerCode::draft) +
              std::string(printerCode::condensed));
  p.printText("A.C.P.");
  p.endLine();
}

void askTableName(Keyboard& kb, AnalysisRun& run) {
  kb.ask("Quel fichier d\x82sirez vous traiter ( 8 caract\x8Ares max, sans extension )");
  run.tableName = kb.readTextItem();
}

void loadTable(Console& con, AnalysisRun& run) {
  FileChannels& files = con.files;
  files.open(1, run.tableName + ".MAT", 'I');
  int rows = toWhole(files.readFileNumber(1));
  int columns = toWhole(files.readFileNumber(1));
  // The counts are checked before they are narrowed to int16_t and used to index freq, whose
  // usable capacity is 50 by 30.
  if (auto problem = findCountProblem(rows, columns)) {
    files.close(1);
    refuseAndReturnToMenu(con, *problem, true);
  }
  run.rowCount = static_cast<int16_t>(rows);
  run.columnCount = static_cast<int16_t>(columns);
  TableDigest digest(rows, columns);
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= columns; ++j) {
      run.freq[i][j] = files.readFileNumber(1);
      digest.add(run.freq[i][j]);
    }
  files.close(1);
  // The digest covers the counts and the values row by row as read, so it must be complete before
  // computeMasses turns freq into relative frequencies.
  run.tableDigest = digest.record().digest;
  if (auto problem = findTableProblem(run)) refuseAndReturnToMenu(con, *problem, true);
}

void echoTable(Printer& p, const AnalysisRun& run) {
  p.printText("    ");
  for (int j = 1; j <= run.columnCount; ++j) p.printText(usingField(" ## ", static_cast<float>(j)));
  p.endLine();
  for (int i = 1; i <= run.rowCount; ++i) {
    p.printText(usingField(" ## ", static_cast<float>(i)));
    for (int j = 1; j <= run.columnCount; ++j) p.printText(usingField("### ", run.freq[i][j]));
    p.endLine();
  }
}

std::vector<std::string> knownPointNames(const AnalysisRun& run) {
  std::optional<NamesFile> file = readNamesFile(run.tableName + ".NOM");
  const auto points = static_cast<std::size_t>(run.rowCount + run.columnCount);
  // With 3 rows and 4 columns the file must hold exactly 7 names; 6 or 8 discard them all.
  if (!file || file->names.size() != points) return {};
  if (file->table && (file->table->rows != run.rowCount || file->table->columns != run.columnCount))
    return {};
  return file->names;
}

void askPointNames(Console& con, AnalysisRun& run) {
  Screen& s = con.screen;
  s.endLine();
  s.printText("Entrez les noms des lignes puis ceux des colonnes");
  s.endLine();
  s.endLine();
  const std::vector<std::string> known = knownPointNames(run);
  const int points = run.rowCount + run.columnCount;
  // One extra entry lets points count from 1, while the known names count from 0: with 3 rows,
  // point 4 is the first column and its old name is known[3].
  run.pointNames.assign(static_cast<std::size_t>(points) + 1, std::string());
  for (int k = 1; k <= points; ++k) {
    const std::string before = known.empty() ? std::string() : known[static_cast<std::size_t>(k - 1)];
    s.printNumber(static_cast<float>(k));
    con.keyboard.ask(before.empty() ? std::string("ie NOM ") : "ie NOM [" + screenFormOf(before) + "] ");
    const std::string typed = con.keyboard.readTextItem();
    // Only typed text is converted from code page 437; a kept name is already UTF-8 and a second
    // conversion would garble its accents.
    run.pointNames[static_cast<std::size_t>(k)] = typed.empty() ? before : cp437ToUtf8Text(typed);
  }
}

void voltrix2(Console& con) {
  Screen& s = con.screen;
  Keyboard& kb = con.keyboard;
  // The run record is large; it lives for the whole run.
  auto run = std::make_unique<AnalysisRun>();

  setUpPrinter(con.printer);
  s.clear();
  s.printText(std::string(24, ' ') + "ANALYSE FACTORIELLE DES CORRESPONDANCES");
  s.endLine();
  s.endLine();
  s.endLine();
  con.printer.setWidth(132);
  askTableName(kb, *run);
  con.printer.printText(printerCode::condensed);
  con.printer.printText("Calcul des correspondances de la matrice ");
  con.printer.printText(run->tableName);
  con.printer.endLine();
  con.printer.endLine();
  con.printer.endLine();
  loadTable(con, *run);
  run->factorCount = reportedFactors;

  s.endLine();
  s.endLine();
  // The literal is split after \x82 because a hex escape swallows every hex digit that follows,
  // here the e.
  kb.ask("Les donn\x82" "es doivent-elles \x88tre imprim\x82" "es (O/N) ");
  // The echo needs the raw values, so it comes before computeMasses.
  if (!isNo(kb.readTextItem())) echoTable(con.printer, *run);
  for (int n = 0; n < 4; ++n) s.endLine();
  kb.ask("Voulez-vous nommer les identificateurs (O/N) ");
  if (isYes(kb.readTextItem())) askPointNames(con, *run);
  s.endLine();
  s.endLine();
  s.printText("  Calcul en cours ");
  s.endLine();

  computeMasses(*run);
  buildCorrMatrix(*run);
  jacobiEigen(*run, run->columnCount);
  if (auto problem = findSpectrumProblem(*run)) refuseAndReturnToMenu(con, *problem, true);
  // The report also computes the coordinates, which writeResultsFile then takes from the run, so
  // it must come first.
  printReport(*run, con.printer);
  writeResultsFile(*run, con.files);
  writeNamesFile(*run, con.files);
  chainTo(con, "MERIDOT.EXE");
}

}  // namespace meridot
