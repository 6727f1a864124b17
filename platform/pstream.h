#ifndef PLATFORM_PSTREAM_H
#define PLATFORM_PSTREAM_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/pprintf.h"

// Buffered file streams with the DOS run-time's modes, written once over the
// calls of pfile_ops():
//   "rb", "wb"  binary, untouched;
//   "rt", "wt", "r", "w"  text: a written "\n" becomes CR LF; reading drops
//               every CR byte and stops for good at a 0x1A byte.
// A trailing "x" ("wbx") creates the file exclusively: it fails when the name
// exists, link or not. Names are DOS paths, mapped to the host by
// map_dos_path. Positions are 32-bit byte offsets in the file itself.

struct PSTREAM_TYPE;

// The end-of-file value of pstream_getc.
constexpr int PSTREAM_EOF = -1;

// Returns null when the mode is not one of the above or the open fails (out
// of memory too). Until it is closed, a stream's buffered bytes are handed
// to the host when the program ends through exit, by whatever path: a
// return from main, psys_exit, the bug report.
PSTREAM_TYPE* pstream_open(const char* dos_name, const char* mode);
// The same, but fails when the name is a symbolic link, instead of opening
// (or creating, or emptying) the file it leads to.
PSTREAM_TYPE* pstream_open_no_follow(const char* dos_name, const char* mode);
// The same again, and a file it creates is readable by its owner only from
// the moment it exists, so that no other user can open it before its mode
// is set: for a file that holds a secret.
PSTREAM_TYPE* pstream_open_private(const char* dos_name, const char* mode);
// Flushes and closes; 0, or -1 when the flush or the close failed or an
// earlier write of this stream did. The stream is released either way.
int16_t pstream_close(PSTREAM_TYPE* stream);

// One byte 0..255, or PSTREAM_EOF at the end, after 0x1A in text mode, and
// on a read error (which also sets the error flag).
int pstream_getc(PSTREAM_TYPE* stream);
// Reads up to size bytes; returns how many arrived.
int32_t pstream_read(void* data, int32_t size, PSTREAM_TYPE* stream);
// The text-mode reading of bytes as they lie in a file, on a buffer: what a
// text stream's reads deliver for them (every CR dropped, nothing from the
// first 0x1A on). Writes at most size bytes to out, which may be bytes
// itself; returns the count.
size_t pstream_text_decode(const char* bytes, size_t size, char* out);
// Reads up to size bytes at offset of a binary stream open for reading,
// straight from the file: neither its buffer nor its position moves, and
// its error flag stays, so that several threads may read one stream so at
// once while no other call uses it. Returns the bytes read (fewer only at
// the end of the file), or -1.
int32_t pstream_read_at(PSTREAM_TYPE* stream, int64_t offset, void* data,
                        int32_t size);
// Writes size bytes; returns how many were accepted, fewer after a failure.
int32_t pstream_write(const void* data, int32_t size, PSTREAM_TYPE* stream);
int16_t pstream_putc(int byte, PSTREAM_TYPE* stream);
// printf into the stream; returns the characters written, or -1.
int32_t pstream_printf(PSTREAM_TYPE* stream, const char* format, ...)
    PPRINTF_FORMAT(2, 3);
int32_t pstream_vprintf(PSTREAM_TYPE* stream, const char* format, va_list args);

// Absolute seek; 0 or -1. Clears the end-of-file state.
int16_t pstream_seek(PSTREAM_TYPE* stream, int32_t position);
int32_t pstream_tell(PSTREAM_TYPE* stream);
// Hands buffered bytes to the host; 0 or -1.
int16_t pstream_flush(PSTREAM_TYPE* stream);
// Flushes, then puts the file's data on the disk; 0 or -1.
int16_t pstream_sync(PSTREAM_TYPE* stream);
// Gives the stream a buffer of size bytes from the heap in place of its own
// (8 KiB), before its first read or write or right after a flush: for a
// file written in megabytes, so that the host gets fewer and larger pieces.
// Whatever its buffer's size, a binary stream hands its bytes to the host in
// pieces that end on multiples of that size into the file, but where a
// flush, a seek, a run moved inside the kernel or the close ends one. 0, or
// -1 with the stream as it was: out of memory, bytes still buffered, or no
// larger than the present buffer.
int16_t pstream_set_buffer(PSTREAM_TYPE* stream, int32_t size);
// For a file written from its start to its end and then synced: from now
// on the bytes the stream hands to the host are also started on their way
// to the disk, some megabytes at a time, so that the sync waits only for
// the last of them. Nothing is durable before the sync.
void pstream_write_behind(PSTREAM_TYPE* stream);
// The size from the status of the open file; bytes still in the stream's
// buffer are not counted, as on DOS. A file may be larger than any position.
int64_t pstream_size(PSTREAM_TYPE* stream);
// Appends size bytes of the file under `from`, starting at from_offset, to
// the binary stream `to` at its position, as pstream_write would; `to`'s
// buffered bytes go first. Runs as long as `to`'s buffer move inside the
// host's kernel; shorter ones through the buffers, which may move `from`'s
// position.
// Returns size; a smaller count >= 0 when `from` ended (or could not be read)
// first; -1 when writing failed, which also sets `to`'s error flag.
int64_t pstream_copy_range(PSTREAM_TYPE* to, PSTREAM_TYPE* from,
                           int64_t from_offset, int64_t size);
// 1 once a read, write, flush or sync has failed.
int16_t pstream_error(PSTREAM_TYPE* stream);
// Waits for a shared or an exclusive lock on the open file; 0 or -1.
int16_t pstream_lock(PSTREAM_TYPE* stream, bool exclusive);
// Takes the lock only when it is free: 0, 1 when another holds it (nothing
// taken), or -1.
int16_t pstream_try_lock(PSTREAM_TYPE* stream, bool exclusive);
// Sets the permission bits of the open file; 0 or -1.
int16_t pstream_set_mode(PSTREAM_TYPE* stream, int32_t mode);
// Gives the open file to an owner and group; 0 or -1 (as for a process
// without the privilege to give files away).
int16_t pstream_set_owner(PSTREAM_TYPE* stream, int64_t owner, int64_t group);
// 1 when the open file is still the one its name leads to.
int16_t pstream_is_named_file(PSTREAM_TYPE* stream);
// The host path the stream was opened under.
const char* pstream_host_path(PSTREAM_TYPE* stream);

#endif
