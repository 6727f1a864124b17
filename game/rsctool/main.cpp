/*
 * Runs two platform steps before rsctool_main, whose result is the exit status.
 */
#include "game/rsctool/rsctool.h"
#include "platform/psystem.h"

int main(int argc, char** argv) {
  psys_protect_process();
  psys_utf8_arguments(argc, argv);
  return rsctool_main(argc, argv);
}
