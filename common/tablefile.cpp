#include "common/tablefile.h"

#include "common/console.h"
#include "common/runtime.h"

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

void refuseTableInUse(const std::string& name) {
  Console& con = console();
  con.screen.endLine();
  con.screen.printText(tableInUse(name));
  con.screen.endLine();
  con.screen.printText(" Pour revenir au menu appuyez sur une touche ");
  con.screen.endLine();
  con.keyboard.waitKey();
  chainTo("MERIDOT.EXE");
}

}  // namespace meridot
