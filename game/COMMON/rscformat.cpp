#include "game/COMMON/rscformat.h"

#include "COMMON/cmstring.h"
#include "COMMON/gentypes.h"
#include "game/COMMON/merngen.h"

RSC_ENTRY_TYPE rsc_get_entry(const uint8_t* p) {
  RSC_ENTRY_TYPE entry;
  entry.text_index = static_cast<int16_t>(rsc_get_u16(p));
  entry.offset = static_cast<int32_t>(rsc_get_u32(p + 2));
  return entry;
}

void rsc_put_entry(uint8_t* p, const RSC_ENTRY_TYPE& entry) {
  rsc_put_u16(p, static_cast<uint16_t>(entry.text_index));
  rsc_put_u32(p + 2, static_cast<uint32_t>(entry.offset));
}

uint16_t rsc_text_length(int32_t offset, int32_t next_offset) {
  return wrap16u((next_offset & 0xFFFF) - (offset & 0xFFFF));
}

size_t rsc_plain_encoded_length(const char* plain, size_t size) {
  size_t length = size + 1;
  for (size_t i = 0; i < size; ++i) {
    if (plain[i] == '\t') length += rsc_tab_width - 1;
  }
  return length;
}

size_t rsc_plain_encode(const char* plain, size_t size, char* record) {
  char* out = record;
  for (size_t i = 0; i < size; ++i) {
    char byte = plain[i];
    // A CR that survived the text-mode read is a line end of its own.
    if (byte == '\n' || byte == '\r') {
      *out++ = static_cast<char>(rsc_code_line_break);
    } else if (byte == '\t') {
      for (int16_t space = 0; space < rsc_tab_width; ++space) *out++ = ' ';
    } else {
      *out++ = byte;
    }
  }
  *out++ = static_cast<char>(rsc_code_end_of_text);
  return static_cast<size_t>(out - record);
}

size_t rsc_plain_decode(const char* text, size_t size, char* plain) {
  char* out = plain;
  for (size_t i = 0; i < size && text[i] != '\0'; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == rsc_code_line_break || byte == rsc_code_centred_break) {
      *out++ = '\n';
    } else if (byte != rsc_code_end_of_text && byte != rsc_code_variant) {
      *out++ = text[i];
    }
  }
  return static_cast<size_t>(out - plain);
}

namespace {

// Where each text index first stands in the new index, by text index, so
// that a long list of changes finds each entry at once rather than by a scan
// of the whole index. A removal or an insertion moves the entries after it,
// so the table is made again at the next look, from the entries alone: the
// slots of the text indexes it names, and of one removed, are all that can
// be set.
class FIRST_PLACE_TYPE {
 public:
  int32_t find(const std::vector<RSC_PLACED_TYPE>& placed, int16_t text_index) {
    if (stale) make(placed);
    return first[slot(text_index)];
  }
  void entry_removed(int16_t text_index) {
    first[slot(text_index)] = -1;
    stale = true;
  }
  void entry_inserted() { stale = true; }

 private:
  static size_t slot(int16_t text_index) {
    return static_cast<uint16_t>(text_index);
  }

  void make(const std::vector<RSC_PLACED_TYPE>& placed) {
    for (const RSC_PLACED_TYPE& entry : placed)
      first[slot(entry.text_index)] = -1;
    for (size_t i = 0; i < placed.size(); ++i) {
      int32_t& place = first[slot(placed[i].text_index)];
      if (place < 0) place = static_cast<int32_t>(i);
    }
    stale = false;
  }

  // Positions, not int16_t: a change list may grow the index past 32,767
  // entries before the limit refuses it.
  std::vector<int32_t> first = std::vector<int32_t>(size_t{1} << 16, -1);
  bool stale = true;
};

}  // namespace

int16_t rsc_apply_changes(const std::vector<int16_t>& text_indexes,
                          const RSC_CHANGE_TYPE* changes, size_t change_count,
                          std::vector<RSC_PLACED_TYPE>& placed,
                          std::vector<bool>* inserted) {
  placed.clear();
  for (size_t i = 0; i < text_indexes.size(); ++i) {
    placed.push_back({text_indexes[i], static_cast<int32_t>(i), -1});
  }
  if (inserted != nullptr) inserted->assign(change_count, false);
  FIRST_PLACE_TYPE places;
  for (size_t c = 0; c < change_count; ++c) {
    const RSC_CHANGE_TYPE& change = changes[c];
    int32_t position = places.find(placed, change.text_index);
    if (change.record == nullptr) {
      if (position < 0) return MERN_BAD_POSITION;
      placed.erase(placed.begin() + position);
      places.entry_removed(change.text_index);
      continue;
    }
    if (change.length > rsc_max_record) return MERN_INPUT_TOO_BIG;
    RSC_PLACED_TYPE entry{change.text_index, -1, static_cast<int32_t>(c)};
    if (position >= 0) {
      placed[static_cast<size_t>(position)] = entry;
      continue;
    }
    if (placed.size() < 2) return MERN_BAD_POSITION;
    placed.insert(placed.end() - 2, entry);
    places.entry_inserted();
    if (inserted != nullptr) (*inserted)[c] = true;
  }
  // An index read from a file never holds more, so only growth can pass it.
  if (placed.size() > static_cast<size_t>(rsc_max_file_entries) &&
      placed.size() > text_indexes.size()) {
    return MERN_TOO_MANY_RECORDS;
  }
  return MERN_OK;
}

std::string rsc_backup_name(const std::string& file_name) {
  std::string name = file_name;
  name.erase(name.size() < 3 ? 0 : name.size() - 3);
  return name + "bak";
}

std::string rsc_backup_command(const std::string& file_name) {
  // Cut from the whole command, as the command interpreter's copy was
  // always built, so the logged line stays what it was for any name.
  string command;
  command = "copy ";
  command += file_name.c_str();
  command += " ";
  command += file_name.c_str();
  command -= 3;
  command += "bak > nul";
  return command.value();
}
