// Table files: the counts L and C, then the L x C values row by row, one number
// text a line, every line ending in CR LF. Two header forms: stacked (L and C on
// lines of their own) and zoned (L, blanks up to the next 14-column zone, C).
#pragma once
#include <functional>
#include <source_location>
#include <string>

#include "common/files.h"
#include "common/matrix.h"

namespace meridot {

void writeStackedHeader(FileChannels& files, int channel, float rows, float columns,
                        std::source_location where = std::source_location::current());
void writeZonedHeader(FileChannels& files, int channel, float rows, float columns,
                      std::source_location where = std::source_location::current());
// One value line: the number text and CR LF.
void writeValueLine(FileChannels& files, int channel, float value,
                    std::source_location where = std::source_location::current());

enum class HeaderForm { stacked, zoned };

// A whole table onto an open output channel: the header in the form given, then
// the values row by row, rows 1 to L and columns 1 to C (the loops run over the
// whole numbers up to each count). The value of cell (i, j) is asked of `value`
// just before its line is written, in that order, so it may come from the
// keyboard or another file as the table is written.
void writeTable(FileChannels& files, int channel, HeaderForm form, float rows, float columns,
                const std::function<float(int, int)>& value,
                std::source_location where = std::source_location::current());
// The same with the values of the matrix.
void writeTable(FileChannels& files, int channel, HeaderForm form, float rows, float columns,
                TableMatrix& matrix, std::source_location where = std::source_location::current());

// The counts L and C at the head of a table file, read in that order.
struct TableCounts {
  float rows = 0;
  float columns = 0;
};
TableCounts readCounts(FileChannels& files, int channel,
                       std::source_location where = std::source_location::current());

// The sentences that say a table or a work file is held by another program.
std::string tableInUse(const std::string& name);
std::string workFileInUse(const std::string& name);

}  // namespace meridot
