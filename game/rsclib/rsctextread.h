#ifndef GAME_RSCLIB_RSCTEXTREAD_H
#define GAME_RSCLIB_RSCTEXTREAD_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/COMMON/mernfile1.h"
#include "game/COMMON/rscindexio.h"
#include "platform/pstream.h"

// The bytes of the resource file's texts, read from the run's open stream by
// the offsets of an index.

// The bytes of the text at position (empty for the end marker), read whole
// from an open stream; 1, or 0 when they cannot be read.
boolean read_text_bytes(PSTREAM_TYPE* stream, const RSC_TYPE& rsc,
                        int16_t position, std::string& bytes);

// The same without moving the stream's position, so that several threads
// may read one stream at once.
boolean read_text_bytes_at(PSTREAM_TYPE* stream, const RSC_TYPE& rsc,
                           int16_t position, std::string& bytes);

// The texts at positions first to last - 1 as one block, read at once as
// read_text_bytes_at reads one: the text at position p is the block's bytes
// from entries[p].offset - entries[first].offset up to the next entry's. 0
// when an offset runs backwards or the bytes cannot be read, so that each
// text is to be read alone.
boolean read_texts_bytes_at(PSTREAM_TYPE* stream, const RSC_TYPE& rsc,
                            int16_t first, int16_t last, std::string& block);

// Up to limit bytes from the start of the text at position of a raw index;
// empty for the end marker and for a text that lies outside the file.
std::string read_text_start(PSTREAM_TYPE* stream,
                            const RSC_RAW_INDEX_TYPE& index, size_t position,
                            int32_t limit);

#endif
