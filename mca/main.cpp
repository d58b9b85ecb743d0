/*
 * Hands the command line to runMca through companionMain, with progress shown only when standard
 * error is a terminal.
 */
#include <unistd.h>

#include "companion/support.h"
#include "mca/program.h"

int main(int argc, char** argv) {
  const bool progressShown = isatty(2) == 1;
  return meridot::companion::companionMain(
      "meridot-mca", argc, argv, [&](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
        return meridot::mca::runMca(args, out, err, progressShown);
      });
}
