#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace qm {

// Threads wait here until as many as it counts have come: a std::latch made of a mutex and a
// condition variable, since MinGW's atomic wait behind std::latch now and then misses its
// wake-up under wine and leaves a test waiting for ever.
class meeting_point {
 public:
  explicit meeting_point(std::size_t expected) : expected_(expected) {}

  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    all_arrived_.notify_all();
    all_arrived_.wait(lock, [&] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_arrived_;
  std::size_t expected_;
  std::size_t arrived_ = 0;
};

}  // namespace qm
