/*
 * Hands out char blocks that are zero-filled or hold a copy of a text. Each maker first releases
 * the block it replaces and then goes through allocate_zeroed, which reports a failed request.
 */
#include "COMMON/genmem.h"

#include <cstring>
#include <new>

#include "COMMON/genutil.h"
#include "platform/psystem.h"

namespace {

char* allocate_zeroed(uint32_t size) {
  // The nothrow form returns null, so the failure can be reported with its size; plain new would
  // throw instead.
  char* block = new (std::nothrow) char[size];
  if (block == nullptr) {
    bug("Could not allocate memory for pointer!",
        "create_ptr() - *temp_ptr (%lu)", static_cast<unsigned long>(size));
  }
  std::memset(block, 0, size);
  return block;
}

}  // namespace

char* create_ptr(const char* text, char* old_block) {
  delete[] old_block;
  if (text == nullptr) return nullptr;
  std::size_t length = std::strlen(text);
  // The length plus one covers the NUL: "hello" takes 6 bytes.
  char* block = allocate_zeroed(static_cast<uint32_t>(length + 1));
  std::memcpy(block, text, length + 1);
  return block;
}

char* create_ptr(uint16_t size, char* old_block) {
  delete[] old_block;
  if (size == 0) return nullptr;
  return allocate_zeroed(size);
}

char* create_block(uint32_t size, char* old_block) {
  delete[] old_block;
  if (size == 0) return nullptr;
  return allocate_zeroed(size);
}

uint32_t get_coreleft() {
  return psys_free_memory();
}

int32_t get_coretotal() {
  return 0;
}

int16_t get_heapcheck() {
  return 0;
}
