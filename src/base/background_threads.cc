#include "base/background_threads.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace kiln {

BackgroundThreads::~BackgroundThreads() {
  std::list<Entry> entries;
  {
    std::lock_guard lock(mutex_);
    entries.swap(entries_);
  }
  for (auto& entry : entries) entry.thread.join();
}

void BackgroundThreads::start(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  join_finished();
  auto& entry = entries_.emplace_back();
  try {
    entry.thread = std::thread([this, &entry, work = std::move(work)] {
      work();
      std::lock_guard done(mutex_);
      entry.finished = true;
    });
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

// Called with the mutex held: threads marked finished only take the mutex to
// mark themselves, so joining them here cannot wait on it.
void BackgroundThreads::join_finished() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->finished) {
      it->thread.join();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace kiln
