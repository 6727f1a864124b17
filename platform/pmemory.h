#ifndef PLATFORM_PMEMORY_H
#define PLATFORM_PMEMORY_H

#include <cstddef>

// A buffer of many megabytes, for a whole file read at once. The host backs
// it with its large pages where it has them, so that filling it costs a
// few hundred page faults instead of one for every 4 KiB: for a file of
// hundreds of megabytes, more than the reading itself.
class PLARGE_BUFFER_TYPE {
 public:
  PLARGE_BUFFER_TYPE() = default;
  ~PLARGE_BUFFER_TYPE();
  PLARGE_BUFFER_TYPE(PLARGE_BUFFER_TYPE&& other) noexcept;
  PLARGE_BUFFER_TYPE& operator=(PLARGE_BUFFER_TYPE&& other) noexcept;
  PLARGE_BUFFER_TYPE(const PLARGE_BUFFER_TYPE&) = delete;
  PLARGE_BUFFER_TYPE& operator=(const PLARGE_BUFFER_TYPE&) = delete;

  // Room for size bytes (not zeroed), in place of any held before. False,
  // holding nothing, where the host has no memory for it.
  bool allocate(size_t size);
  // Gives the memory back.
  void release();
  char* data() const { return block; }
  size_t size() const { return length; }

 private:
  char* block = nullptr;
  size_t length = 0;
  size_t mapped = 0;  // bytes the host mapped, 0 for the heap
};

#endif
