/*
 * Passes the command line to runFac2Csv through companionMain, whose result becomes the exit
 * status.
 */
#include "companion/programs.h"
#include "companion/support.h"

int main(int argc, char** argv) {
  return meridot::companion::companionMain("meridot-fac2csv", argc, argv, meridot::companion::runFac2Csv);
}
