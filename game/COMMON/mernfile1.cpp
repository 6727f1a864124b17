#include "game/COMMON/mernfile1.h"

#include <cstring>
#include <new>

#include "COMMON/fileutil.h"
#include "COMMON/genmem.h"
#include "COMMON/genutil.h"
#include "game/COMMON/rscbuild.h"
#include "game/COMMON/rscindexio.h"
#include "platform/pconsole.h"

namespace {

// The decoder's output block is this much longer than its input.
constexpr uint32_t decode_slack = 100;

}  // namespace

RSC_TYPE::RSC_TYPE() {
  num_entries = 0;
}

boolean RSC_TYPE::read_header(const char* file_name) {
  PSTREAM_TYPE* stream = openfile(file_name, "rb", FALSE);
  if (stream == nullptr) mern_log_not_regular(file_name);
  boolean read = read_header(stream);
  if (stream != nullptr) pstream_close(stream);
  return read;
}

boolean RSC_TYPE::read_header(PSTREAM_TYPE* stream) {
  int16_t code = rsc_read_index(stream, header_length, entries, num_entries);
  mern_err_code = code;
  if (code != MERN_OK) return FALSE;
  write_log_entry("Found %d texts in file", num_entries);
  return TRUE;
}

int16_t RSC_TYPE::find_type(int16_t text_index) {
  for (int16_t position = 0; position < num_entries; ++position) {
    if (entries[position].text_index == text_index) return position;
  }
  return -1;
}

namespace {

// Where the text of an entry lies, judged on the index alone; MERN_OK, or
// the code an extract fails with before any file is read.
int16_t text_bounds(const RSC_TYPE& rsc, int16_t position, int32_t& start,
                    int32_t& next) {
  if (position < 0 || position >= rsc.num_entries - 1) {
    return MERN_BAD_POSITION;
  }
  start = rsc.entries[position].offset;
  next = rsc.entries[position + 1].offset;
  // An entry whose text would run backwards can only come from a damaged
  // index, and one longer than any 16-bit length would come out as a wrapped
  // part of itself: both are refused rather than shown wrong.
  return rsc_span_faults(start, next) == 0 ? MERN_OK : MERN_READ_PAST_END;
}

}  // namespace

char* RSC_TYPE::extract_text(const char* file_name, int16_t text_index) {
  int32_t start = 0;
  int32_t next = 0;
  int16_t code = text_bounds(*this, find_type(text_index), start, next);
  if (code != MERN_OK) {
    mern_err_code = code;
    return nullptr;
  }
  PSTREAM_TYPE* stream = openfile(file_name, "rb", FALSE);
  if (stream == nullptr) {
    mern_err_code = MERN_NOT_OPEN;
    return nullptr;
  }
  char* text = extract_text(stream, text_index);
  pstream_close(stream);
  return text;
}

char* RSC_TYPE::extract_text(PSTREAM_TYPE* stream, int16_t text_index) {
  int32_t start = 0;
  int32_t next = 0;
  int16_t code = text_bounds(*this, find_type(text_index), start, next);
  if (code == MERN_OK && stream == nullptr) code = MERN_NOT_OPEN;
  // A text that ends past the end of the file is not in it, even when its
  // 16-bit length is short enough to be read (a span of 65,536 reads as 0).
  if (code == MERN_OK && (rsc_span_faults(start, next, get_filesize(stream)) &
                          RSC_SPAN_PAST_END) != 0) {
    code = MERN_READ_PAST_END;
  }
  if (code != MERN_OK) {
    mern_err_code = code;
    return nullptr;
  }
  uint16_t length = rsc_text_length(start, next);
  // Two zero bytes behind the text end the decoding walk in any case; sized
  // wide so that a text of 65,535 bytes still has them.
  char* input = create_block(static_cast<uint32_t>(length) + 2, nullptr);
  int32_t got = 0;
  if (pstream_seek(stream, start) == 0) {
    got = pstream_read(input, length, stream);
  }
  if (got < length) {
    delete[] input;
    mern_err_code = MERN_READ_PAST_END;
    return nullptr;
  }
  char* output =
      create_block(static_cast<uint32_t>(length) + decode_slack, nullptr);
  rsc_plain_decode(input, length, output);
  delete[] input;
  mern_err_code = MERN_OK;
  return output;
}

char* RSC_TYPE::read_textfile(const char* file_name) {
  PSTREAM_TYPE* stream = openfile(file_name, "rt", FALSE);
  if (stream == nullptr) {
    mern_log_not_regular(file_name);
    mern_err_code = MERN_NOT_OPEN;
    return nullptr;
  }
  int32_t size = get_filesize(stream);
  if (size > rsc_max_plain_text) {
    pstream_close(stream);
    mern_err_code = MERN_INPUT_TOO_BIG;
    return nullptr;
  }
  if (size < 0) size = 0;
  char* input = create_ptr(static_cast<uint16_t>(size + 2), nullptr);
  pstream_read(input, size, stream);
  pstream_close(stream);

  size_t length = std::strlen(input);
  // A record that no 16-bit text length can describe is refused whole.
  size_t record_length = rsc_plain_encoded_length(input, length);
  if (record_length > rsc_max_record) {
    delete[] input;
    mern_err_code = MERN_INPUT_TOO_BIG;
    return nullptr;
  }
  char* output =
      create_block(static_cast<uint32_t>(record_length) + 1, nullptr);
  rsc_plain_encode(input, length, output);
  delete[] input;
  return output;
}

namespace {

// The two questions a failed backup asks, each as its operation always has:
// the addition through get_yesno (Esc declines), the deletion with its own
// loop that waits for 'y' or 'n'.
bool ask_after_failed_backup_of_add(const char*) {
  out_printf("Warning: Couldn't create backup of file, Continue [Y/N]?\n");
  return get_yesno() == 0;
}

bool ask_after_failed_backup_of_delete(const char*) {
  out_printf("Warning: Couldn't create backup of file, Continue [Y/N]?");
  char key = get_yn();
  out_printf("\n");
  return key == 'y';
}

}  // namespace

boolean RSC_TYPE::add_record(const char* file_name, int16_t text_index,
                             const char* record, boolean backup) {
  return add_record(nullptr, file_name, text_index, record, backup);
}

boolean RSC_TYPE::add_record(PSTREAM_TYPE* stream, const char* file_name,
                             int16_t text_index, const char* record,
                             boolean backup) {
  RSC_CHANGE_TYPE change;
  change.text_index = text_index;
  change.record = record;
  change.length = static_cast<uint32_t>(std::strlen(record));
  RSC_REBUILD_OPTIONS_TYPE options;
  options.backup = backup != FALSE;
  options.update_index = true;
  options.backup_question = ask_after_failed_backup_of_add;
  options.source = stream;
  return rsc_rebuild(*this, file_name, &change, 1, options);
}

boolean RSC_TYPE::del_record(const char* file_name, int16_t text_index) {
  return del_record(nullptr, file_name, text_index);
}

boolean RSC_TYPE::del_record(PSTREAM_TYPE* stream, const char* file_name,
                             int16_t text_index) {
  if (find_type(text_index) < 0) {
    mern_err_code = MERN_BAD_POSITION;
    return FALSE;
  }
  RSC_CHANGE_TYPE change;
  change.text_index = text_index;
  change.record = nullptr;
  change.length = 0;
  RSC_REBUILD_OPTIONS_TYPE options;
  options.backup = true;
  options.update_index = false;
  options.backup_question = ask_after_failed_backup_of_delete;
  options.source = stream;
  return rsc_rebuild(*this, file_name, &change, 1, options);
}

// ---- Definition record list ---------------------------------------------

namespace {

// Reads the fixed-width fields of a record in file order. A byte missing
// past the end of the file reads as 0xFF; short_read remembers that one was.
struct MAGICDEF_READER_TYPE {
  PSTREAM_TYPE* stream;
  bool short_read = false;

  uint8_t next_byte() {
    int byte = pstream_getc(stream);
    if (byte == PSTREAM_EOF) {
      short_read = true;
      return 0xFF;
    }
    return static_cast<uint8_t>(byte);
  }
  int8_t next_int8() { return static_cast<int8_t>(next_byte()); }
  int16_t next_int16() {
    uint32_t low = next_byte();
    uint32_t high = next_byte();
    return static_cast<int16_t>(low | (high << 8));
  }
  int32_t next_int32() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      value |= static_cast<uint32_t>(next_byte()) << shift;
    }
    return static_cast<int32_t>(value);
  }
};

void put_magicdef_bytes(PSTREAM_TYPE* stream, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) {
    pstream_putc(static_cast<int>((value >> (8 * i)) & 0xFF), stream);
  }
}

enum MAGICDEF_CALLER_TYPE { FROM_ADD_RECORD, FROM_LOAD };

MAGICDEF_RECORD_TYPE* new_magicdef_record(MAGICDEF_CALLER_TYPE caller) {
  // Value-initialised, so the bytes behind a short name are zero.
  auto* record = new (std::nothrow) MAGICDEF_RECORD_TYPE();
  if (record == nullptr) {
    const int size = static_cast<int>(sizeof(MAGICDEF_RECORD_TYPE));
    if (caller == FROM_LOAD) {
      bug("Could not allocate memory for pointer!",
          "MAGICDEF_TYPE::load() - *records[] (%d)", size);
    }
    bug("Could not allocate memory for pointer!",
        "add_record() - *records[] (%d)", size);
  }
  return record;
}

}  // namespace

MAGICDEF_TYPE::MAGICDEF_TYPE() : records{}, num_records(0) {}

MAGICDEF_TYPE::~MAGICDEF_TYPE() {
  MAGICDEF_TYPE::destroy();
}

void MAGICDEF_TYPE::destroy() {
  num_records = 0;
  for (MAGICDEF_RECORD_TYPE*& record : records) {
    delete record;
    record = nullptr;
  }
}

boolean MAGICDEF_TYPE::add_record(const int16_t position) {
  if (position > num_records || position < 0) {
    mern_err_code = MERN_BAD_POSITION;
    return FALSE;
  }
  if (num_records >= magicdef_max_records) {
    mern_err_code = MERN_TOO_MANY_RECORDS;
    return FALSE;
  }
  for (int16_t slot = num_records; slot > position; --slot) {
    records[slot] = records[slot - 1];
  }
  MAGICDEF_RECORD_TYPE* record = new_magicdef_record(FROM_ADD_RECORD);
  records[position] = record;
  record->byte1 = 0;
  record->value16 = 0;
  record->value32 = 0;
  record->byte4 = 0;
  record->byte2 = 2;
  record->byte3 = 2;
  std::strcpy(record->name, "None");
  for (int16_t& value : record->values) value = -1;
  ++num_records;
  mern_err_code = MERN_OK;
  return TRUE;
}

boolean MAGICDEF_TYPE::del_record(const int16_t position) {
  if (position >= num_records || position < 0) {
    mern_err_code = MERN_BAD_POSITION;
    return FALSE;
  }
  delete records[position];
  for (int16_t slot = position; slot < num_records; ++slot) {
    records[slot] = records[slot + 1];
  }
  --num_records;
  mern_err_code = MERN_OK;
  return TRUE;
}

boolean MAGICDEF_TYPE::load(const char* file_name) {
  PSTREAM_TYPE* stream = openfile(file_name, "rb", FALSE);
  if (stream == nullptr) {
    mern_err_code = MERN_NOT_OPEN;
    return FALSE;
  }
  destroy();
  MAGICDEF_READER_TYPE reader{stream};
  uint32_t low = reader.next_byte();
  uint32_t high = reader.next_byte();
  bool count_missing = reader.short_read;
  reader.next_byte();
  reader.next_byte();
  // Read as 16 bits, a count above 255 is also every negative one; an empty
  // file would otherwise give -1.
  uint32_t count = low | (high << 8);
  if (count_missing || count > static_cast<uint32_t>(magicdef_max_records)) {
    pstream_close(stream);
    mern_err_code = count_missing ? MERN_READ_PAST_END : MERN_TOO_MANY_RECORDS;
    return FALSE;
  }
  // The records read whole: those before the first that the file cut short.
  int16_t whole = 0;
  for (int16_t position = 0; position < static_cast<int16_t>(count);
       ++position) {
    MAGICDEF_RECORD_TYPE*& record = records[position];
    if (record == nullptr) {
      record = new_magicdef_record(FROM_LOAD);
    }
    num_records = position + 1;
    if (pstream_read(record->name, magicdef_name_size, stream) <
        magicdef_name_size) {
      pstream_close(stream);
      // Never leave a count that covers a record only partly in the file.
      for (int16_t slot = whole; slot < num_records; ++slot) {
        delete records[slot];
        records[slot] = nullptr;
      }
      num_records = whole;
      mern_err_code = MERN_READ_PAST_END;
      return FALSE;
    }
    reader.short_read = false;
    record->byte1 = reader.next_int8();
    record->byte2 = reader.next_int8();
    record->byte3 = reader.next_int8();
    for (int16_t& value : record->values) value = reader.next_int16();
    record->value16 = reader.next_int16();
    record->value32 = reader.next_int32();
    record->byte4 = reader.next_int8();
    if (!reader.short_read && whole == position) whole = position + 1;
  }
  pstream_close(stream);
  mern_err_code = MERN_OK;
  return TRUE;
}

boolean MAGICDEF_TYPE::save(const char* file_name) {
  PSTREAM_TYPE* stream = openfile(file_name, "wb", FALSE);
  if (stream == nullptr) {
    mern_err_code = MERN_NOT_OPEN;
    return FALSE;
  }
  put_magicdef_bytes(stream, static_cast<uint32_t>(int32_t{num_records}),
                     magicdef_count_size);
  for (int16_t position = 0; position < num_records; ++position) {
    const MAGICDEF_RECORD_TYPE* record = records[position];
    if (pstream_write(record->name, magicdef_name_size, stream) <
        magicdef_name_size) {
      pstream_close(stream);
      mern_err_code = MERN_WRITE_FAILED;
      return FALSE;
    }
    put_magicdef_bytes(stream, static_cast<uint8_t>(record->byte1), 1);
    put_magicdef_bytes(stream, static_cast<uint8_t>(record->byte2), 1);
    put_magicdef_bytes(stream, static_cast<uint8_t>(record->byte3), 1);
    for (int16_t value : record->values) {
      put_magicdef_bytes(stream, static_cast<uint16_t>(value), 2);
    }
    put_magicdef_bytes(stream, static_cast<uint16_t>(record->value16), 2);
    put_magicdef_bytes(stream, static_cast<uint32_t>(record->value32), 4);
    put_magicdef_bytes(stream, static_cast<uint8_t>(record->byte4), 1);
  }
  // The other fields' writes are only buffered; a failure among them shows
  // here, and a file that lost bytes must not be reported as saved.
  if (pstream_close(stream) != 0) {
    mern_err_code = MERN_WRITE_FAILED;
    return FALSE;
  }
  mern_err_code = MERN_OK;
  return TRUE;
}
