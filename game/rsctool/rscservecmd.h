#ifndef GAME_RSCTOOL_RSCSERVECMD_H
#define GAME_RSCTOOL_RSCSERVECMD_H

#include "game/rsctool/rsccommand.h"

// serve: the editor in the browser (rscserve.h) on the resource file. Reads
// the file, prints the address with its token, opens it in the browser when
// a display is there (not with --no-open), and serves until SIGINT, SIGTERM
// or SIGHUP, finishing the requests under way. exit_success after such a
// stop; exit_failure when the file cannot be read or the port not bound.
int run_serve(const RSCTOOL_ARGS_TYPE& args);

#endif
