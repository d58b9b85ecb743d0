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

std::string tableInUse(const std::string& name) {
  return "Le tableau " + name + " est utilis\x82 par un autre programme.";
}

std::string workFileInUse(const std::string& name) {
  return "Le fichier de travail " + name + " est utilis\x82 par un autre programme.";
}

}  // namespace meridot
