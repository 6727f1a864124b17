#ifndef COMMON_GENMEM_H
#define COMMON_GENMEM_H

#include <cstdint>

// Checked allocation. Every heap block of the library comes from create_ptr
// and belongs to the caller, who releases it with delete[] or hands it back
// to create_ptr as the block to replace. A request that cannot be met ends
// the program through the bug report; a non-zero request never gives null.

// Releases old_block (may be null), then returns a new copy of text with its
// NUL, or null when text is null. text must not lie inside old_block.
// A text of more than 65,534 characters, which no 16-bit size can hold with
// its NUL, gets a block sized wide: it is copied whole, never wrapped short.
char* create_ptr(const char* text, char* old_block);

// Releases old_block (may be null), then returns size zero bytes, or null
// when size is 0.
char* create_ptr(uint16_t size, char* old_block);

// A zero-filled block larger than any 16-bit size, for the texts that a
// 16-bit length can describe but not hold with their terminator (a text of
// 65,535 bytes and its NUL). Same ownership and failure as create_ptr.
char* create_block(uint32_t size, char* old_block);

uint32_t get_coreleft();
int32_t get_coretotal();  // always 0
int16_t get_heapcheck();  // always 0: no heap check is made

#endif
