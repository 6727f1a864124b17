#ifndef BENCH_BENCH_COMMON_H
#define BENCH_BENCH_COMMON_H

// What the benchmarks of every host share, with no host call in it: the
// clock, the median, the failure, and the texts they add and time.
// bench_support.h adds the POSIX floors.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using BENCH_CLOCK_TYPE = std::chrono::steady_clock;

inline double bench_seconds_since(BENCH_CLOCK_TYPE::time_point start) {
  return std::chrono::duration<double>(BENCH_CLOCK_TYPE::now() - start).count();
}

// The middle value; of an even count the mean of the two in the middle.
inline double bench_median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A benchmark whose floor cannot be measured has no figures to give.
[[noreturn]] inline void bench_fail(const std::string& what) {
  std::fprintf(stderr, "benchmark: %s\n", what.c_str());
  std::exit(1);
}

// A record of `size` bytes in the file's encoding: letters, a line break
// code every 61 bytes, and the end byte.
inline std::string bench_record_of(int seed, size_t size) {
  std::string text = "Text " + std::to_string(seed) + ": ";
  while (text.size() + 1 < size) {
    text.push_back(static_cast<char>(
        'a' + (text.size() * 7 + static_cast<size_t>(seed)) % 26));
    if (text.size() % 61 == 0) text.push_back('\xFC');
  }
  text.push_back('\xFE');
  return text;
}

// A plain text file of about `size` bytes for the tool to add.
inline std::string bench_plain_text_of(int seed, size_t size) {
  std::string text;
  while (text.size() + 62 <= size) {
    for (int i = 0; i < 60; ++i) {
      text.push_back(static_cast<char>(
          'a' + (text.size() * 5 + static_cast<size_t>(seed)) % 26));
    }
    text.push_back('\n');
  }
  return text;
}

#endif
