#ifndef GAME_RSCSERVE_RSCASSETS_H
#define GAME_RSCSERVE_RSCASSETS_H

#include <cstddef>

// The editor's page, compiled into the program from the files of web/ by
// web/embed.cmake: each file by its path under "/", its media type and its
// bytes (followed by a NUL that size does not count).
struct WEB_ASSET_TYPE {
  const char* path;
  const char* content_type;
  const unsigned char* data;
  size_t size;
};

extern const WEB_ASSET_TYPE web_assets[];
extern const size_t web_asset_count;

#endif
