// The threads meridot-ca shares its long loops between: kept asleep on a
// condition between the jobs (never spinning), the caller taking a share.
#pragma once
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace meridot::ca {

// The threads for a count asked for: 0 is every core.
int threadsFor(int asked);

class WorkerPool {
 public:
  explicit WorkerPool(int threads);  // the caller counts as one of them
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  int size() const { return static_cast<int>(workers_.size()) + 1; }
  // The threads asked for: more than size() when the system could not give them all.
  int asked() const { return asked_; }
  // Calls part(p) for each p in [0, parts), spread over the threads, and
  // returns once all are done; the first exception thrown is thrown again here.
  void run(int parts, const std::function<void(int)>& part);

 private:
  void work();
  void share(std::unique_lock<std::mutex>& lock);
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int)>* job_ = nullptr;
  int parts_ = 0, next_ = 0, unfinished_ = 0;
  long generation_ = 0;
  bool stopping_ = false;
  int asked_ = 1;
  std::exception_ptr failure_;
};

}  // namespace meridot::ca
