// A piece of a program run in a forked child traced at its system calls and
// killed at a chosen one: the way to stop a program at every point of a rewrite.
#pragma once
#include <functional>

namespace meridot::test {

// Runs child() in a forked process traced at its system calls, and kills it at
// its stop number killAt (every call gives a stop at its entry and one at its
// exit); with killAt 0 it runs to its end. Gives the number of stops seen and
// whether the child ended by itself with status 0.
struct TracedRun {
  int stops = 0;
  bool finished = false;
};

TracedRun runKilledAt(int killAt, const std::function<void()>& child);

}  // namespace meridot::test
