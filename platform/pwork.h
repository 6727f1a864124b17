#ifndef PLATFORM_PWORK_H
#define PLATFORM_PWORK_H

#include <cstddef>
#include <functional>

// Work shared among the host's processors, for the few steps that read far
// more than one processor reads in the time the disk takes to write the
// result.

// How many jobs pwork_run runs at once: the host's processors (or the count
// a test set), at least 1; 1 in a process whose address space or data is
// limited, where every thread's own stack and heap would use up the limit.
size_t pwork_threads();

// Into how many parts work on so many bytes is best cut: parts of at least
// 512 KiB (a smaller part costs more in starting its thread than it saves),
// and four for each thread, so that a thread whose parts go fast takes more
// of them and all end close together. 0 or 1: no parts worth a thread.
size_t pwork_parts(size_t bytes);

// Runs job(0), ..., job(count - 1), each exactly once, on up to
// pwork_threads() threads, the caller's among them, and returns when every
// one has ended. Where the host gives fewer threads, the caller runs the
// rest itself: the results are the same, only later. Jobs must not write
// what another job reads or writes. false when a job failed by throwing
// (out of memory, above all): no exception leaves the call, and every
// other job still ran once.
[[nodiscard]] bool pwork_run(size_t count,
                             const std::function<void(size_t)>& job);

// Tests only: at most this many threads (1: every job in the caller); 0
// restores the host's count.
void set_pwork_threads(size_t threads);

#endif
