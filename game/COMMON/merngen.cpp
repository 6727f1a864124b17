#include "game/COMMON/merngen.h"

#include "COMMON/fileutil.h"
#include "platform/pfile.h"

int16_t mern_err_code = 0;

// Codes 2, 5, 7, 10, 11 and 12 are set by no operation here; they keep their
// places because other programs of the library print them.
const char* const mern_err_msg[mern_err_count] = {
    "No error",
    "File not open or was not found",
    "Invalid record size received",
    "Read past End-of-File",
    "Failed writing data to file",
    "No data to save, NULL pointers found",
    "Invalid record position received",
    "Too much unknown data in file",
    "Exceeded maximum number of allowed records",
    "Input exceeded the maximum of 64kb",
    "File is not an AMD type",
    "Did not find MIDI track text entry",
    "Did not find MIDI song text entry",
};

void mern_log_not_regular(const char* file_name) {
  if (pfile_last_failure_not_regular()) {
    write_log_entry("     %s is not a regular file", file_name);
  }
}
