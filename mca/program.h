// meridot-mca as a function: args[0] is the program name; the report goes to
// out, messages to err; the result is the exit status (0 done, 1 the survey or
// a file is wrong, 2 the command line is wrong). `progressShown` asks for the
// progress lines on err (the program gives it when the error stream is a terminal).
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace meridot::mca {

int runMca(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressShown = false);

}  // namespace meridot::mca
