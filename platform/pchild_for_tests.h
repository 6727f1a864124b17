#ifndef PLATFORM_PCHILD_FOR_TESTS_H
#define PLATFORM_PCHILD_FOR_TESTS_H

// Tests only: runs a piece of a test in a child process of its own, for what
// must not happen to the test program itself (closed descriptors, ignored
// signals, limits, a call that might block for good).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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

#endif
