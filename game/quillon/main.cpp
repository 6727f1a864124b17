/*
 * Sets up the process and its arguments, then exits with quillon_main's status.
 */
#include "game/quillon/quillon.h"
#include "platform/psystem.h"

int main(int argc, char** argv) {
  psys_protect_process();
  psys_utf8_arguments(argc, argv);
  return quillon_main(argc, argv);
}
