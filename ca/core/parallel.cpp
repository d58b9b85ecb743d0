#include "ca/core/parallel.h"

#include <sys/resource.h>

#include <algorithm>
#include <new>
#include <system_error>

namespace meridot::ca {

int threadsFor(int asked) {
  if (asked > 0) return asked;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

namespace {

// Under a limit on the address space, the threads take at most a quarter of
// it: the rest is for the table and the analysis, which would otherwise find
// no room. Each takes its stack (as large as the stack limit) and the room
// the C library sets aside for its allocations (an arena of 64 MB).
int threadsTheAddressSpaceLeaves(int threads) {
  rlimit space{}, stack{};
  if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return threads;
  constexpr rlim_t usualStack = rlim_t{8} << 20;
  const rlim_t each =
      getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur > 0 ? stack.rlim_cur
                                                                                                   : usualStack;
  constexpr rlim_t arena = rlim_t{64} << 20;
  const rlim_t room = space.rlim_cur / 4 / (each + arena);
  return static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(threads), std::max<rlim_t>(room, 1)));
}

}  // namespace

// A thread the system cannot give (no memory for its stack, a limit on the
// processes) leaves the pool smaller: the work is the same, shared by fewer.
WorkerPool::WorkerPool(int threads) {
  try {
    const int started = threadsTheAddressSpaceLeaves(threads);
    workers_.reserve(static_cast<std::size_t>(std::max(started - 1, 0)));
    for (int k = 1; k < started; ++k) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  asked_ = std::max(threads, 1);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

// Takes parts until none is left; the lock is held on entry and on return.
void WorkerPool::share(std::unique_lock<std::mutex>& lock) {
  while (next_ < parts_) {
    const int p = next_++;
    lock.unlock();
    try {
      (*job_)(p);
    } catch (...) {
      std::lock_guard<std::mutex> again(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    lock.lock();
    if (--unfinished_ == 0) done_.notify_all();
  }
}

void WorkerPool::work() {
  long seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    share(lock);
  }
}

void WorkerPool::run(int parts, const std::function<void(int)>& part) {
  if (parts <= 0) return;
  if (workers_.empty() || parts == 1) {
    for (int p = 0; p < parts; ++p) part(p);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  job_ = &part;
  parts_ = parts;
  next_ = 0;
  unfinished_ = parts;
  failure_ = nullptr;
  ++generation_;
  wake_.notify_all();
  share(lock);
  done_.wait(lock, [&] { return unfinished_ == 0; });
  job_ = nullptr;
  parts_ = 0;
  if (failure_) {
    std::exception_ptr f = failure_;
    failure_ = nullptr;
    std::rethrow_exception(f);
  }
}

}  // namespace meridot::ca
