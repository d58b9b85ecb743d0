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

// The sentences that say a table or a work file is held by another program.
std::string tableInUse(const std::string& name);
std::string workFileInUse(const std::string& name);

}  // namespace meridot
