#include "game/rsctool/rsctool.h"
#include "platform/psystem.h"

int main(int argc, char** argv) {
  psys_protect_process();
  return rsctool_main(argc, argv);
}
