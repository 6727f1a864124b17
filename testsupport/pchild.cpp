#include "testsupport/pchild.h"

// The one file outside platform/ that calls the host itself: a test's child
// process is made, limited and redirected here, around the platform's own
// code that the test checks, so it cannot go through that code.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <new>

CHILD_END_TYPE run_in_child(const std::function<int()>& body,
                            unsigned timeout_seconds) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGALRM, SIG_DFL);
    alarm(timeout_seconds);
    _exit(body());
  }
  CHILD_END_TYPE end;
  int wait_status = 0;
  if (child < 0 || waitpid(child, &wait_status, 0) != child) return end;
  if (WIFEXITED(wait_status)) {
    end.exited = true;
    end.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    end.status = WTERMSIG(wait_status);
  }
  return end;
}

bool redirect_stdout_to(const char* path) {
  std::fflush(stdout);
  int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0) return false;
  ::close(file);
  return true;
}

// Out of line, so that the reserve is a frame of its own below the caller's.
[[gnu::noinline]] void grow_stack() {
  volatile char reserve[1 << 20];
  for (std::size_t i = 0; i < sizeof reserve; i += 4096) reserve[i] = 1;
}

namespace {

// Stored through a volatile so that the compiler cannot leave the blocks out.
char* volatile last_block_taken = nullptr;

}  // namespace

bool exhaust_memory() {
  grow_stack();
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return false;
  bool read = std::fscanf(statm, "%ld", &pages) == 1;
  std::fclose(statm);
  if (!read) return false;
  rlimit limit{};
  constexpr rlim_t headroom = rlim_t{16} << 20;
  limit.rlim_cur = static_cast<rlim_t>(pages) *
                       static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                   headroom;
  limit.rlim_max = limit.rlim_cur;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return false;
  for (std::size_t size = std::size_t{1} << 24; size >= 8; size /= 2) {
    for (;;) {
      char* block = new (std::nothrow) char[size];
      if (block == nullptr) break;
      last_block_taken = block;
    }
  }
  return true;
}
