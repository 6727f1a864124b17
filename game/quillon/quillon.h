#ifndef GAME_QUILLON_QUILLON_H
#define GAME_QUILLON_QUILLON_H

#include <cstdint>

#include "game/COMMON/mernfile1.h"

// The program's one index of the resource file, in static storage.
extern RSC_TYPE rscfile;

// The tool's entry: opens the log, classifies the arguments, runs one flow
// and returns the exit status: 1 when the operation ran, 0 when nothing was
// done (usage, an error before the change, a question answered "n").
int quillon_main(int argc, char** argv);

// The text index an argument selects: the string-to-long conversion with
// automatic base, saturated to 32 bits as the DOS run-time's long is, then
// its low 16 bits read as signed.
int16_t parse_text_index(const char* argument);

#endif
