#include "game/COMMON/mernfile1.h"

#include <cstring>

#include "COMMON/fileutil.h"
#include "COMMON/genmem.h"
#include "game/COMMON/rscbuild.h"

namespace {

// The encoding's control bytes; stored in the game's files, never change.
constexpr unsigned char code_line_break = 0xFC;
constexpr unsigned char code_centred_break = 0xFD;
constexpr unsigned char code_end_of_text = 0xFE;
constexpr unsigned char code_filler = 0xFF;
// A TAB of the plain text becomes this many spaces.
constexpr int32_t tab_width = 5;
// The largest plain text file the import takes.
constexpr int32_t max_plain_text = 64000;
// The longest record one text of the file can hold: its length is 16-bit.
constexpr int32_t max_record = 65535;
// The decoder's output block is this much longer than its input.
constexpr uint32_t decode_slack = 100;

int read_byte_or_ff(PSTREAM_TYPE* stream) {
  int byte = pstream_getc(stream);
  return byte == PSTREAM_EOF ? 0xFF : byte;
}

}  // namespace

RSC_TYPE::RSC_TYPE() {
  num_entries = 0;
}

boolean RSC_TYPE::read_header(const char* file_name) {
  PSTREAM_TYPE* stream = openfile(file_name, "rb", FALSE);
  if (stream == nullptr) {
    mern_err_code = 1;
    return FALSE;
  }
  num_entries = 0;
  int low = read_byte_or_ff(stream);
  int high = read_byte_or_ff(stream);
  header_length = wrap16(low + 256 * high);
  while (pstream_tell(stream) < static_cast<int32_t>(header_length)) {
    unsigned char b[6];
    for (unsigned char& byte : b) {
      byte = static_cast<unsigned char>(read_byte_or_ff(stream));
    }
    RSC_ENTRY_TYPE& entry = entries[num_entries];
    entry.text_index = wrap16(b[0] + 256 * b[1]);
    entry.offset = static_cast<int32_t>(static_cast<uint32_t>(b[2]) |
                                        (static_cast<uint32_t>(b[3]) << 8) |
                                        (static_cast<uint32_t>(b[4]) << 16) |
                                        (static_cast<uint32_t>(b[5]) << 24));
    ++num_entries;
    if (num_entries == rsc_entry_limit) {
      pstream_close(stream);
      mern_err_code = 8;
      return FALSE;
    }
  }
  mern_err_code = 0;
  write_log_entry("Found %d texts in file", num_entries);
  pstream_close(stream);
  return TRUE;
}

int16_t RSC_TYPE::find_type(int16_t text_index) {
  for (int16_t position = 0; position < num_entries; ++position) {
    if (entries[position].text_index == text_index) return position;
  }
  return -1;
}

char* RSC_TYPE::extract_text(const char* file_name, int16_t text_index) {
  int16_t position = find_type(text_index);
  if (position < 0 || position >= num_entries - 1) {
    mern_err_code = 6;
    return nullptr;
  }
  int32_t start = entries[position].offset;
  int32_t next = entries[position + 1].offset;
  // An entry whose text would run backwards can only come from a damaged
  // index; its 16-bit length would be garbage.
  if (start < 0 || next < start) {
    mern_err_code = 3;
    return nullptr;
  }
  uint16_t length = wrap16u((next & 0xFFFF) - (start & 0xFFFF));
  PSTREAM_TYPE* stream = openfile(file_name, "rb", FALSE);
  if (stream == nullptr) {
    mern_err_code = 1;
    return nullptr;
  }
  // Two zero bytes behind the text end the decoding walk in any case; sized
  // wide so that a text of 65,535 bytes still has them.
  char* input = create_block(static_cast<uint32_t>(length) + 2, nullptr);
  int32_t got = 0;
  if (pstream_seek(stream, start) == 0) {
    got = pstream_read(input, length, stream);
  }
  pstream_close(stream);
  if (got < length) {
    delete[] input;
    mern_err_code = 3;
    return nullptr;
  }
  char* output =
      create_block(static_cast<uint32_t>(length) + decode_slack, nullptr);
  char* out = output;
  for (const char* in = input; *in != '\0'; ++in) {
    auto byte = static_cast<unsigned char>(*in);
    if (byte == code_line_break || byte == code_centred_break) {
      *out++ = '\n';
    } else if (byte != code_end_of_text && byte != code_filler) {
      *out++ = *in;
    }
  }
  delete[] input;
  mern_err_code = 0;
  return output;
}

char* RSC_TYPE::read_textfile(const char* file_name) {
  PSTREAM_TYPE* stream = openfile(file_name, "rt", FALSE);
  if (stream == nullptr) {
    mern_err_code = 1;
    return nullptr;
  }
  int32_t size = get_filesize(stream);
  if (size > max_plain_text) {
    pstream_close(stream);
    mern_err_code = 9;
    return nullptr;
  }
  if (size < 0) size = 0;
  char* input = create_ptr(static_cast<uint16_t>(size + 2), nullptr);
  pstream_read(input, size, stream);
  pstream_close(stream);

  int32_t length = static_cast<int32_t>(std::strlen(input));
  int32_t tabs = 0;
  for (int32_t i = 0; i < length; ++i) tabs += input[i] == '\t';
  // Every TAB grows the record by four bytes and the end code adds one; a
  // record that no 16-bit text length can describe is refused whole.
  int32_t record_length = length + tabs * (tab_width - 1) + 1;
  if (record_length > max_record) {
    delete[] input;
    mern_err_code = 9;
    return nullptr;
  }
  char* output =
      create_block(static_cast<uint32_t>(record_length) + 1, nullptr);
  char* out = output;
  for (int32_t i = 0; i < length; ++i) {
    char byte = input[i];
    if (byte == '\n' || byte == '\r') {
      *out++ = static_cast<char>(code_line_break);
    } else if (byte == '\t') {
      for (int32_t space = 0; space < tab_width; ++space) *out++ = ' ';
    } else {
      *out++ = byte;
    }
  }
  *out = static_cast<char>(code_end_of_text);
  delete[] input;
  return output;
}

boolean RSC_TYPE::add_record(const char* file_name, int16_t text_index,
                             const char* record, boolean backup) {
  RSC_CHANGE_TYPE change;
  change.text_index = text_index;
  change.record = record;
  change.length = static_cast<uint32_t>(std::strlen(record));
  RSC_REBUILD_OPTIONS_TYPE options;
  options.backup = backup != FALSE;
  options.update_index = true;
  return rsc_rebuild(*this, file_name, &change, 1, options);
}

boolean RSC_TYPE::del_record(const char* file_name, int16_t text_index) {
  if (find_type(text_index) < 0) {
    mern_err_code = 6;
    return FALSE;
  }
  RSC_CHANGE_TYPE change;
  change.text_index = text_index;
  change.record = nullptr;
  change.length = 0;
  RSC_REBUILD_OPTIONS_TYPE options;
  options.backup = true;
  options.update_index = false;
  options.own_backup_question = true;
  return rsc_rebuild(*this, file_name, &change, 1, options);
}
