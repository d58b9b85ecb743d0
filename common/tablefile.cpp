#include "common/tablefile.h"

namespace meridot {

void writeStackedHeader(FileChannels& files, int channel, float rows, float columns,
                        std::source_location where) {
  writeValueLine(files, channel, rows, where);
  writeValueLine(files, channel, columns, where);
}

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

}  // namespace meridot
