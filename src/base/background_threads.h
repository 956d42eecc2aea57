#pragma once

// Threads that run work to its end in the background, each joined by the
// owner before it goes (the work uses what the owner lends it).

#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace kiln {

class BackgroundThreads {
 public:
  BackgroundThreads() = default;
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;
  // Waits for every thread still running.
  ~BackgroundThreads();

  void start(std::function<void()> work);

 private:
  struct Entry {
    std::thread thread;
    bool finished = false;
  };
  void join_finished();

  std::mutex mutex_;
  std::list<Entry> entries_;
};

}  // namespace kiln
