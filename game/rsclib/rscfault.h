#ifndef GAME_RSCLIB_RSCFAULT_H
#define GAME_RSCLIB_RSCFAULT_H

#include <cstdint>
#include <string>
#include <vector>

// The one value by which the companion's library says what went wrong. The
// library prints nothing: a command line turns a fault into a line on
// standard error, the editor's server into its reply. A caller that must
// decide on a fault tests its code, never its words.

// What kind of fault; callers branch on these.
enum RSC_FAULT_CODE_TYPE : int16_t {
  FAULT_NONE = 0,
  FAULT_REFUSED = 1,     // the input is not what was asked (a text, a file)
  FAULT_UNREADABLE = 2,  // a file cannot be opened, read or written
  FAULT_DAMAGED = 3,     // the resource file's index is unsound
  FAULT_REBUILD = 4,     // the rebuild failed; nothing changed
  FAULT_NO_BACKUP = 5,   // the backup could not be made and was not waived
};

struct RSC_FAULT_TYPE {
  int16_t code = FAULT_REFUSED;
  // The file the fault is in, as the user named it; empty when the fault is
  // about a text given on its own.
  std::string file;
  // Line and column from 1 (the column in characters); 0 when the fault is
  // not at one place.
  int32_t line = 0;
  int32_t column = 0;
  std::string message;  // the words, without the file or a program prefix
};

// A fault about file_name as a whole.
RSC_FAULT_TYPE file_fault(int16_t code, const std::string& file_name,
                          std::string message);

// A fault at line and column of a text (0 and 0: the text as a whole).
RSC_FAULT_TYPE fault_at(int32_t line, int32_t column, std::string message);

// The fault in words, as the programs print it: "FILE: MESSAGE" (the file
// left out when there is none). Its place is not included: each caller
// shows the line and column as its readers expect them.
std::string fault_text(const RSC_FAULT_TYPE& fault);

#endif
