#include "game/quillon/quillon.h"

int quillon_main(int, char**) { return 0; }
