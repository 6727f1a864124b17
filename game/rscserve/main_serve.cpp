#include "game/rscserve/rscserve.h"
#include "game/rsctool/rscservecmd.h"
#include "game/rsctool/rsctool.h"
#include "platform/psystem.h"

// rsctool-serve: rsctool's command line with the HTTP server as the serve
// command (rsctool serve hands over to it).
int main(int argc, char** argv) {
  psys_protect_process();
  psys_utf8_arguments(argc, argv);
  set_serve_runner(run_editor_server);
  return rsctool_main(argc, argv);
}
