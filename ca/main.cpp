/*
 * Runs runCa under companionMain, telling it whether standard error is a terminal, for the display
 * of progress.
 */
#include <unistd.h>

#include "ca/program.h"
#include "companion/support.h"

int main(int argc, char** argv) {
  const bool progressShown = isatty(2) == 1;
  return meridot::companion::companionMain(
      "meridot-ca", argc, argv, [&](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
        return meridot::ca::runCa(args, out, err, progressShown);
      });
}
