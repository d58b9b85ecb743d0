// The companion programs as functions: args[0] is the program name, the rest
// its arguments; messages go to err, what the program reports to out; the
// result is the exit status (0 done, 1 a file or its data is wrong, 2 the
// command line is wrong). Each main_*.cpp calls one of them.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace meridot::companion {

int runMap(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runLpt2Pdf(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runCsv2Mat(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runFac2Csv(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace meridot::companion
