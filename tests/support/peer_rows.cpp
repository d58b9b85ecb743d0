/*
 * Reads peer figures line by line, skipping what holds no figures and splitting the rest at the
 * commas.
 */
#include "support/peer_rows.h"

#include <fstream>
#include <sstream>

namespace meridot::test {

std::vector<PeerRow> readPeerRows(const std::string& path) {
  std::ifstream in(path);
  std::vector<PeerRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("peer,", 0) == 0) continue;
    std::istringstream fields(line);
    std::string point, factor, value;
    PeerRow r;
    std::getline(fields, r.peer, ',');
    std::getline(fields, r.quantity, ',');
    std::getline(fields, point, ',');
    std::getline(fields, factor, ',');
    std::getline(fields, value, ',');
    // A missing field is left empty, and std::stoi or std::stod then throws std::invalid_argument
    // instead of giving 0.
    r.point = std::stoi(point);
    r.factor = std::stoi(factor);
    r.value = std::stod(value);
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace meridot::test
