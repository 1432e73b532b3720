// Bounded waiting for a lock: call the lock function up to tryCount times, sleeping delayMs
// milliseconds after each failure. Answers whether a call succeeded.
#pragma once

#include <chrono>
#include <thread>

namespace estampo {

// The header lock's standard wait: 4500 tries 20 ms apart (about 90 seconds).
inline constexpr int kHeaderLockTries = 4500;
inline constexpr int kHeaderLockDelayMs = 20;

template <class LockFunction>
bool RetryWithDelay(int tryCount, int delayMs, LockFunction&& lockFunction) {
  for (int attempt = 0; attempt < tryCount; ++attempt) {
    if (lockFunction()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  }
  return false;
}

}  // namespace estampo
