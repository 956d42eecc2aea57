#include "app/quit_signals.h"

#include <signal.h>

#include <cerrno>
#include <ctime>

namespace kiln {
namespace {

sigset_t quit_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  return set;
}

// Ends the process as the signal itself would have.
[[noreturn]] void die_of(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace

QuitSignals::QuitSignals() {
  const sigset_t set = quit_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  watcher_ = std::thread([this] { watch(); });
}

QuitSignals::~QuitSignals() {
  closing_ = true;
  watcher_.join();
}

void QuitSignals::on_quit(std::function<bool()> stop_work) {
  std::lock_guard lock(mutex_);
  stop_work_ = std::move(stop_work);
}

void QuitSignals::watch() {
  const sigset_t set = quit_set();
  // Woken now and then to notice that the program is closing.
  const timespec pause{0, 200'000'000};
  while (!closing_) {
    const int sig = ::sigtimedwait(&set, nullptr, &pause);
    if (sig < 0) continue;  // EAGAIN (time's up) or EINTR
    std::lock_guard lock(mutex_);
    if (stopping_ || !stop_work_ || !stop_work_()) die_of(sig);
    stopping_ = true;
  }
}

}  // namespace kiln
