#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "core/fd_posix.h"
#include "core/spawn.h"

extern char** environ;

// How the child is kept from every descriptor but 0-2, and how its exit is watched:
//  - glibc: a file action closes everything from 3 up (addclosefrom_np); a pidfd signals the exit.
//  - macOS: every descriptor closes at exec by default (POSIX_SPAWN_CLOEXEC_DEFAULT) but the ones
//    the child gets on 0-2; the exit is polled for.
//  - other C libraries of Linux (musl): a file action closes each descriptor above 2 that would
//    survive the exec, as listed in /proc/self/fd; a pidfd.
// DRAVIX_SPAWN_PORTABLE builds the listing and the polled exit on glibc too: a test configuration
// that runs the code macOS and musl use.
#if defined(__APPLE__)
#define DRAVIX_CLOSE_BY_DEFAULT 1
#elif defined(__GLIBC__) && !defined(DRAVIX_SPAWN_PORTABLE)
#define DRAVIX_CLOSE_FROM 1
#endif
#if defined(SYS_pidfd_open) && !defined(DRAVIX_SPAWN_PORTABLE)
#define DRAVIX_PIDFD 1
#endif

namespace dravix {
namespace {

using Clock = std::chrono::steady_clock;

// A close-on-exec descriptor numbered 3 or above, so that placing it on 1 or 2 in the child
// always makes a fresh, inheritable copy even when the caller runs with 0-2 closed.
Fd above_standard(Fd fd) {
  if (fd.get() > 2) return fd;
  Fd moved(fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
  if (!moved.open()) throw SystemError(errno, "");
  return moved;
}

struct Pipe {
  Fd read_end;
  Fd write_end;
};

Pipe make_pipe() {
  int fds[2];
#ifdef __APPLE__
  // No pipe2 there: close-on-exec is set just after (a fork in another thread between the two
  // could inherit the pipe; the hook has no other thread).
  if (pipe(fds) != 0) throw SystemError(errno, "");
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);
  for (const int fd : fds) {
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) throw SystemError(errno, "");
  }
#else
  if (pipe2(fds, O_CLOEXEC) != 0) throw SystemError(errno, "");
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);
#endif
  Pipe p;
  p.read_end = above_standard(std::move(read_end));
  p.write_end = above_standard(std::move(write_end));
  return p;
}

void check(int error) {
  if (error != 0) throw SystemError(error, "");
}

// The spawn objects, each owned from the moment it is initialised.
class FileActions {
 public:
  FileActions() { check(posix_spawn_file_actions_init(&actions_)); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { check(posix_spawnattr_init(&attr_)); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class SpawnSettings {
 public:
  SpawnSettings(int out, int err) {
    check(posix_spawn_file_actions_adddup2(actions_.get(), out, STDOUT_FILENO));
    check(posix_spawn_file_actions_adddup2(actions_.get(), err, STDERR_FILENO));
    // The child leads a process group of its own, so that a time-out ends everything it started
    // and left in that group (the pipes a grandchild holds open included).
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
    check(posix_spawnattr_setpgroup(attr_.get(), 0));
#if defined(DRAVIX_CLOSE_FROM)
    check(posix_spawn_file_actions_addclosefrom_np(actions_.get(), 3));
#elif defined(DRAVIX_CLOSE_BY_DEFAULT)
    check(posix_spawn_file_actions_addinherit_np(actions_.get(), STDIN_FILENO));
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
    close_inherited_descriptors();
#endif
    // Signals the caller ignores (an interpreter ignores SIGPIPE, and so does the native hook)
    // are default again in the child.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    check(posix_spawnattr_setsigdefault(attr_.get(), &defaults));
    check(posix_spawnattr_setflags(attr_.get(), flags));
  }

  const posix_spawn_file_actions_t* actions() { return actions_.get(); }
  const posix_spawnattr_t* attr() { return attr_.get(); }

 private:
  // A close action for every descriptor above 2 that the exec would keep: those listed in
  // /proc/self/fd, or every number below the descriptor limit where there is no such list.
  void close_inherited_descriptors() {
    auto add = [&](int fd) {
      const int flags = fcntl(fd, F_GETFD);
      if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0) {
        check(posix_spawn_file_actions_addclose(actions_.get(), fd));
      }
    };
    if (DIR* listing = opendir("/proc/self/fd")) {
      const int own = dirfd(listing);
      while (const dirent* entry = readdir(listing)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != own) add(fd);
      }
      closedir(listing);
      return;
    }
    rlimit limit;
    const int top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                        ? static_cast<int>(limit.rlim_cur)
                        : 65536;
    for (int fd = 3; fd < top; ++fd) add(fd);
  }

  FileActions actions_;
  SpawnAttributes attr_;
};

Fd open_pidfd(pid_t pid) {
#ifdef DRAVIX_PIDFD
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return Fd(static_cast<int>(fd));
  }
#endif
  (void)pid;
  return Fd();
}

// The child's side of the wait: its pipes, and whether it has been reaped.
class Child {
 public:
  Child(pid_t pid, Fd out, Fd err, std::string* output)
      : pid_(pid), pidfd_(open_pidfd(pid)), output_(output) {
    pipes_[0] = std::move(out);
    pipes_[1] = std::move(err);
  }
  ~Child() {
    if (!reaped_) kill_tree_and_reap();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool done() const { return reaped_ && !pipes_[0].open() && !pipes_[1].open(); }
  int status() const { return status_; }

  // Waits for something to happen, at most until `deadline`. False when the deadline passed.
  bool step(Clock::time_point deadline, const InterruptCheck& interrupted) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[3];
    Fd* polled[2] = {nullptr, nullptr};
    int count = 0;
    for (Fd& pipe : pipes_) {
      if (pipe.open()) {
        polled[count] = &pipe;
        fds[count++] = {pipe.get(), POLLIN, 0};
      }
    }
    const bool watch_exit = !reaped_ && pidfd_.open();
    if (watch_exit) fds[count++] = {pidfd_.get(), POLLIN, 0};
    // Without a process descriptor the exit is polled for, a few times a second at most.
    int timeout = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    if (!reaped_ && !watch_exit) timeout = std::min(timeout, count == 0 ? 5 : 50);
    const int ready = poll(fds, count, timeout);
    if (ready < 0) {
      if (errno != EINTR) throw SystemError(errno, "");
      if (interrupted && interrupted()) throw Interrupted();
      return true;
    }
    for (int i = 0; i < 2 && polled[i] != nullptr; ++i) {
      if (fds[i].revents != 0) read_some(*polled[i], polled[i] == &pipes_[0] ? output_ : nullptr);
    }
    if (!reaped_) try_reap();
    return true;
  }

  // Ends the child's process group, the child and whatever it started there, and reaps the
  // child. The group is signalled while the child is unreaped (its number is then the group's and
  // no other's) or while a pipe is still held open by something it started. Processes that left
  // the group (a helper started with setsid) are not touched.
  void kill_tree_and_reap() {
    if (!reaped_ || pipes_[0].open() || pipes_[1].open()) kill(-pid_, SIGKILL);
    if (reaped_) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

 private:
  // Reads what a ready pipe holds, keeping it only when asked to; closes the pipe at its end.
  static void read_some(Fd& pipe, std::string* keep) {
    char buffer[65536];
    const ssize_t n = read(pipe.get(), buffer, sizeof buffer);
    if (n > 0 && keep != nullptr) keep->append(buffer, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) pipe.reset();
  }

  void try_reap() {
    const pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
  }

  pid_t pid_;
  Fd pidfd_;
  std::string* output_;
  Fd pipes_[2];
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace

bool entry_exists(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return true;
  if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) throw SystemError(errno, path);
  return false;
}

ChildOutcome run_drained(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         const InterruptCheck& interrupted, std::string* output) {
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    if (arg.find('\0') != std::string::npos) throw EmbeddedNulError();
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  Pipe out = make_pipe();
  Pipe err = make_pipe();
  pid_t pid;
  {
    SpawnSettings settings(out.write_end.get(), err.write_end.get());
    const int error =
        posix_spawnp(&pid, args[0], settings.actions(), settings.attr(), args.data(), environ);
    if (error != 0) throw SystemError(error, argv[0]);
  }
  out.write_end.reset();
  err.write_end.reset();

  Child child(pid, std::move(out.read_end), std::move(err.read_end), output);
  const Clock::time_point deadline = Clock::now() + limit;
  while (!child.done()) {
    if (!child.step(deadline, interrupted)) {
      child.kill_tree_and_reap();
      return {true, 0};
    }
  }
  return {false, child.status()};
}

}  // namespace dravix
