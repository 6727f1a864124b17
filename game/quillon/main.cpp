#include "game/quillon/quillon.h"
#include "platform/psystem.h"

int main(int argc, char** argv) {
  psys_protect_process();
  return quillon_main(argc, argv);
}
