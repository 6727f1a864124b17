#ifndef GAME_RSCLIB_RSCSTRUCTURE_H
#define GAME_RSCLIB_RSCSTRUCTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "game/COMMON/rscindexio.h"

// The structural problems of the resource file's index in words, for the
// listing's warning and the verify report; the rules that find them are
// rsc_index_faults (game/COMMON/rscindexio.h).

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

#endif
