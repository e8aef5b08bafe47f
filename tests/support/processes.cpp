/*
 * Runs test bodies in forked children and turns what happens there into exit codes. A body's
 * result becomes 0, 1 or 2, the child leaves with it through _exit, which skips the exit handlers
 * and buffered output copied from the parent, and the parent reads it back with waitpid. For two
 * processes, a pipe holds the child until the parent is about to run the same body itself.
 */
#include "support/processes.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace kd::test {

namespace {

constexpr uid_t kNobody = 65534;

// The child's exit code once it has ended.
int wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid");
  }
  // A child ended by a signal has no exit code; 3 keeps that from passing for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

int outcome_of(const std::function<bool()>& body) noexcept {
  try {
    return body() ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "im zweiten Prozess: %s\n", error.what());
  } catch (...) {
  }
  return 2;
}

}  // namespace

int run_unprivileged(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    // Groups and gid go before the uid, because after setuid the process may no longer change
    // them.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(4);
    }
    ::_exit(outcome_of(body));
  }
  return wait_for(child);
}

void hand_to_unprivileged(const std::filesystem::path& path) {
  if (::geteuid() == 0 && ::chown(path.c_str(), kNobody, kNobody) != 0) {
    throw std::runtime_error("chown " + path.string());
  }
}

int run_in_two_processes(const std::function<void()>& body) {
  int start[2];
  if (::pipe(start) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::close(start[1]);
    char go = 0;
    // The parent's write, or its end closing, releases the child.
    while (::read(start[0], &go, 1) < 0 && errno == EINTR) {
    }
    ::_exit(outcome_of([&] {
      body();
      return true;
    }));
  }
  ::close(start[0]);
  const char go = 'x';
  const bool released = ::write(start[1], &go, 1) == 1;
  ::close(start[1]);
  const int here = outcome_of([&] {
    body();
    return true;
  });
  const int there = wait_for(child);
  // Thrown only now, so that the child has been waited for and no zombie is left behind.
  if (!released) throw std::runtime_error("pipe write");
  return (here != 0 ? 1 : 0) + (there != 0 ? 1 : 0);
}

}  // namespace kd::test
