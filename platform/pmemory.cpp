#include "platform/pmemory.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace {

// Below this the heap serves: a few large pages would be wasted on it.
constexpr size_t large_buffer_minimum = 4 * 1024 * 1024;
// The host's large page; the mapping is rounded up to it so that its last
// part is a large page too.
constexpr size_t large_page = 2 * 1024 * 1024;

}  // namespace

PLARGE_BUFFER_TYPE::~PLARGE_BUFFER_TYPE() {
  release();
}

PLARGE_BUFFER_TYPE::PLARGE_BUFFER_TYPE(PLARGE_BUFFER_TYPE&& other) noexcept {
  *this = std::move(other);
}

PLARGE_BUFFER_TYPE& PLARGE_BUFFER_TYPE::operator=(
    PLARGE_BUFFER_TYPE&& other) noexcept {
  if (this != &other) {
    release();
    std::swap(block, other.block);
    std::swap(length, other.length);
    std::swap(mapped, other.mapped);
  }
  return *this;
}

bool PLARGE_BUFFER_TYPE::allocate(size_t size) {
  release();
  if (size >= large_buffer_minimum) {
    size_t rounded = (size + large_page - 1) / large_page * large_page;
    void* map = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) {
      // Only advice: where the host has no large pages, small ones serve.
      ::madvise(map, rounded, MADV_HUGEPAGE);
      block = static_cast<char*>(map);
      length = size;
      mapped = rounded;
      return true;
    }
  }
  // A small buffer, or a host that maps nothing: the heap, which also keeps
  // an empty buffer's data() valid.
  block = new (std::nothrow) char[size == 0 ? 1 : size];
  length = block == nullptr ? 0 : size;
  return block != nullptr;
}

void PLARGE_BUFFER_TYPE::release() {
  if (block == nullptr) return;
  if (mapped > 0) {
    ::munmap(block, mapped);
  } else {
    delete[] block;
  }
  block = nullptr;
  length = 0;
  mapped = 0;
}
