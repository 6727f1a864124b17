#ifndef GAME_QUILLON_QUILLON_H
#define GAME_QUILLON_QUILLON_H

#include <cstdint>

// The tool's entry: classifies the arguments, runs one flow and returns the
// exit status (0 or 1).
int quillon_main(int argc, char** argv);

#endif
