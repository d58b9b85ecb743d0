#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "companion/support.h"
#include "mca/program.h"

int main(int argc, char** argv) {
  int status = meridot::mca::runMca(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr, isatty(2) == 1);
  meridot::companion::releaseDrawingCaches();
  return status;
}
