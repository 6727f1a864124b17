#ifndef GAME_RSCLIB_RSCVERSION_H
#define GAME_RSCLIB_RSCVERSION_H

// The companion's name and version, as --version prints it and a PO file's
// header names its generator.
constexpr const char* rsctool_version_text = "rsctool (Quillon) 0.2b";

#endif
