#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "ca/program.h"
#include "companion/support.h"

int main(int argc, char** argv) {
  int status = meridot::ca::runCa(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr, isatty(2) == 1);
  meridot::companion::releaseDrawingCaches();
  return status;
}
