#ifndef BENCH_BENCH_SUPPORT_H
#define BENCH_BENCH_SUPPORT_H

// What every benchmark measures against, in one place: the clock, the
// median, the user's file put durably on the disk before a run, and the
// floor of every change to the file, one durable copy of it. The floor is
// the host's own, so it is called directly and never through the program's
// platform layer.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "testsupport/testsupport.h"

inline void bench_sync_path(const char* path, int flags) {
  int fd = ::open(path, flags | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0)
    bench_fail(std::string("cannot sync ") + path);
  ::close(fd);
}

inline std::string bench_dir_of(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

// The floor of a rebuild, in seconds: the whole file copied inside the
// kernel to a temporary file, put on the disk, renamed over the last copy,
// and the directory synced so that the rename holds. Host paths.
inline double bench_durable_copy(const std::string& from,
                                 const std::string& to) {
  std::string temporary = to + ".tmp";
  auto start = BENCH_CLOCK_TYPE::now();
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  struct stat info;
  if (in < 0 || out < 0 || ::fstat(in, &info) != 0) {
    bench_fail("cannot copy " + from);
  }
  for (off_t left = info.st_size; left > 0;) {
    ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr,
                                      static_cast<size_t>(left), 0);
    if (moved <= 0) bench_fail("copy_file_range failed on " + from);
    left -= moved;
  }
  if (::fsync(out) != 0) bench_fail("cannot sync " + temporary);
  ::close(out);
  ::close(in);
  if (::rename(temporary.c_str(), to.c_str()) != 0) {
    bench_fail("cannot rename " + to);
  }
  bench_sync_path(bench_dir_of(to).c_str(), O_RDONLY | O_DIRECTORY);
  return bench_seconds_since(start);
}

// The user's file as it normally is: on the disk, nothing of it waiting to
// be written, so that no run pays for the set-up's writes. A host path.
inline void bench_put_durably(const std::string& path,
                              const std::string& bytes) {
  write_host_file(path, bytes);
  bench_sync_path(path.c_str(), O_RDONLY);
  bench_sync_path(bench_dir_of(path).c_str(), O_RDONLY | O_DIRECTORY);
}

#endif
