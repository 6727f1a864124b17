#include "game/rsctool/rsctool.h"

int main(int argc, char** argv) {
  return rsctool_main(argc, argv);
}
