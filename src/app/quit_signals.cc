#include "app/quit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace kiln {
namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler, read by the watching thread: a handler may run on
// any thread and may do next to nothing.
int signal_pipe[2] = {-1, -1};

void on_signal(int sig) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(sig);
  (void)!::write(signal_pipe[1], &number, 1);
  errno = saved;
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
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the signals keep their default then
  struct sigaction action = {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int sig : kQuitSignals) ::sigaction(sig, &action, nullptr);
  watcher_ = std::thread([this] { watch(); });
}

QuitSignals::~QuitSignals() {
  closing_ = true;
  if (watcher_.joinable()) watcher_.join();
}

void QuitSignals::on_quit(std::function<bool()> stop_work) {
  std::lock_guard lock(mutex_);
  stop_work_ = std::move(stop_work);
}

void QuitSignals::watch() {
  while (!closing_) {
    // Woken now and then to notice that the program is closing.
    pollfd readable{signal_pipe[0], POLLIN, 0};
    if (::poll(&readable, 1, 200) <= 0) continue;
    unsigned char sig = 0;
    if (::read(signal_pipe[0], &sig, 1) != 1) continue;
    std::lock_guard lock(mutex_);
    if (stopping_ || !stop_work_ || !stop_work_()) die_of(sig);
    stopping_ = true;
  }
}

}  // namespace kiln
