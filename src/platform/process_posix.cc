#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/wipe.h"
#include "platform/process.h"

extern char** environ;

namespace kiln {
namespace {

// How long the pipes of a killed program may take to close.
constexpr auto kPipeGrace = std::chrono::seconds(1);

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno_text(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

struct Drained {
  std::string bytes;
  bool overflowed = false;
};

// Waits until `fd` is ready for `events`; false once `stop` is readable
// (its write end closed): the caller gave up on this stream.
bool ready(int fd, short events, int stop) {
  pollfd fds[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
  while (true) {
    const int n = ::poll(fds, stop >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (stop >= 0 && fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

Drained drain(int fd, std::size_t limit, int stop) {
  Drained drained;
  std::string& bytes = drained.bytes;
  char buffer[65536];
  while (ready(fd, POLLIN, stop)) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t room = limit - bytes.size();
      if (static_cast<std::size_t>(n) > room) drained.overflowed = true;
      bytes.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return drained;
}

void feed(int fd, const std::string& bytes, int stop) {
  // A write larger than the room in the pipe would block past `stop`.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::size_t done = 0;
  while (done < bytes.size() && ready(fd, POLLOUT, stop)) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      return;  // the program stopped reading; its exit status tells the rest
    }
  }
}

ExitStatus decode(int raw) {
  if (WIFEXITED(raw)) return ExitStatus{true, WEXITSTATUS(raw), 0};
  return ExitStatus{false, 0, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool overridden = false;
    for (const auto& [name, value] : extra) {
      if (text.starts_with(name + "=")) overridden = true;
    }
    if (!overridden) env.emplace_back(text);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Writing to a program that has exited must be an error, not a signal.
void ignore_sigpipe_once() {
  static const bool done = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

// Where a bare program name is found, as execvp would search PATH; done
// before fork, since the child may only make system calls.
Result<std::string> resolve_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string search = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  int reason = ENOENT;
  std::size_t begin = 0;
  while (begin <= search.size()) {
    const std::size_t end = std::min(search.find(':', begin), search.size());
    const std::string folder = end == begin ? "." : search.substr(begin, end - begin);
    const std::string candidate = folder + "/" + name;
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      reason = EACCES;
    }
    begin = end + 1;
  }
  return fail(errno_text(reason));
}

// Everything the child needs, prepared before fork.
struct ChildPlan {
  static constexpr int kNull = -1;  // /dev/null
  static constexpr int kKeep = -2;  // ours, inherited
  const char* program = nullptr;
  char** argv = nullptr;
  char** envp = nullptr;
  int in = kNull, out = kNull, err = kNull;
  int failure_report = -1;  // the exec's errno goes here when it fails
  bool die_with_parent = true;
  pid_t parent = 0;
};

[[noreturn]] void child_failed(const ChildPlan& plan) {
  const int reason = errno;
  (void)!::write(plan.failure_report, &reason, sizeof reason);
  ::_exit(127);
}

// Only system calls from here: another thread may have held a lock at fork.
void child_stream(const ChildPlan& plan, int from, int target, int null_flags) {
  if (from == ChildPlan::kKeep) return;
  if (from == ChildPlan::kNull) {
    from = ::open("/dev/null", null_flags);
    if (from < 0) child_failed(plan);
  }
  // dup2 onto itself keeps close-on-exec; clear it instead.
  if (from == target ? ::fcntl(from, F_SETFD, 0) < 0 : ::dup2(from, target) < 0) child_failed(plan);
}

[[noreturn]] void run_child(const ChildPlan& plan) {
  // A program we started does not outlive us: a killed kilnpress must not
  // leave a writer writing on.
  if (plan.die_with_parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_failed(plan);
    if (::getppid() != plan.parent) ::_exit(127);  // we died before the line above
  }
  // Own process group, so kill() reaches a whole pipeline; default signals
  // and an empty mask, whatever this process has set for itself.
  ::setpgid(0, 0);
  for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  child_stream(plan, plan.in, STDIN_FILENO, O_RDONLY);
  child_stream(plan, plan.out, STDOUT_FILENO, O_WRONLY);
  child_stream(plan, plan.err, STDERR_FILENO, O_WRONLY);
  ::execve(plan.program, plan.argv, plan.envp);
  child_failed(plan);
}

}  // namespace

std::string ExitStatus::describe() const {
  if (exited) return "exit status: " + std::to_string(code);
  const char* abbrev = sigabbrev_np(signal);
  return "signal: " + std::to_string(signal) + (abbrev ? std::string(" (SIG") + abbrev + ")" : "");
}

// Shared by the handle and its reader threads, so that a handle dropped
// before the program closed its pipes leaves the readers something to fill.
struct Process::Pipes {
  std::thread out_reader, err_reader, input_writer;
  Drained out, err;
  // Closing `stop.write` sends every thread home: a child that outlived the
  // program can hold its pipes open for as long as it likes.
  Pipe stop;
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;

  Pipes() {
    if (auto made = make_pipe()) stop = std::move(*made);
  }
  int stop_fd() const { return stop.read.get(); }
  // Runs at the end of each thread.
  void done() {
    std::lock_guard lock(mutex);
    ++finished;
    changed.notify_all();
  }
  int started() const {
    return out_reader.joinable() + err_reader.joinable() + input_writer.joinable();
  }
  // Have all threads finished by `deadline`?
  bool finished_by(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return changed.wait_until(lock, deadline, [this] { return finished == started(); });
  }
  void give_up() { stop.write.reset(); }
  void join() {
    for (auto* t : {&out_reader, &err_reader, &input_writer}) {
      if (t->joinable()) t->join();
    }
  }
  void detach() {
    for (auto* t : {&out_reader, &err_reader, &input_writer}) {
      if (t->joinable()) t->detach();
    }
  }
};

Process::Process(pid_t pid, std::shared_ptr<Pipes> pipes)
    : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))), pipes_(std::move(pipes)) {}

Process::~Process() {
  if (pidfd_ >= 0) ::close(pidfd_);
  // The readers end when the program (and its children) close the pipes.
  pipes_->detach();
  if (status_) return;
  // Reaped in the background, so a program left running leaves no zombie.
  try {
    std::thread([pid = pid_] {
      int raw = 0;
      while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the program stays a zombie until we exit.
  }
}

Result<std::unique_ptr<Process>> Process::start(const std::vector<std::string>& argv, ProcessOptions options) {
  if (argv.empty()) return fail("no program given");
  ignore_sigpipe_once();
  // Whatever path this takes, no copy of the input (perhaps a password) is left.
  struct WipeInput {
    std::optional<std::string>& input;
    ~WipeInput() {
      if (input) wipe(*input);
    }
  } wipe_input{options.input};
  auto program = resolve_program(argv[0]);
  if (!program) return std::move(program).take_error();

  Pipe in, out, err;
  ChildPlan plan;
  plan.program = program->c_str();
  plan.die_with_parent = options.die_with_parent;
  auto connect = [&](Output mode, Pipe& pipe, int& plan_fd) -> Status {
    if (mode == Output::kCapture) {
      auto made = make_pipe();
      if (!made) return std::move(made).take_error();
      pipe = std::move(*made);
      plan_fd = pipe.write.get();
    } else if (mode == Output::kInherit) {
      plan_fd = ChildPlan::kKeep;
    }
    return {};
  };
  if (options.input) {
    auto made = make_pipe();
    if (!made) return std::move(made).take_error();
    in = std::move(*made);
    plan.in = in.read.get();
  } else if (options.inherit_input) {
    plan.in = ChildPlan::kKeep;
  }
  if (auto s = connect(options.out, out, plan.out); !s) return std::move(s).take_error();
  if (auto s = connect(options.err, err, plan.err); !s) return std::move(s).take_error();
  auto failure_report = make_pipe();
  if (!failure_report) return std::move(failure_report).take_error();
  plan.failure_report = failure_report->write.get();

  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment_with(options.extra_env);
  auto arg_ptrs = pointers(args);
  auto env_ptrs = pointers(env);
  plan.argv = arg_ptrs.data();
  plan.envp = env_ptrs.data();
  plan.parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) return fail(errno_text(errno));
  if (pid == 0) run_child(plan);  // never returns
  for (auto& arg : args) wipe(arg);  // an argument may be a password (macOS's networksetup)

  failure_report->write.reset();
  int child_errno = 0;
  ssize_t got;
  while ((got = ::read(failure_report->read.get(), &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return fail(errno_text(child_errno));
  }

  auto pipes = std::make_shared<Pipes>();
  in.read.reset();
  out.write.reset();
  err.write.reset();
  if (options.out == Output::kCapture) {
    pipes->out_reader = std::thread([fd = std::move(out.read), p = pipes, limit = options.output_limit] {
      p->out = drain(fd.get(), limit, p->stop_fd());
      p->done();
    });
  }
  if (options.err == Output::kCapture) {
    pipes->err_reader = std::thread([fd = std::move(err.read), p = pipes, limit = options.output_limit] {
      p->err = drain(fd.get(), limit, p->stop_fd());
      p->done();
    });
  }
  if (options.input) {
    pipes->input_writer = std::thread([fd = std::move(in.write), p = pipes, bytes = std::move(*options.input)]() mutable {
      feed(fd.get(), bytes, p->stop_fd());
      wipe(bytes);  // it may be a password
      p->done();
    });
  }
  return std::unique_ptr<Process>(new Process(pid, std::move(pipes)));
}

Result<std::optional<ExitStatus>> Process::try_wait() {
  if (status_) return status_;
  int raw = 0;
  const pid_t got = ::waitpid(pid_, &raw, WNOHANG);
  if (got < 0) return fail(errno_text(errno));
  if (got == 0) return std::optional<ExitStatus>{};
  status_ = decode(raw);
  return status_;
}

Result<std::optional<ExitStatus>> Process::wait_up_to(std::chrono::milliseconds limit) {
  if (!status_) {
    if (pidfd_ >= 0) {
      pollfd exited{pidfd_, POLLIN, 0};
      while (::poll(&exited, 1, static_cast<int>(limit.count())) < 0 && errno == EINTR) {
      }
    } else {
      std::this_thread::sleep_for(limit);
    }
  }
  return try_wait();
}

Result<Completed> Process::wait(std::optional<std::chrono::milliseconds> limit) {
  Completed done;
  if (!limit) {
    if (!status_) {
      int raw = 0;
      while (::waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) return fail(errno_text(errno));
      }
      status_ = decode(raw);
    }
    pipes_->join();
  } else {
    const auto deadline = std::chrono::steady_clock::now() + *limit;
    auto pause = std::chrono::milliseconds(1);
    while (!status_) {
      auto polled = try_wait();
      if (!polled) return std::move(polled).take_error();
      if (*polled) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        kill();
        done.timed_out = true;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    // The limit covers the pipes too: a child the program left behind may
    // hold them open long after the program itself has exited.
    if (!pipes_->finished_by(deadline)) {
      done.timed_out = true;
      kill();
      // A child that left the process group is out of reach; stop listening.
      if (!pipes_->finished_by(std::chrono::steady_clock::now() + kPipeGrace)) pipes_->give_up();
    }
    pipes_->join();
  }
  done.status = *status_;
  done.out = std::move(pipes_->out.bytes);
  done.err = std::move(pipes_->err.bytes);
  done.overflowed = pipes_->out.overflowed || pipes_->err.overflowed;
  return done;
}

void Process::kill() {
  // The group outlives its first member: what the program started may still
  // run after it has exited.
  ::kill(-pid_, SIGKILL);
  if (!status_) ::kill(pid_, SIGKILL);
}

Result<Completed> run(const std::vector<std::string>& argv, ProcessOptions options) {
  const auto limit = options.time_limit;
  auto started = Process::start(argv, std::move(options));
  if (!started) return std::move(started).take_error();
  return (*started)->wait(limit);
}

}  // namespace kiln
