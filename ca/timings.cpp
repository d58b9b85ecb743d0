/*
 * Adds up wall and processor time by phase name and prints them as a table. Each start() ends the
 * phase before it, so phases never overlap, and a phase under way enters the figures only once
 * stop() or another start() ends it.
 */
#include "ca/timings.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "companion/i18n.h"

namespace meridot::ca {

namespace {

double secondsOf(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::string line(const char* name, double wall, double cpu) {
  char buffer[96];
  // 2 s of processor time in 0.5 s of wall time show as 4.0 cores; a wall time of zero shows 0.0
  // rather than dividing by it.
  std::snprintf(buffer, sizeof buffer, "  %-14s %9.3f s %6.1f cores\n", name, wall, wall > 0 ? cpu / wall : 0.0);
  return buffer;
}

}  // namespace

void PhaseTimes::start(const std::string& phase) {
  stop();
  current_ = std::find_if(phases_.begin(), phases_.end(), [&](const Phase& p) { return p.name == phase; }) -
             phases_.begin();
  // A name not found gives the index past the end, which is the place the new phase takes.
  if (current_ == phases_.size()) phases_.push_back(Phase{phase, 0, 0});
  running_ = true;
  wallStart_ = secondsOf(CLOCK_MONOTONIC);
  cpuStart_ = secondsOf(CLOCK_PROCESS_CPUTIME_ID);
}

void PhaseTimes::stop() {
  if (!running_) return;
  phases_[current_].wall += secondsOf(CLOCK_MONOTONIC) - wallStart_;
  phases_[current_].cpu += secondsOf(CLOCK_PROCESS_CPUTIME_ID) - cpuStart_;
  running_ = false;
}

std::string PhaseTimes::text(const std::string& program) const {
  std::string out =
      companion::fill(_("{}: timings (wall time, and the cores kept busy: processor time / wall time)"), {program}) + "\n";
  // The total is the sum of the phases: time spent between them is not in it.
  double wall = 0, cpu = 0;
  for (const Phase& p : phases_) {
    out += line(p.name.c_str(), p.wall, p.cpu);
    wall += p.wall;
    cpu += p.cpu;
  }
  out += line("total", wall, cpu);
  for (const auto& [name, value] : counts_) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "  %-14s %9ld\n", name.c_str(), value);
    out += buffer;
  }
  return out;
}

}  // namespace meridot::ca
