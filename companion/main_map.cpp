/*
 * Passes the command line to runMap through companionMain, whose result becomes the exit status.
 */
#include "companion/programs.h"
#include "companion/support.h"

int main(int argc, char** argv) {
  return meridot::companion::companionMain("meridot-map", argc, argv, meridot::companion::runMap);
}
