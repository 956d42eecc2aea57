#pragma once

// SIGINT, SIGTERM and SIGHUP end the work in hand the way a failure does
// before the program goes: a running flash stops its pipeline, scrubs what
// it made and writes its ledger line. With no work to end, or at a second
// signal, the program ends at once, as the signal alone would have ended it.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace kiln {

class QuitSignals {
 public:
  // Takes the three signals from here on, on a thread of its own:
  // construct it first thing in main.
  QuitSignals();
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // `stop_work` runs on the watching thread at the first signal and answers
  // whether work is being ended (the program then ends when that work has
  // ended); false ends the program at once. Empty: nothing to end.
  void on_quit(std::function<bool()> stop_work);

 private:
  void watch();

  std::mutex mutex_;
  std::function<bool()> stop_work_;
  bool stopping_ = false;
  std::atomic<bool> closing_ = false;
  std::thread watcher_;
};

}  // namespace kiln
