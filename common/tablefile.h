// Table files: the counts L and C, then the L x C values row by row, one number
// text a line, every line ending in CR LF. Two header forms: stacked (L and C on
// lines of their own) and zoned (L, blanks up to the next 14-column zone, C).
#pragma once
#include <source_location>
#include <string>

#include "common/files.h"

namespace meridot {

void writeStackedHeader(FileChannels& files, int channel, float rows, float columns,
                        std::source_location where = std::source_location::current());
void writeZonedHeader(FileChannels& files, int channel, float rows, float columns,
                      std::source_location where = std::source_location::current());
// One value line: the number text and CR LF.
void writeValueLine(FileChannels& files, int channel, float value,
                    std::source_location where = std::source_location::current());

// The sentence that says a table is held for change by another program.
std::string tableInUse(const std::string& name);
// Says so on the screen and, once a key is pressed, starts the menu again; the
// table is left as it is.
[[noreturn]] void refuseTableInUse(const std::string& name);

}  // namespace meridot
