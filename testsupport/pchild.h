#ifndef TESTSUPPORT_PCHILD_H
#define TESTSUPPORT_PCHILD_H

// Tests only: runs a piece of a test in a child process of its own, for what
// must not happen to the test program itself (closed descriptors, ignored
// signals, limits, a call that might block for good).

#include <functional>

struct CHILD_END_TYPE {
  bool exited = false;  // else ended by a signal
  int status = -1;      // exit status, or the signal's number
};

// The body's result is the child's exit status. A body still running after
// timeout_seconds is ended by SIGALRM, so a call that blocks shows as that
// signal instead of hanging the test.
CHILD_END_TYPE run_in_child(const std::function<int()>& body,
                            unsigned timeout_seconds = 10);

// Points the process's real standard output at a new file; false when it
// cannot be made.
bool redirect_stdout_to(const char* path);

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

// Touches stack that a report may need later: stack grown after an
// address-space limit is set would count against it.
void grow_stack();

// Limits the address space to what is mapped now and a little more, then
// takes every heap block that is left, down to the smallest; from then on
// any allocation fails. False when the limit cannot be set. For a child
// only: the process cannot allocate again.
bool exhaust_memory();

#endif
