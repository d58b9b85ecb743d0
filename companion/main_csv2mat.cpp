#include <iostream>
#include <string>
#include <vector>

#include "companion/programs.h"
#include "companion/support.h"

int main(int argc, char** argv) {
  int status = meridot::companion::runCsv2Mat(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
  meridot::companion::releaseDrawingCaches();
  return status;
}
