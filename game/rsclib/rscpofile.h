#ifndef GAME_RSCLIB_RSCPOFILE_H
#define GAME_RSCLIB_RSCPOFILE_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "game/rsclib/rscfault.h"
#include "game/rsclib/rscpo.h"
#include "game/rsclib/rscresource.h"

// A PO file on the disk, and the keys of the resource file's texts in it.
//
// A PO file is named by the user and read up to the largest the
// reader takes (po_max_file). Faults name the file: FAULT_UNREADABLE for one
// that is not a regular file or cannot be opened or read, FAULT_REFUSED for
// one too large; a fault of the contents carries its line and column.

// The name "-" is standard input, read whole once and kept for the run.
inline const std::string standard_input_name = "-";

// The whole file handed to take in pieces of one buffer; false with the
// fault.
bool read_po_file(const std::string& name,
                  const std::function<void(std::string_view)>& take,
                  RSC_FAULT_TYPE& fault);

// The file's entries (a large file read in parts at once). True with every
// entry; false with the fault of the file, or with the faults of its
// contents in file order (as parse_po gives them).
bool read_po_entries(const std::string& name, PO_FILE_TYPE& po,
                     std::vector<RSC_FAULT_TYPE>& faults);

// The file's own header (its first entry) declares a charset other than
// UTF-8, which alone is read: true with the fault at the header that says
// how to convert it (msgconv). Asked before the reader's faults are shown,
// since a file in Latin-1 fails there as invalid UTF-8.
bool po_charset_fault(const std::string& name, const PO_FILE_TYPE& po,
                      RSC_FAULT_TYPE& fault);

// The msgctxt of every text of the resource file's index, in file order
// (po_contexts): the key of each text in a PO file.
std::vector<std::string> po_contexts_of(const RESOURCE_TYPE& resource);

#endif
