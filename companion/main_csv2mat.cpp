/*
 * Passes the command line to runCsv2Mat through companionMain, whose result becomes the exit
 * status.
 */
#include "companion/programs.h"
#include "companion/support.h"

int main(int argc, char** argv) {
  return meridot::companion::companionMain("meridot-csv2mat", argc, argv, meridot::companion::runCsv2Mat);
}
