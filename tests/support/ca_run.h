// meridot-ca run in-process, as its tests run it: the arguments after the
// program's name, what it wrote on its standard streams, its exit status.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "ca/program.h"

namespace meridot::ca {

struct CaRun {
  int status = -1;
  std::string out, err;
};

inline CaRun ca(const std::vector<std::string>& args, bool progress = false) {
  std::vector<std::string> full{"meridot-ca"};
  full.insert(full.end(), args.begin(), args.end());
  std::ostringstream out, err;
  CaRun r;
  r.status = runCa(full, out, err, progress);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace meridot::ca
