#ifndef GAME_RSCLIB_RSCPOREAD_H
#define GAME_RSCLIB_RSCPOREAD_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "game/rsclib/rscfault.h"
#include "game/rsclib/rscpo.h"

// The reading of PO files.
//
// The reader takes what the translators' tools write: strings split over
// many lines, C escapes, every kind of comment, flags, previous msgids
// ("#|"), obsolete entries ("#~"), msgctxt and plural forms. It refuses, with
// the line and column of each fault, anything that is not valid UTF-8, a NUL,
// a string or a file far beyond any text's size, and more entries than any
// resource file could use. A UTF-8 byte order mark at the start is skipped;
// LF and CR LF line ends are read alike.
//
// A file is read one way, whatever its size, a window of it at a time:
// the facts of each line by its bytes alone, in parts at once; then one
// reader goes through the lines' facts in order and finds where each entry
// begins and ends, and every fault of its lines, reading lines again only
// where their facts show a fault or cannot tell. Then the entries' strings
// are decoded, in parts at once, and the entries are checked in order (a
// second one of the same msgctxt and msgid, strings that escapes make
// invalid, the limits). As every step gives the same whatever the parts,
// so does the reading.

// The bytes from..to of a file, handed to take in pieces in order; false
// when they cannot all be read. Called by several threads at once, each for
// a range of its own.
using PO_SOURCE_TYPE =
    std::function<bool(int64_t from, int64_t to,
                       const std::function<void(std::string_view)>& take)>;

// Reads a file of size bytes from source, through no more memory than the
// source's pieces and what it reads, with the steps that can go in parts in
// at most parts parts at once (0 and 1: in the caller). True with every
// entry in file order; false with the faults in file order (at most
// po_max_errors, and one that says the reading stopped), each with its
// place, and the entries that did parse; false with no fault when the
// source failed.
bool read_po(int64_t size, size_t parts, const PO_SOURCE_TYPE& source,
             PO_FILE_TYPE& po, std::vector<RSC_FAULT_TYPE>& errors);

// The same on a file's bytes; parse_po chooses the parts from the file's
// size and the processors (pwork_parts).
bool parse_po(std::string_view bytes, PO_FILE_TYPE& po,
              std::vector<RSC_FAULT_TYPE>& errors);
bool parse_po_parts(std::string_view bytes, size_t parts, PO_FILE_TYPE& po,
                    std::vector<RSC_FAULT_TYPE>& errors);

// The place in the file of the byte at offset in a string that was read
// from bytes; the string's keyword for an offset it cannot place.
PO_PLACE_TYPE po_place_of(std::string_view bytes, const PO_STRING_TYPE& text,
                          size_t offset);

#endif
