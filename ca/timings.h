// The wall time and the processor time of the phases of one run of
// meridot-ca, for --timings: where the time goes, and on how many cores.
#pragma once
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace meridot::ca {

class PhaseTimes {
 public:
  // Ends the phase under way, if any, and starts `phase` (or takes up again a
  // phase of that name: its times add up).
  void start(const std::string& phase);
  // Ends the phase under way, if any.
  void stop();
  // A count shown after the phases (the products of the truncated path).
  void count(const std::string& name, long value) { counts_.push_back({name, value}); }

  struct Phase {
    std::string name;
    double wall = 0;  // seconds
    double cpu = 0;   // seconds of processor time, every thread of the process
  };
  // The phases ended, in the order they ran.
  const std::vector<Phase>& phases() const { return phases_; }

  // One line a phase and one for the total: its name, its wall time in seconds
  // and the cores it kept busy (processor time / wall time), e.g.
  //   "  reading        0.312 s   5.6 cores"
  // after a heading line naming the program; then the counts, e.g.
  //   "  products            78"
  std::string text(const std::string& program) const;

 private:
  std::vector<Phase> phases_;
  std::vector<std::pair<std::string, long>> counts_;
  std::size_t current_ = 0;  // the phase under way
  bool running_ = false;
  double wallStart_ = 0, cpuStart_ = 0;
};

}  // namespace meridot::ca
