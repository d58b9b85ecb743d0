/*
 * Passes the command line to runLpt2Pdf through companionMain, whose result becomes the exit
 * status.
 */
#include "companion/programs.h"
#include "companion/support.h"

int main(int argc, char** argv) {
  return meridot::companion::companionMain("meridot-lpt2pdf", argc, argv, meridot::companion::runLpt2Pdf);
}
