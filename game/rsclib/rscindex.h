#ifndef GAME_RSCLIB_RSCINDEX_H
#define GAME_RSCLIB_RSCINDEX_H

#include <cstdint>
#include <string>
#include <vector>

#include "game/COMMON/mernfile1.h"
#include "platform/pstream.h"

// The resource file's index as it stands on disk, read without the limits
// of RSC_TYPE::read_header, so that a damaged or over-full file can still be
// shown and checked. Only the header, the index and the file's size are
// read.
struct RSC_RAW_INDEX_TYPE {
  int64_t file_size = 0;
  bool has_header = false;  // the file holds the two bytes of the length
  int16_t header_length = 0;
  // The entries the header length covers, as read_header counts them.
  int32_t declared_entries = 0;
  // Those of them that the file holds whole.
  std::vector<RSC_ENTRY_TYPE> entries;
};

// Reads the index of an open stream; false when a read of the index
// failed.
bool read_raw_index(PSTREAM_TYPE* stream, RSC_RAW_INDEX_TYPE& index);

// One structural problem and where it lies: the entry's position (-1 for
// the header) and the byte of the file where its field starts.
struct RSC_PROBLEM_TYPE {
  int32_t entry;
  int32_t byte;
  std::string message;
};

// Every problem of the index: a header length that is not 2 + 6 x N, an
// index past the end of the file, more than 1998 entries, an empty index, a
// first text inside the index, offsets that decrease, texts past the end of
// the file or longer than 65,535 bytes, an end marker whose offset is not
// the file size (past the end, or data behind it), duplicate text indexes.
// Empty when the file is sound.
std::vector<RSC_PROBLEM_TYPE> check_structure(const RSC_RAW_INDEX_TYPE& index);

// The bytes of the text at position (empty for the end marker), read whole
// from an open stream; false when they cannot be read.
bool read_text_bytes(PSTREAM_TYPE* stream, const RSC_TYPE& rsc,
                     int16_t position, std::string& bytes);

// The same without moving the stream's position, so that several threads
// may read one stream at once.
bool read_text_bytes_at(PSTREAM_TYPE* stream, const RSC_TYPE& rsc,
                        int16_t position, std::string& bytes);

// Up to limit bytes from the start of the text at position of a raw index;
// empty for the end marker and for a text that lies outside the file.
std::string read_text_start(PSTREAM_TYPE* stream,
                            const RSC_RAW_INDEX_TYPE& index, size_t position,
                            int32_t limit);

#endif
