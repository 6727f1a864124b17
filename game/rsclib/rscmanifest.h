#ifndef GAME_RSCLIB_RSCMANIFEST_H
#define GAME_RSCLIB_RSCMANIFEST_H

#include <cstdint>
#include <string>
#include <vector>

#include "game/rsclib/rscfault.h"
#include "game/rsclib/rsctext.h"

// The export directory: its manifest and the names of its files.
//
// An export directory holds one file per text and the manifest, which lists
// every entry of the index in file order, so that an import can rebuild the
// same file:
//
//   rsctool manifest 1
//   form lossless            (or plain)
//   charset raw              (or cp437)
//   exported 8751 8752 ...   the index as exported (see MANIFEST_TYPE)
//   8751 08751.txt C F       a text: its text index and its file, and the
//                            checksums of the text as exported (C) and of
//                            the record its file gave then (F)
//   ...
//   end 9999                 the end marker's text index, last
//
// Blank lines and lines starting with "#" are ignored. A text's line
// without the checksums (an older export, or a line added by hand) is read
// too.

// The manifest's name in the directory.
constexpr const char* manifest_name = "manifest.txt";

struct MANIFEST_TEXT_TYPE {
  int16_t text_index = 0;
  std::string file_name;
  int32_t line = 0;  // where the manifest names it
  // What the export saw, so that an import tells who changed what since:
  // the text's record, and the record that reading its file gave.
  bool has_checksums = false;
  uint64_t exported_checksum = 0;
  uint64_t file_checksum = 0;
};

struct MANIFEST_TYPE {
  bool lossless = false;
  RSC_CHARSET_TYPE charset = CHARSET_RAW;
  // The text indexes of the index as exported, in file order ("exported 1 2
  // 3 ..." after the settings), so that an import tells a text added to the
  // resource file since from one whose line was deleted. Absent from older
  // manifests.
  bool has_exported = false;
  std::vector<int16_t> exported;
  std::vector<MANIFEST_TEXT_TYPE> texts;
  int16_t end_marker = 0;
};

std::string write_manifest(const MANIFEST_TYPE& manifest);
// The manifest of a file's bytes, or false with the first fault's position.
bool parse_manifest(const std::string& bytes, MANIFEST_TYPE& manifest,
                    RSC_FAULT_TYPE& error);

// The file name of a text, chosen so that a listing sorts in text index
// order: five digits for 0..32767 ("08751.txt"); a negative index is named
// "," (which sorts before the digits) with 32768 plus the index and then the
// index itself (",32767=-1.txt"). The n-th entry (n >= 2) with the same
// text index gets "_000n" before the ".txt".
std::string export_file_name(int16_t text_index, int32_t occurrence);
// Whether name is one that export_file_name gives, for some text index and
// occurrence; a manifest names no other file.
bool is_export_file_name(const std::string& name);

#endif
