#include <iostream>
#include <string>
#include <vector>

#include "companion/programs.h"

int main(int argc, char** argv) {
  return meridot::companion::runCsv2Mat(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}
