/*
 * Writes and reads table files on numbered channels of FileChannels. The matrix form of writeTable
 * only wraps the callback form, which puts out the header and then the cells, and number lines are
 * built by writeValueLine. The caller's source location is handed down through every call to the
 * channel layer.
 */
#include "common/tablefile.h"

namespace meridot {

void writeStackedHeader(FileChannels& files, int channel, float rows, float columns,
                        std::source_location where) {
  writeValueLine(files, channel, rows, where);
  writeValueLine(files, channel, columns, where);
}

// Only the second number ends the line, so both counts share one line.
void writeZonedHeader(FileChannels& files, int channel, float rows, float columns,
                      std::source_location where) {
  files.printNumber(channel, rows, where);
  files.printZone(channel, where);
  writeValueLine(files, channel, columns, where);
}

void writeValueLine(FileChannels& files, int channel, float value, std::source_location where) {
  files.printNumber(channel, value, where);
  files.endLine(channel, where);
}

void writeTable(FileChannels& files, int channel, HeaderForm form, float rows, float columns,
                const std::function<float(int, int)>& value, std::source_location where) {
  if (form == HeaderForm::zoned) writeZonedHeader(files, channel, rows, columns, where);
  else writeStackedHeader(files, channel, rows, columns, where);
  for (int i = 1; within(i, rows); ++i)
    for (int j = 1; within(j, columns); ++j) writeValueLine(files, channel, value(i, j), where);
}

void writeTable(FileChannels& files, int channel, HeaderForm form, float rows, float columns,
                TableMatrix& matrix, std::source_location where) {
  // Capturing by reference is enough: the lambda is called only before this call returns.
  writeTable(files, channel, form, rows, columns,
             [&](int i, int j) { return matrix.at(i, j, where); }, where);
}

TableCounts readCounts(FileChannels& files, int channel, std::source_location where) {
  TableCounts counts;
  // Separate statements fix the order of the two reads: rows first, then columns.
  counts.rows = files.readFileNumber(channel, where);
  counts.columns = files.readFileNumber(channel, where);
  return counts;
}

std::string tableInUse(const std::string& name) {
  // \x82 is é in code page 437; the blank after it ends the hex escape.
  return "Le tableau " + name + " est utilis\x82 par un autre programme.";
}

std::string workFileInUse(const std::string& name) {
  return "Le fichier de travail " + name + " est utilis\x82 par un autre programme.";
}

}  // namespace meridot
