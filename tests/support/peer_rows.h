// The figures of the R peers as the fixture scripts write them: CSV lines
// "peer,quantity,point,factor,value" after a header line of those names, with
// comment lines (#) and empty lines anywhere.
#pragma once
#include <string>
#include <vector>

namespace meridot::test {

struct PeerRow {
  std::string peer, quantity;
  int point = 0, factor = 0;
  double value = 0;
};

// The rows of a peers file; none when it cannot be read.
std::vector<PeerRow> readPeerRows(const std::string& path);

}  // namespace meridot::test
