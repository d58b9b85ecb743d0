#include "ca/core/parallel.h"

namespace meridot::ca {

int threadsFor(int asked) {
  if (asked > 0) return asked;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

WorkerPool::WorkerPool(int threads) {
  for (int k = 1; k < threads; ++k) workers_.emplace_back([this] { work(); });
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
