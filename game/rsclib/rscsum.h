#ifndef GAME_RSCLIB_RSCSUM_H
#define GAME_RSCLIB_RSCSUM_H

#include <cstdint>
#include <string>

// A 64-bit checksum of a text's bytes, by which a later run tells
// whether a text is still what an export or import saw. Stored in manifests
// and import records as 16 lower-case hex digits; never change the function.
uint64_t text_checksum(const std::string& bytes);
std::string checksum_hex(uint64_t checksum);
// False unless text is exactly what checksum_hex writes.
bool parse_checksum_hex(const std::string& text, uint64_t& checksum);

#endif
