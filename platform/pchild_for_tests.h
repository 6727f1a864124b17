#ifndef PLATFORM_PCHILD_FOR_TESTS_H
#define PLATFORM_PCHILD_FOR_TESTS_H

// Tests only: runs a piece of a test in a child process of its own, for what
// must not happen to the test program itself (closed descriptors, ignored
// signals, limits, a call that might block for good).

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <new>

struct CHILD_END_TYPE {
  bool exited = false;  // else ended by a signal
  int status = -1;      // exit status, or the signal's number
};

// The body's result is the child's exit status. A body still running after
// timeout_seconds is ended by SIGALRM, so a call that blocks shows as that
// signal instead of hanging the test.
inline CHILD_END_TYPE run_in_child(const std::function<int()>& body,
                                   unsigned timeout_seconds = 10) {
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

// Points the process's real standard output at a new file; false when it
// cannot be made.
inline bool redirect_stdout_to(const char* path) {
  std::fflush(stdout);
  int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0) return false;
  ::close(file);
  return true;
}

// The sanitizers reserve more address space than any limit leaves, and
// report an exhausted heap instead of failing the allocation.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool memory_can_be_exhausted = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool memory_can_be_exhausted = false;
#else
constexpr bool memory_can_be_exhausted = true;
#endif
#else
constexpr bool memory_can_be_exhausted = true;
#endif

// Touches stack that a report may need later: stack grown after the limit
// is set would count against it.
[[gnu::noinline]] inline void grow_stack() {
  volatile char reserve[1 << 20];
  for (std::size_t i = 0; i < sizeof reserve; i += 4096) reserve[i] = 1;
}

// Stored through a volatile so that the compiler cannot leave the blocks out.
inline char* volatile last_block_taken = nullptr;

// Limits the address space to what is mapped now and a little more, then
// takes every heap block that is left, down to the smallest; from then on
// any allocation fails. False when the limit cannot be set.
inline bool exhaust_memory() {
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

#endif
