#include "platform/pstream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/pfile.h"
#include "platform/ppath.h"

namespace {
// One disk block: large enough that a whole-file copy is not dominated by
// calls, small enough to keep on every stream.
constexpr int32_t STREAM_BUFFER_SIZE = 8192;
// Bytes written behind at a time: large enough that the disk gets long
// runs, small enough that the disk starts early in a file of a few of them.
constexpr int64_t WRITE_BEHIND_STEP = 4 * 1024 * 1024;
constexpr unsigned char DOS_END_OF_TEXT = 0x1A;
constexpr unsigned char CARRIAGE_RETURN = 0x0D;

// What a text-mode read does with one byte of the file: the one rule of
// both the streams and pstream_text_decode.
enum TEXT_BYTE_TYPE { TEXT_KEEP, TEXT_DROP, TEXT_END };

TEXT_BYTE_TYPE text_mode_byte(unsigned char byte) {
  if (byte == CARRIAGE_RETURN) return TEXT_DROP;
  if (byte == DOS_END_OF_TEXT) return TEXT_END;
  return TEXT_KEEP;
}
}  // namespace

struct PSTREAM_TYPE {
  int32_t handle = -1;
  bool text = false;
  bool writing = false;
  std::string host_path;
  // own_buffer, or a larger one from the heap (pstream_set_buffer).
  unsigned char* buffer = own_buffer;
  int32_t buffer_size = STREAM_BUFFER_SIZE;
  int32_t buffer_used = 0;   // bytes in buffer (read: filled; write: pending)
  int32_t buffer_next = 0;   // read: next byte to hand out
  int32_t buffer_start = 0;  // file offset of buffer[0]
  bool end_reached = false;  // the host gave no more bytes
  bool text_ended = false;   // a 0x1A byte ended the text
  bool failed = false;
  bool write_behind = false;
  int64_t behind_start = 0;  // bytes before this were started to the disk
  PSTREAM_TYPE* previous_open = nullptr;  // the list of open streams
  PSTREAM_TYPE* next_open = nullptr;
  unsigned char own_buffer[STREAM_BUFFER_SIZE];
};

namespace {

// Every open stream, so that the bytes still in their buffers reach the
// files however the program ends through exit.
PSTREAM_TYPE* open_streams = nullptr;

int16_t write_pending(PSTREAM_TYPE* stream);

void flush_open_streams() {
  for (PSTREAM_TYPE* stream = open_streams; stream != nullptr;
       stream = stream->next_open) {
    write_pending(stream);
  }
}

void add_open_stream(PSTREAM_TYPE* stream) {
  static const bool flushed_at_exit = std::atexit(flush_open_streams) == 0;
  (void)flushed_at_exit;
  stream->next_open = open_streams;
  if (open_streams != nullptr) open_streams->previous_open = stream;
  open_streams = stream;
}

void remove_open_stream(PSTREAM_TYPE* stream) {
  if (stream->previous_open != nullptr) {
    stream->previous_open->next_open = stream->next_open;
  } else {
    open_streams = stream->next_open;
  }
  if (stream->next_open != nullptr) {
    stream->next_open->previous_open = stream->previous_open;
  }
}

struct STREAM_MODE_TYPE {
  bool valid = false;
  bool writing = false;
  bool text = true;  // the run-time's default translation is text
  bool exclusive = false;
};

STREAM_MODE_TYPE parse_mode(const char* mode) {
  STREAM_MODE_TYPE parsed;
  if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w')) return parsed;
  parsed.writing = mode[0] == 'w';
  const char* rest = mode + 1;
  if (*rest == 'b' || *rest == 't') {
    parsed.text = *rest == 't';
    ++rest;
  }
  if (*rest == 'x' && parsed.writing) {
    parsed.exclusive = true;
    ++rest;
  }
  parsed.valid = *rest == '\0';
  return parsed;
}

// Starts the bytes handed to the host so far on their way to the disk, once
// a step of them has gathered. A refusal is of no account: the sync that
// must follow writes them all the same.
void write_behind(PSTREAM_TYPE* stream) {
  int64_t handed = stream->buffer_start;
  if (!stream->write_behind ||
      handed - stream->behind_start < WRITE_BEHIND_STEP) {
    return;
  }
  pfile_ops()->start_sync(stream->handle, stream->behind_start,
                          handed - stream->behind_start);
  stream->behind_start = handed;
}

// How many more bytes the buffer of a writing stream takes before they must
// go to the host: pending bytes are handed over when they reach a position
// that is a whole number of buffers into the file, so that the host gets
// pieces of a buffer's size that start and end on its multiples (measured
// on ext4: a megabyte handed over in 64 KiB pieces that straddle them
// syncs about a quarter slower than in pieces that do not).
int32_t room_before_boundary(const PSTREAM_TYPE* stream) {
  return stream->buffer_size - stream->buffer_start % stream->buffer_size -
         stream->buffer_used;
}

int16_t write_pending(PSTREAM_TYPE* stream) {
  if (!stream->writing || stream->buffer_used == 0) return 0;
  int32_t put =
      pfile_ops()->write(stream->handle, stream->buffer, stream->buffer_used);
  if (put != stream->buffer_used) {
    stream->failed = true;
    stream->buffer_used = 0;
    return -1;
  }
  stream->buffer_start += stream->buffer_used;
  stream->buffer_used = 0;
  write_behind(stream);
  return 0;
}

bool fill_buffer(PSTREAM_TYPE* stream) {
  if (stream->end_reached) return false;
  stream->buffer_start += stream->buffer_used;
  stream->buffer_used = 0;
  stream->buffer_next = 0;
  int32_t got =
      pfile_ops()->read(stream->handle, stream->buffer, stream->buffer_size);
  if (got < 0) {
    stream->failed = true;
    stream->end_reached = true;
    return false;
  }
  if (got == 0) {
    stream->end_reached = true;
    return false;
  }
  stream->buffer_used = got;
  return true;
}

int next_raw_byte(PSTREAM_TYPE* stream) {
  if (stream->buffer_next >= stream->buffer_used && !fill_buffer(stream)) {
    return PSTREAM_EOF;
  }
  return stream->buffer[stream->buffer_next++];
}

int16_t put_raw_byte(PSTREAM_TYPE* stream, unsigned char byte) {
  if (room_before_boundary(stream) == 0 && write_pending(stream) != 0) {
    return -1;
  }
  stream->buffer[stream->buffer_used++] = byte;
  return 0;
}

}  // namespace

namespace {

PSTREAM_TYPE* open_stream(const char* dos_name, const STREAM_MODE_TYPE& parsed,
                          int16_t extra_flags) {
  std::string host_path = map_dos_path(dos_name);
  int16_t flags = extra_flags;
  if (parsed.writing) {
    flags |= OPEN_WRITE | OPEN_TRUNCATE;
    if (parsed.exclusive) flags |= OPEN_EXCLUSIVE;
  }
  auto* stream = new (std::nothrow) PSTREAM_TYPE;
  if (stream == nullptr) return nullptr;
  stream->host_path = host_path;
  int32_t handle = pfile_ops()->open(host_path.c_str(), flags);
  if (handle < 0) {
    delete stream;
    return nullptr;
  }
  stream->handle = handle;
  stream->text = parsed.text;
  stream->writing = parsed.writing;
  add_open_stream(stream);
  return stream;
}

PSTREAM_TYPE* open_with_flags(const char* dos_name, const char* mode,
                              int16_t extra_flags) {
  STREAM_MODE_TYPE parsed = parse_mode(mode);
  if (!parsed.valid || dos_name == nullptr) return nullptr;
  // Out of memory the open fails like any other, without an exception.
  try {
    return open_stream(dos_name, parsed, extra_flags);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

PSTREAM_TYPE* pstream_open(const char* dos_name, const char* mode) {
  return open_with_flags(dos_name, mode, OPEN_READ);
}

PSTREAM_TYPE* pstream_open_no_follow(const char* dos_name, const char* mode) {
  return open_with_flags(dos_name, mode, OPEN_NO_FOLLOW);
}

PSTREAM_TYPE* pstream_open_private(const char* dos_name, const char* mode) {
  return open_with_flags(dos_name, mode, OPEN_NO_FOLLOW | OPEN_PRIVATE);
}

int16_t pstream_close(PSTREAM_TYPE* stream) {
  if (stream == nullptr) return -1;
  int16_t result = write_pending(stream);
  if (pfile_ops()->close(stream->handle) != 0) result = -1;
  // A write that failed earlier lost bytes for good, whatever came after.
  if (stream->writing && stream->failed) result = -1;
  remove_open_stream(stream);
  if (stream->buffer != stream->own_buffer) delete[] stream->buffer;
  delete stream;
  return result;
}

int pstream_getc(PSTREAM_TYPE* stream) {
  if (stream->writing || stream->text_ended) return PSTREAM_EOF;
  for (;;) {
    int byte = next_raw_byte(stream);
    if (byte == PSTREAM_EOF || !stream->text) return byte;
    switch (text_mode_byte(static_cast<unsigned char>(byte))) {
      case TEXT_KEEP:
        return byte;
      case TEXT_DROP:
        continue;
      case TEXT_END:
        stream->text_ended = true;
        return PSTREAM_EOF;
    }
  }
}

int32_t pstream_read(void* data, int32_t size, PSTREAM_TYPE* stream) {
  auto* bytes = static_cast<unsigned char*>(data);
  int32_t count = 0;
  if (!stream->text) {
    while (count < size && !stream->writing) {
      bool buffer_empty = stream->buffer_next >= stream->buffer_used;
      if (buffer_empty && size - count >= stream->buffer_size &&
          !stream->end_reached) {
        // A large block goes straight to the caller, without the buffer.
        stream->buffer_start += stream->buffer_used;
        stream->buffer_used = 0;
        stream->buffer_next = 0;
        int32_t got =
            pfile_ops()->read(stream->handle, bytes + count, size - count);
        if (got < 0) stream->failed = true;
        if (got <= 0) {
          stream->end_reached = true;
          break;
        }
        stream->buffer_start += got;
        count += got;
        continue;
      }
      if (buffer_empty && !fill_buffer(stream)) break;
      int32_t available = stream->buffer_used - stream->buffer_next;
      int32_t take = size - count < available ? size - count : available;
      std::memcpy(bytes + count, stream->buffer + stream->buffer_next,
                  static_cast<size_t>(take));
      stream->buffer_next += take;
      count += take;
    }
    return count;
  }
  while (count < size) {
    int byte = pstream_getc(stream);
    if (byte == PSTREAM_EOF) break;
    bytes[count++] = static_cast<unsigned char>(byte);
  }
  return count;
}

size_t pstream_text_decode(const char* bytes, size_t size, char* out) {
  size_t count = 0;
  for (size_t i = 0; i < size; ++i) {
    switch (text_mode_byte(static_cast<unsigned char>(bytes[i]))) {
      case TEXT_KEEP:
        out[count++] = bytes[i];
        break;
      case TEXT_DROP:
        break;
      case TEXT_END:
        return count;
    }
  }
  return count;
}

int32_t pstream_read_at(PSTREAM_TYPE* stream, int64_t offset, void* data,
                        int32_t size) {
  if (stream->text || stream->writing) return -1;
  return pfile_ops()->read_at(stream->handle, offset, data, size);
}

int32_t pstream_write(const void* data, int32_t size, PSTREAM_TYPE* stream) {
  if (!stream->writing) {
    stream->failed = true;
    return 0;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (!stream->text) {
    // Whole pieces at a time: a rebuild moves megabytes through here.
    int32_t done = 0;
    while (done < size) {
      int32_t room = room_before_boundary(stream);
      if (room == 0) {
        if (write_pending(stream) != 0) return done;
        continue;
      }
      int32_t left = size - done;
      // What reaches the boundary with nothing pending goes to the host
      // without the buffer, in one piece up to the last boundary it passes:
      // fewer calls and copies, and the host's pieces still end on one.
      if (stream->buffer_used == 0 && left >= room) {
        int32_t piece =
            room + (left - room) / stream->buffer_size * stream->buffer_size;
        int32_t put = pfile_ops()->write(stream->handle, bytes + done, piece);
        if (put > 0) stream->buffer_start += put;
        if (put != piece) {
          stream->failed = true;
          return done + (put > 0 ? put : 0);
        }
        write_behind(stream);
        done += piece;
        continue;
      }
      int32_t take = left < room ? left : room;
      std::memcpy(stream->buffer + stream->buffer_used, bytes + done,
                  static_cast<size_t>(take));
      stream->buffer_used += take;
      done += take;
    }
    return size;
  }
  for (int32_t i = 0; i < size; ++i) {
    if (stream->text && bytes[i] == '\n' &&
        put_raw_byte(stream, CARRIAGE_RETURN) != 0) {
      return i;
    }
    if (put_raw_byte(stream, bytes[i]) != 0) return i;
  }
  return size;
}

int16_t pstream_putc(int byte, PSTREAM_TYPE* stream) {
  unsigned char value = static_cast<unsigned char>(byte);
  return pstream_write(&value, 1, stream) == 1 ? 0 : -1;
}

int32_t pstream_vprintf(PSTREAM_TYPE* stream, const char* format,
                        va_list args) {
  // A log line fits here, so that logging needs no heap.
  char short_text[1024];
  va_list again;
  va_copy(again, args);
  int needed = std::vsnprintf(short_text, sizeof short_text, format, args);
  if (needed < 0) {
    va_end(again);
    return -1;
  }
  const char* text = short_text;
  char* long_text = nullptr;
  if (static_cast<size_t>(needed) >= sizeof short_text) {
    long_text = new (std::nothrow) char[static_cast<size_t>(needed) + 1];
    if (long_text == nullptr) {
      va_end(again);
      stream->failed = true;
      return -1;
    }
    std::vsnprintf(long_text, static_cast<size_t>(needed) + 1, format, again);
    text = long_text;
  }
  va_end(again);
  int32_t put = pstream_write(text, needed, stream);
  delete[] long_text;
  return put == needed ? needed : -1;
}

int32_t pstream_printf(PSTREAM_TYPE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t written = pstream_vprintf(stream, format, args);
  va_end(args);
  return written;
}

int16_t pstream_seek(PSTREAM_TYPE* stream, int32_t position) {
  if (position < 0) return -1;
  // A seek inside the bytes already read keeps them: texts read one after
  // the other would otherwise read every block again.
  if (!stream->writing && position >= stream->buffer_start &&
      position < stream->buffer_start + stream->buffer_used) {
    stream->buffer_next = position - stream->buffer_start;
    stream->text_ended = false;
    return 0;
  }
  if (write_pending(stream) != 0) return -1;
  if (pfile_ops()->seek(stream->handle, position) != position) return -1;
  stream->buffer_start = position;
  stream->buffer_used = 0;
  stream->buffer_next = 0;
  stream->end_reached = false;
  stream->text_ended = false;
  return 0;
}

int32_t pstream_tell(PSTREAM_TYPE* stream) {
  if (stream->writing) return stream->buffer_start + stream->buffer_used;
  return stream->buffer_start + stream->buffer_next;
}

int16_t pstream_flush(PSTREAM_TYPE* stream) {
  if (write_pending(stream) != 0) return -1;
  if (stream->writing && pfile_ops()->flush(stream->handle) != 0) {
    stream->failed = true;
    return -1;
  }
  return 0;
}

int16_t pstream_sync(PSTREAM_TYPE* stream) {
  if (pstream_flush(stream) != 0) return -1;
  if (pfile_ops()->sync(stream->handle) != 0) {
    stream->failed = true;
    return -1;
  }
  return 0;
}

int64_t pstream_size(PSTREAM_TYPE* stream) {
  return pfile_ops()->size(stream->handle);
}

namespace {

int64_t copy_through_buffers(PSTREAM_TYPE* to, PSTREAM_TYPE* from,
                             int64_t from_offset, int64_t size) {
  if (from_offset > INT32_MAX ||
      pstream_seek(from, static_cast<int32_t>(from_offset)) != 0) {
    return 0;
  }
  unsigned char piece[STREAM_BUFFER_SIZE];
  int64_t done = 0;
  while (done < size) {
    // Into the binary target's buffer itself: the bytes are copied once.
    unsigned char* into = piece;
    int64_t room = STREAM_BUFFER_SIZE;
    if (!to->text) {
      room = room_before_boundary(to);
      if (room == 0) {
        if (write_pending(to) != 0) return -1;
        continue;
      }
      into = to->buffer + to->buffer_used;
    }
    int32_t want =
        static_cast<int32_t>(size - done < room ? size - done : room);
    int32_t got = pstream_read(into, want, from);
    if (got > 0) {
      if (!to->text) {
        to->buffer_used += got;
      } else if (pstream_write(piece, got, to) != got) {
        return -1;
      }
    }
    done += got;
    if (got < want) break;
  }
  return done;
}

}  // namespace

int64_t pstream_copy_range(PSTREAM_TYPE* to, PSTREAM_TYPE* from,
                           int64_t from_offset, int64_t size) {
  if (!to->writing || size < 0 || from_offset < 0) {
    to->failed = true;
    return -1;
  }
  // A run shorter than the target's buffer joins its pending bytes: a call
  // of its own would cost more than the copy, and would cut the target's
  // writes into short pieces.
  if (size < to->buffer_size || to->text || from->text) {
    return copy_through_buffers(to, from, from_offset, size);
  }
  if (write_pending(to) != 0 || write_pending(from) != 0) {
    to->failed = true;
    return -1;
  }
  // Written behind in steps, so that the disk starts on a long run while
  // the rest of it is still being copied.
  int64_t step = to->write_behind ? WRITE_BEHIND_STEP : size;
  int64_t moved = 0;
  while (moved < size) {
    int64_t want = size - moved < step ? size - moved : step;
    int64_t got = pfile_ops()->copy_range(from->handle, from_offset + moved,
                                          to->handle, want);
    if (got < 0) {
      to->failed = true;
      return -1;
    }
    to->buffer_start += static_cast<int32_t>(got);
    moved += got;
    write_behind(to);
    if (got < want) break;
  }
  return moved;
}

int16_t pstream_set_buffer(PSTREAM_TYPE* stream, int32_t size) {
  if (size <= stream->buffer_size || stream->buffer_used != 0) return -1;
  auto* larger = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
  if (larger == nullptr) return -1;
  if (stream->buffer != stream->own_buffer) delete[] stream->buffer;
  stream->buffer = larger;
  stream->buffer_size = size;
  return 0;
}

void pstream_write_behind(PSTREAM_TYPE* stream) {
  stream->write_behind = stream->writing;
  stream->behind_start = pstream_tell(stream);
}

int16_t pstream_error(PSTREAM_TYPE* stream) {
  return stream->failed ? 1 : 0;
}

int16_t pstream_lock(PSTREAM_TYPE* stream, bool exclusive) {
  return pfile_ops()->lock(stream->handle, exclusive) == 0 ? 0 : -1;
}

int16_t pstream_set_mode(PSTREAM_TYPE* stream, int32_t mode) {
  return pfile_ops()->set_mode(stream->handle, mode) == 0 ? 0 : -1;
}

int16_t pstream_set_owner(PSTREAM_TYPE* stream, int64_t owner, int64_t group) {
  return pfile_ops()->set_owner(stream->handle, owner, group) == 0 ? 0 : -1;
}

int16_t pstream_try_lock(PSTREAM_TYPE* stream, bool exclusive) {
  int16_t result = pfile_ops()->try_lock(stream->handle, exclusive);
  return result < 0 ? -1 : result;
}

int16_t pstream_is_named_file(PSTREAM_TYPE* stream) {
  return pfile_ops()->same_file(stream->handle, stream->host_path.c_str());
}

const char* pstream_host_path(PSTREAM_TYPE* stream) {
  return stream->host_path.c_str();
}
