#ifndef GAME_RSCTOOL_RSCSERVECMD_H
#define GAME_RSCTOOL_RSCSERVECMD_H

#include "game/rsctool/rsccommand.h"

// serve: the editor in the browser. Its HTTP server is a program of its
// own, rsctool-serve, installed beside rsctool: the server's sockets,
// threads and host name lookup stay out of rsctool, which stays a static
// program that starts quickly for every other command. rsctool-serve is
// rsctool with the server put in as the serve command's runner.

// The serve command: the runner when one is set, else a hand-over to
// rsctool-serve from rsctool's own directory with the same file and
// options. exit_failure when that cannot be started.
int run_serve(const RSCTOOL_ARGS_TYPE& args);

// What serve says, and why it stops with exit_failure, when its address
// cannot reach anyone: standard output closed or failing.
constexpr const char* serve_no_address_message =
    "the editor's address cannot be printed (standard output is closed or "
    "cannot be written); stopped";

// rsctool-serve only: the function that serves.
void set_serve_runner(int (*runner)(const RSCTOOL_ARGS_TYPE& args));

#endif
