/*
 * Checks the buffered streams and the DOS path mapping by comparing what a caller gets with the
 * bytes that end up in a file. Tests that need exact contents, call counts or injected failures
 * swap an in-memory disk in beneath the streams; locks, links, renames and 64-bit sizes are tried
 * on the host's file system in a temporary directory. A test prepares a file, opens it by its DOS
 * name, drives the stream, closes it and then inspects the disk. The close comes first because
 * written bytes may wait in the stream's buffer until then. Failures are armed by kind and call
 * number, so those tests depend on how many host calls a stream makes.
 */
#include "platform/pstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ppath.h"
#include "testsupport/testsupport.h"

namespace {

// Reads byte by byte until PSTREAM_EOF. A read error ends the loop in the same way as the end of
// the file, so a failure shows up only as text shorter than the caller expects.
std::string read_all(PSTREAM_TYPE* stream) {
  std::string text;
  for (int byte = pstream_getc(stream); byte != PSTREAM_EOF;
       byte = pstream_getc(stream)) {
    // The byte is narrowed only after the comparison with PSTREAM_EOF: as an int, 0xFF is 255 and
    // stays distinct from -1, while as a signed char the two would be equal.
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

TEST(StreamTextMode, ReadDropsEveryCarriageReturnAndStopsAtControlZ) {
  // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
  // and the "a" of "after" is one.
  FAKE_DISK_TYPE disk("t.txt", std::string("one\r\ntwo\rthree\x1A"
                                           "after"));
  // Declared after the disk it points to, so it is destroyed first and the disk outlives the swap.
  OPS_SWAP_TYPE swap(&disk);
  for (const char* mode : {"rt", "r"}) {
    PSTREAM_TYPE* stream = pstream_open("t.txt", mode);
    ASSERT_NE(nullptr, stream) << mode;
    EXPECT_EQ("one\ntwothree", read_all(stream)) << mode;
    EXPECT_EQ(PSTREAM_EOF, pstream_getc(stream)) << "stays ended";
    EXPECT_EQ(0, pstream_close(stream));
  }
}

TEST(StreamTextMode, BlockReadStopsAtControlZ) {
  FAKE_DISK_TYPE disk("t.txt", std::string("a\r\nb\x1A"
                                           "c"));
  OPS_SWAP_TYPE swap(&disk);
  PSTREAM_TYPE* stream = pstream_open("t.txt", "rt");
  char buffer[16] = {};
  // Of the six bytes in the file, the CR is dropped and 0x1A ends the read before "c", which
  // leaves three. The buffer starts zeroed, so the string comparison below finds a terminator.
  EXPECT_EQ(3, pstream_read(buffer, 16, stream));
  EXPECT_STREQ("a\nb", buffer);
  pstream_close(stream);
}

// The buffer form is what a text stream reads from the same bytes, so that
// a caller holding a file in memory reads it as the stream would.
TEST(StreamTextMode, BufferDecodeReadsAsTheStreamDoes) {
  // The cases cover an empty file, CRs in a row and at the very end, and 0x1A as the first and as
  // the last byte. The case with a zero byte gives its length, since a plain literal would stop at
  // that zero; its 11 bytes include the literal's own terminator, so it also ends in a zero byte.
  const std::string cases[] = {
      "",
      "plain",
      std::string("one\r\ntwo\rthree\x1A"
                  "after"),
      "\r\r\n\n\r",
      std::string("\x1A"
                  "all after the end"),
      std::string("nul\0kept\r\n", 11),
      std::string("end at last\x1A"),
  };
  for (const std::string& bytes : cases) {
    FAKE_DISK_TYPE disk("t.txt", bytes);
    OPS_SWAP_TYPE swap(&disk);
    PSTREAM_TYPE* stream = pstream_open("t.txt", "rt");
    ASSERT_NE(nullptr, stream);
    std::string streamed = read_all(stream);
    pstream_close(stream);
    // Decoding only drops bytes, so a buffer as long as the input is enough; the returned count
    // then trims it.
    std::string decoded(bytes.size(), '\0');
    decoded.resize(
        pstream_text_decode(bytes.data(), bytes.size(), decoded.data()));
    EXPECT_EQ(streamed, decoded) << '"' << bytes << '"';
    // The same call with output over input: a byte is never written further on than where it was
    // read, so nothing unread is overwritten.
    std::string in_place = bytes;
    in_place.resize(
        pstream_text_decode(in_place.data(), in_place.size(), in_place.data()));
    EXPECT_EQ(streamed, in_place) << '"' << bytes << '"' << " in place";
  }
}

TEST(StreamTextMode, WrittenNewlineBecomesCrLf) {
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap(&disk);
  PSTREAM_TYPE* stream = pstream_open("out.txt", "wt");
  ASSERT_NE(nullptr, stream);
  // The count is of the caller's bytes, not the file's: 5 are accepted, though the three newlines
  // grow them to 8 in the file.
  EXPECT_EQ(5, pstream_write("a\nb\n\n", 5, stream));
  EXPECT_EQ(2, pstream_printf(stream, "%d\n", 7) - 0);
  EXPECT_EQ(0, pstream_close(stream));
  EXPECT_EQ("a\r\nb\r\n\r\n7\r\n", disk.bytes("out.txt"));
}

TEST(StreamBinaryMode, BytesAreUntouchedAndPositionsAre32Bit) {
  // 70000 does not fit in 16 bits, where it would wrap to 4464, so a narrow count or position
  // shows. The CR and 0x1A at the front would be dropped or end the file if the stream were read
  // as text.
  std::string data(70000, 'x');
  data[0] = '\r';
  data[1] = '\x1A';
  data[69999] = '\n';
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap(&disk);
  PSTREAM_TYPE* out = pstream_open("b.bin", "wb");
  ASSERT_EQ(70000, pstream_write(data.data(), 70000, out));
  EXPECT_EQ(70000, pstream_tell(out));
  EXPECT_EQ(0, pstream_close(out));
  EXPECT_EQ(data, disk.bytes("b.bin"));

  PSTREAM_TYPE* in = pstream_open("b.bin", "rb");
  EXPECT_EQ(70000, pstream_size(in));
  EXPECT_EQ('\r', pstream_getc(in));
  EXPECT_EQ(0x1A, pstream_getc(in));
  // 69999 is the offset of the last byte: one read succeeds and moves the position to 70000, and
  // the reads after it leave it there.
  ASSERT_EQ(0, pstream_seek(in, 69999));
  EXPECT_EQ(69999, pstream_tell(in));
  EXPECT_EQ('\n', pstream_getc(in));
  EXPECT_EQ(PSTREAM_EOF, pstream_getc(in));
  EXPECT_EQ(PSTREAM_EOF, pstream_getc(in)) << "past the end stays EOF";
  EXPECT_EQ(70000, pstream_tell(in)) << "the position stops moving";
  pstream_close(in);
}

TEST(StreamOpen, RefusesUnknownModesAndMissingFiles) {
  FAKE_DISK_TYPE disk("here.txt", "x");
  OPS_SWAP_TYPE swap(&disk);
  // The file exists, so a null result can only come from the mode. "rx" pairs the exclusive suffix
  // with reading, and "wbt" has a second type letter in place of the suffix.
  for (const char* mode : {"", "a", "rw", "r+", "rx", "wbt"}) {
    EXPECT_EQ(nullptr, pstream_open("here.txt", mode)) << mode;
  }
  EXPECT_EQ(nullptr, pstream_open("gone.txt", "rb"));
}

TEST(StreamOpen, ExclusiveCreateRefusesAnyExistingName) {
  FAKE_DISK_TYPE disk("old.ttt", "stale");
  // The link's target does not exist, so a create that followed the link would succeed and make
  // "victim"; the check below that it is still absent catches that.
  disk.put_link("link.ttt", "victim");
  OPS_SWAP_TYPE swap(&disk);
  EXPECT_EQ(nullptr, pstream_open("old.ttt", "wbx"));
  EXPECT_EQ(nullptr, pstream_open("link.ttt", "wbx"));
  EXPECT_FALSE(disk.exists("victim"));
  PSTREAM_TYPE* fresh = pstream_open("new.ttt", "wbx");
  ASSERT_NE(nullptr, fresh);
  pstream_close(fresh);
  EXPECT_EQ("stale", disk.bytes("old.ttt"));
}

TEST(StreamFailure, FailedWriteIsReportedByWriteFlushOrClose) {
  FAKE_DISK_TYPE disk;
  // Faults are counted in host calls, not stream calls. Three bytes fit in the buffer, so the
  // first host write happens in the flush, and the pstream_write before it still reports success.
  disk.fail_nth(FAKE_DISK_TYPE::WRITE, 1);
  OPS_SWAP_TYPE swap(&disk);
  PSTREAM_TYPE* small = pstream_open("s.bin", "wb");
  EXPECT_EQ(3, pstream_write("abc", 3, small)) << "still in the buffer";
  EXPECT_EQ(-1, pstream_flush(small));
  EXPECT_EQ(1, pstream_error(small));
  pstream_close(small);

  FAKE_DISK_TYPE second;
  second.fail_nth(FAKE_DISK_TYPE::WRITE, 1);
  // The swaps nest, each over the one before, and go in reverse order at the end of the test, each
  // ahead of its own disk.
  OPS_SWAP_TYPE swap2(&second);
  PSTREAM_TYPE* large = pstream_open("l.bin", "wb");
  // Far more than the 8 KiB buffer holds, so the host is called during pstream_write itself and
  // the count comes back short. The close still returns -1, because it also reports an earlier
  // failed write.
  std::string data(100000, 'z');
  EXPECT_LT(pstream_write(data.data(), 100000, large), 100000);
  EXPECT_EQ(-1, pstream_close(large));

  FAKE_DISK_TYPE third;
  third.fail_nth(FAKE_DISK_TYPE::CLOSE, 1);
  OPS_SWAP_TYPE swap3(&third);
  PSTREAM_TYPE* closing = pstream_open("c.bin", "wb");
  // Nothing was written here, so the -1 comes from the host's close alone.
  EXPECT_EQ(-1, pstream_close(closing));
}

TEST(DosPath, ComponentsAreFoundWithoutRegardToCase) {
  FAKE_DISK_TYPE disk("ARENA2/TEXT.RSC", "data");
  OPS_SWAP_TYPE swap(&disk);
  // Each component is matched against the names on disk and takes the spelling found there. One
  // that has no match keeps the caller's spelling, which lets the same mapping serve files about
  // to be created.
  EXPECT_EQ("ARENA2/TEXT.RSC", map_dos_path("arena2\\text.rsc"));
  EXPECT_EQ("ARENA2/TEXT.RSC", map_dos_path("Arena2/Text.Rsc"));
  EXPECT_EQ("ARENA2/text.bak", map_dos_path("arena2\\text.bak"))
      << "a new file keeps its name, inside the directory found";
  EXPECT_EQ("missing/x.txt", map_dos_path("missing\\x.txt"));
  // The drive letter is dropped and the rest becomes a path from the host's root.
  EXPECT_EQ("/abs/x", map_dos_path("C:\\abs\\x"));
  EXPECT_EQ("text.ttt", map_dos_path("text.ttt"));
  PSTREAM_TYPE* stream = pstream_open("arena2\\TEXT.rsc", "rb");
  ASSERT_NE(nullptr, stream);
  EXPECT_EQ("data", read_all(stream));
  pstream_close(stream);
}

TEST(DosPath, ExactCaseWinsOverAnotherSpelling) {
  FAKE_DISK_TYPE disk("Dir/a.txt", "upper");
  disk.put_file("dir/a.txt", "lower");
  OPS_SWAP_TYPE swap(&disk);
  EXPECT_EQ("dir/a.txt", map_dos_path("dir\\a.txt"));
  // Neither directory is spelled "DIR", so the first in byte order is taken: "D" is 0x44 and "d"
  // is 0x64, which puts "Dir" ahead.
  EXPECT_EQ("Dir/a.txt", map_dos_path("DIR\\A.TXT")) << "first in byte order";
}

TEST(DosPath, DirectoryOfHostPath) {
  // A bare name gives "." rather than an empty string, so the result can be used as a directory; a
  // file directly under the root likewise keeps its "/".
  EXPECT_EQ(".", host_dir_of("text.ttt"));
  EXPECT_EQ("arena2", host_dir_of("arena2/text.rsc"));
  EXPECT_EQ("/", host_dir_of("/x"));
}

TEST(HostFiles, RealDiskRoundTripLockAndIdentity) {
  TEMP_DIR_TYPE dir;
  write_host_file("Sub/File.TXT", "l1\r\nl2");
  PSTREAM_TYPE* in = pstream_open("sub\\file.txt", "rt");
  ASSERT_NE(nullptr, in);
  EXPECT_EQ(0, pstream_lock(in, false));
  EXPECT_EQ(1, pstream_is_named_file(in));
  EXPECT_EQ("l1\nl2", read_all(in));
  // The size counts the bytes in the file, CR included: six, where the text read above has five
  // characters.
  EXPECT_EQ(6, pstream_size(in));
  write_host_file("Sub/Other", "x");
  // The host calls take host paths, so both names are mapped first. Mapping "sub\file.txt" yields
  // the existing "Sub/File.TXT"; the raw name would create a second file on a case-sensitive host
  // instead of replacing the one held open.
  ASSERT_EQ(0, pfile_ops()->rename(map_dos_path("sub\\other").c_str(),
                                   map_dos_path("sub\\file.txt").c_str()));
  EXPECT_EQ(0, pstream_is_named_file(in)) << "the name now leads elsewhere";
  EXPECT_EQ(0, pstream_close(in));

  PSTREAM_TYPE* out = pstream_open("sub\\new.txt", "wtx");
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(0, pstream_lock(out, true));
  EXPECT_EQ(0, pstream_set_mode(out, 0600));
  pstream_write("a\n", 2, out);
  EXPECT_EQ(0, pstream_sync(out));
  EXPECT_EQ(0, pstream_close(out));
  EXPECT_EQ("a\r\n", read_host_file("Sub/new.txt"));
  EXPECT_EQ(0600, pfile_ops()->get_mode("Sub/new.txt"));
  EXPECT_EQ(nullptr, pstream_open("sub\\new.txt", "wbx"));
  // The mapping finds "Sub/new.txt" from an all-capitals name, so the removal hits the file
  // created above, as the next check confirms.
  EXPECT_EQ(0, pfile_ops()->remove(map_dos_path("SUB\\NEW.TXT").c_str()));
  EXPECT_EQ(PATH_MISSING, pfile_ops()->kind("Sub/new.txt"));
  EXPECT_EQ(0, pfile_ops()->sync_dir("Sub"));

  // A file for a secret is its owner's alone from its creation on, before
  // any mode is set, and a name planted as a link is refused.
  PSTREAM_TYPE* secret = pstream_open_private("sub\\secret.txt", "wbx");
  ASSERT_NE(nullptr, secret);
  EXPECT_EQ(0600, pfile_ops()->get_mode("Sub/secret.txt"));
  EXPECT_EQ(0, pstream_close(secret));
  // A link's target is resolved from the link's own directory, so this one leads to the existing
  // Sub/secret.txt. The open below uses "wb" without "x", so its refusal comes from the link and
  // not from exclusive creation.
  std::filesystem::create_symlink("secret.txt", "Sub/planted.txt");
  EXPECT_EQ(nullptr, pstream_open_private("sub\\planted.txt", "wb"));
}

// A run that holds the file (waiting for its lock, or reading it) never
// keeps the run with the lock from putting a new file in its place; each
// holder still reads the file it opened, and no other name is left behind.
TEST(HostFiles, ReplacesAFileThatOthersHoldOpenAndLocked) {
  TEMP_DIR_TYPE dir;
  std::filesystem::create_directory("arena2");
  write_host_file("arena2/text.rsc", "old");
  PSTREAM_TYPE* locked = pstream_open("arena2\\text.rsc", "rb");
  // A second, separate open of the same file in one process. The lock has to belong to the open
  // file and not to the process, or the attempt through this stream would not be turned away.
  PSTREAM_TYPE* waiting = pstream_open("arena2\\text.rsc", "rb");
  ASSERT_NE(nullptr, locked);
  ASSERT_NE(nullptr, waiting);
  EXPECT_EQ(0, pstream_lock(locked, true));
  EXPECT_EQ(1, pstream_try_lock(waiting, false)) << "the lock is in the way";
  write_host_file("arena2/text.tmp", "new");
  EXPECT_EQ(0, pfile_ops()->rename("arena2/text.tmp", "arena2/text.rsc"));
  EXPECT_EQ("new", read_host_file("arena2/text.rsc"));
  EXPECT_EQ(0, pstream_is_named_file(locked));
  EXPECT_EQ("old", read_all(waiting));
  EXPECT_EQ(0, pstream_close(locked));
  // Both streams hold the replaced file, not the new one under its name, so this lock becomes free
  // only through the close of the other stream.
  EXPECT_EQ(0, pstream_try_lock(waiting, true)) << "the lock went with close";
  EXPECT_EQ(0, pstream_close(waiting));
  std::vector<std::string> names;
  EXPECT_EQ(0, pfile_ops()->list_dir("arena2", names));
  // An exact match of the listing: the temporary name has moved, and no set-aside copy of the old
  // file remains.
  EXPECT_EQ(std::vector<std::string>{"text.rsc"}, names);
}

// The old resource file, open for reading only, is synced before it gets
// the backup's name (a failure there costs a copy of the whole file), and
// is read at offsets while its position stays. A handle's number used
// again reads its own file, not the one that had the number before.
TEST(HostFiles, AFileOpenForReadingIsSyncedAndReadAtOffsets) {
  TEMP_DIR_TYPE dir;
  write_host_file("old.rsc", "0123456789");
  write_host_file("other.rsc", "abcdefghij");
  PSTREAM_TYPE* in = pstream_open("old.rsc", "rb");
  ASSERT_NE(nullptr, in);
  EXPECT_EQ(0, pstream_sync(in));
  char bytes[4] = {};
  // The second pass repeats the same offset and must give the same bytes, which it would not if
  // the first had moved a position that the read depends on.
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(4, pstream_read_at(in, 6, bytes, 4));
    EXPECT_EQ("6789", std::string(bytes, 4));
  }
  EXPECT_EQ(2, pstream_read_at(in, 8, bytes, 4)) << "fewer only at the end";
  EXPECT_EQ('0', pstream_getc(in)) << "the position stays";
  EXPECT_EQ(0, pstream_close(in));
  // Opened right after the other stream's close, so the host may hand out the same handle number;
  // the bytes must come from this file all the same.
  PSTREAM_TYPE* other = pstream_open("other.rsc", "rb");
  ASSERT_NE(nullptr, other);
  EXPECT_EQ(4, pstream_read_at(other, 6, bytes, 4));
  EXPECT_EQ("ghij", std::string(bytes, 4));
  EXPECT_EQ(0, pstream_close(other));
}

#ifdef _WIN32
// A run killed between the renames of that replace leaves the old file
// under its aside name (text.rsc.~PID-N). The next run that finds the name
// missing puts the last written aside back, and removes the older ones,
// which were old files already replaced; a replace removes those it finds.
TEST(HostFiles, AsidesOfAKilledReplaceArePutBackOrRemoved) {
  TEMP_DIR_TYPE dir;
  std::filesystem::create_directory("arena2");
  // The older aside has the higher number in its name and a time one hour back, so a choice made
  // by name would restore the wrong contents. Only the order of the write times picks "old".
  write_host_file("arena2/text.rsc.~4000001-7", "older");
  std::filesystem::last_write_time(
      "arena2/text.rsc.~4000001-7",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  write_host_file("arena2/text.rsc.~4000000-0", "old");
  // The part after the tilde is not of the PID-N form, so this file must survive both the restore
  // and the later replace.
  write_host_file("arena2/text.rsc.~notanaside", "other");
  PSTREAM_TYPE* in = pstream_open("arena2\\text.rsc", "rb");
  ASSERT_NE(nullptr, in);
  EXPECT_EQ("old", read_all(in));
  EXPECT_EQ(0, pstream_close(in));
  std::vector<std::string> names;
  EXPECT_EQ(0, pfile_ops()->list_dir("arena2", names));
  // The listing comes in no promised order, so it is sorted before it is compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"text.rsc", "text.rsc.~notanaside"}),
            names);

  // Planted while text.rsc exists, so there is nothing to restore: the rename below has to clear
  // it away, even with the target held open by a reader.
  write_host_file("arena2/text.rsc.~4000002-1", "replaced long ago");
  PSTREAM_TYPE* held = pstream_open("arena2\\text.rsc", "rb");
  ASSERT_NE(nullptr, held);
  write_host_file("arena2/text.tmp", "new");
  EXPECT_EQ(0, pfile_ops()->rename("arena2/text.tmp", "arena2/text.rsc"));
  EXPECT_EQ("old", read_all(held));
  EXPECT_EQ(0, pstream_close(held));
  EXPECT_EQ("new", read_host_file("arena2/text.rsc"));
  names.clear();
  EXPECT_EQ(0, pfile_ops()->list_dir("arena2", names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"text.rsc", "text.rsc.~notanaside"}),
            names);
}
#endif

}  // namespace

namespace {

TEST(HostFiles, FinalPathFollowsLinksFromTheirOwnDirectory) {
  TEMP_DIR_TYPE dir;
  write_host_file("store/real.rsc", "x");
  std::filesystem::create_directory("arena2");
  std::filesystem::create_symlink("../store/real.rsc", "arena2/hop");
  std::filesystem::create_symlink("hop", "arena2/text.rsc");
  // The path is joined, not normalised: text.rsc leads to "hop" beside it, and hop's target is
  // appended to "arena2/", which leaves the ".." in the result. A path that is no link comes back
  // unchanged.
  EXPECT_EQ("arena2/../store/real.rsc", host_final_path("arena2/text.rsc"));
  EXPECT_EQ("store/real.rsc", host_final_path("store/real.rsc"));
  std::filesystem::create_symlink("loop", "loop");
  EXPECT_EQ("loop", host_final_path("loop")) << "a loop ends";
}

}  // namespace

namespace {

TEST(StreamBinaryMode, SeeksInsideTheBufferAndLargeReadsGiveTheFileBytes) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>(i * 7));
  FAKE_DISK_TYPE disk("b.bin", data);
  OPS_SWAP_TYPE swap(&disk);
  PSTREAM_TYPE* in = pstream_open("b.bin", "rb");
  char small[10];
  ASSERT_EQ(10, pstream_read(small, 10, in));
  ASSERT_EQ(0, pstream_seek(in, 3)) << "back, inside the bytes read";
  EXPECT_EQ(3, pstream_tell(in));
  // pstream_getc returns 0..255 while char may be signed, so the expected byte is widened as
  // unsigned: data[5000] is 184, which a signed char would turn into -72.
  EXPECT_EQ(static_cast<unsigned char>(data[3]), pstream_getc(in));
  // Taken after the first fill of the 8 KiB buffer, which reaches past offset 5000, so the seek
  // and the read that follow need no host call.
  int reads_before = disk.calls(FAKE_DISK_TYPE::READ);
  ASSERT_EQ(0, pstream_seek(in, 5000));
  EXPECT_EQ(static_cast<unsigned char>(data[5000]), pstream_getc(in));
  EXPECT_EQ(reads_before, disk.calls(FAKE_DISK_TYPE::READ))
      << "a seek inside the buffer reads nothing again";
  std::string large(60000, '\0');
  // Longer than the buffer and started in the middle of it, so the result joins bytes already
  // buffered to bytes fetched from the host. It runs from 5001 to 65001, which leaves 34999 for
  // the next read.
  ASSERT_EQ(60000, pstream_read(large.data(), 60000, in));
  EXPECT_EQ(data.substr(5001, 60000), large);
  EXPECT_EQ(65001, pstream_tell(in));
  std::string rest(50000, '\0');
  EXPECT_EQ(34999, pstream_read(rest.data(), 50000, in));
  EXPECT_EQ(data.substr(65001), rest.substr(0, 34999));
  EXPECT_EQ(PSTREAM_EOF, pstream_getc(in));
  ASSERT_EQ(0, pstream_seek(in, 99999));
  EXPECT_EQ(static_cast<unsigned char>(data[99999]), pstream_getc(in));
  pstream_close(in);
}

// A read at an offset, on the fake disk and the host's, gives the file's
// bytes there and leaves the stream where it was, threads reading at once.
TEST(StreamReadAt, ReadsAnyPlaceAndLeavesTheStreamAlone) {
  std::string data;
  for (int i = 0; i < 300000; ++i) data.push_back(static_cast<char>(i * 7));
  TEMP_DIR_TYPE dir;
  write_host_file("host.bin", data);
  FAKE_DISK_TYPE disk("fake.bin", data);
  for (bool fake : {true, false}) {
    // Held by pointer so that the fake disk is in place for the first pass only; it goes at the
    // end of that pass, and the second one reaches the host's file.
    std::unique_ptr<OPS_SWAP_TYPE> swap;
    if (fake) swap = std::make_unique<OPS_SWAP_TYPE>(&disk);
    PSTREAM_TYPE* in = pstream_open(fake ? "fake.bin" : "host.bin", "rb");
    ASSERT_NE(nullptr, in);
    char first[10];
    // Fills the buffer and moves the position to 10, so the checks after the threads can tell
    // whether a read at an offset disturbed either.
    ASSERT_EQ(10, pstream_read(first, 10, in));
    std::vector<std::string> pieces(30, std::string(10000, '\0'));
    std::vector<std::thread> readers;
    for (size_t k = 0; k < pieces.size(); ++k) {
      // k is captured by value because the loop changes it while threads run. The rest is shared
      // by reference: each thread fills its own string, and the vector is not resized while they
      // work.
      readers.emplace_back([&, k] {
        EXPECT_EQ(10000, pstream_read_at(in, static_cast<int64_t>(k) * 10000,
                                         pieces[k].data(), 10000));
      });
    }
    for (std::thread& reader : readers) reader.join();
    for (size_t k = 0; k < pieces.size(); ++k) {
      EXPECT_EQ(data.substr(k * 10000, 10000), pieces[k]) << fake << k;
    }
    char tail[50];
    EXPECT_EQ(5, pstream_read_at(in, 299995, tail, 50)) << "the end";
    EXPECT_EQ(0, pstream_read_at(in, 400000, tail, 50)) << "past the end";
    EXPECT_EQ(10, pstream_tell(in));
    EXPECT_EQ(static_cast<unsigned char>(data[10]), pstream_getc(in));
    EXPECT_EQ(0, pstream_error(in));
    pstream_close(in);
  }
  OPS_SWAP_TYPE swap(&disk);
  PSTREAM_TYPE* out = pstream_open("new.bin", "wb");
  char byte;
  EXPECT_EQ(-1, pstream_read_at(out, 0, &byte, 1)) << "a stream for writing";
  pstream_close(out);
  PSTREAM_TYPE* in = pstream_open("fake.bin", "rb");
  // The call count runs over the disk's whole life, so the next read is the calls made so far plus
  // one.
  disk.fail_nth(FAKE_DISK_TYPE::READ, disk.calls(FAKE_DISK_TYPE::READ) + 1);
  EXPECT_EQ(-1, pstream_read_at(in, 0, &byte, 1)) << "a failed read";
  pstream_close(in);
}

}  // namespace

namespace {

std::string numbered_bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    // i * 13 alone repeats every 256 bytes, so data misplaced by a whole buffer would look right.
    // Adding i / 509 breaks the repeat: byte 0 is 0, byte 8192 is 16.
    bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
  }
  return bytes;
}

// The stream's own buffer, and a larger one of no round size.
constexpr int32_t own_buffer_bytes = 8192;
// Must exceed the stream's own buffer, since pstream_set_buffer refuses a size that is no larger.
// It is no multiple of 8192, so pieces cut for the wrong buffer size show.
constexpr int32_t larger_buffer_bytes = 20000;

// A file of the source's bytes on the in-memory disk, open for reading, and
// a new file open for writing with a buffer of this size.
struct COPY_SCENE_TYPE {
  COPY_SCENE_TYPE(const std::string& source, int32_t buffer_bytes)
      : disk("old.bin", source),
        from(pstream_open("old.bin", "rb")),
        to(pstream_open("new.bin", "wb")) {
    // A request for the present size would return -1, so that case keeps the buffer the stream
    // came with.
    if (buffer_bytes != own_buffer_bytes) {
      EXPECT_EQ(0, pstream_set_buffer(to, buffer_bytes));
    }
  }
  // The order of these members matters: they are initialised as declared, and the streams must be
  // opened after the swap is in place. The struct has no destructor of its own, so a test closes
  // both streams itself.
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
  PSTREAM_TYPE* from;
  PSTREAM_TYPE* to;
};

// Written pieces and copied runs, short and long, land in order: the copy
// takes the target's buffered bytes first.
TEST(StreamCopyRange, RunsAndWritesInterleaveInOrder) {
  const std::string source = numbered_bytes(300000);
  // The sizes lie around both buffers: 8191 is one byte short of the smaller, 9000 is long for it
  // but short for the larger, and 200000 is long for both. The last run ends exactly at the
  // source's end.
  struct RUN_TYPE {
    int64_t offset;
    int64_t size;
  } runs[] = {{0, 1},      {17, 100},      {1000, 9000},
              {1, 200000}, {250000, 8191}, {299000, 1000}};
  for (int32_t buffer_bytes : {own_buffer_bytes, larger_buffer_bytes}) {
    SCOPED_TRACE(buffer_bytes);
    COPY_SCENE_TYPE scene(source, buffer_bytes);
    PSTREAM_TYPE* from = scene.from;
    PSTREAM_TYPE* to = scene.to;
    std::string expected;
    for (const RUN_TYPE& run : runs) {
      // Leaves two bytes waiting before each copy, so a copy that overtook the buffer would put
      // them after its run.
      ASSERT_EQ(2, pstream_write("<>", 2, to));
      expected += "<>";
      EXPECT_EQ(run.size, pstream_copy_range(to, from, run.offset, run.size))
          << run.offset;
      expected += source.substr(static_cast<size_t>(run.offset),
                                static_cast<size_t>(run.size));
    }
    EXPECT_EQ(static_cast<int32_t>(expected.size()), pstream_tell(to));
    EXPECT_EQ(0, pstream_close(to));
    pstream_close(from);
    EXPECT_EQ(expected, scene.disk.bytes("new.bin"));
  }
}

// The host gets what a stream writes in pieces that end on multiples of its
// buffer's size, whatever the sizes of the writes; only a run moved inside
// the kernel and the close end a piece elsewhere. A buffer is changed only
// while nothing waits in it.
TEST(StreamBuffer, HostPiecesEndOnMultiplesOfTheBuffer) {
  const std::string source = numbered_bytes(100000);
  for (int32_t buffer_bytes : {own_buffer_bytes, larger_buffer_bytes}) {
    SCOPED_TRACE(buffer_bytes);
    COPY_SCENE_TYPE scene(source, buffer_bytes);
    PSTREAM_TYPE* from = scene.from;
    PSTREAM_TYPE* to = scene.to;
    std::string expected;
    std::vector<int64_t> cuts;
    // A failed ASSERT leaves only this lambda, not the test, so the steps after it still run.
    auto write = [&](const std::string& piece) {
      ASSERT_EQ(
          static_cast<int32_t>(piece.size()),
          pstream_write(piece.data(), static_cast<int32_t>(piece.size()), to));
      expected += piece;
    };
    auto copy = [&](int64_t offset, int64_t size) {
      // A run at least as long as the buffer pushes out the waiting bytes first, so a piece may
      // end where the run starts. The offset is noted before expected grows.
      if (size >= buffer_bytes) {
        cuts.push_back(static_cast<int64_t>(expected.size()));
      }
      ASSERT_EQ(size, pstream_copy_range(to, from, offset, size));
      expected +=
          source.substr(static_cast<size_t>(offset), static_cast<size_t>(size));
    };
    for (int i = 0; i < 60; ++i) write(std::string(700, static_cast<char>(i)));
    copy(3, 5000);
    write(std::string(45001, 'w'));
    copy(7, 30001);
    write(std::string(3 * larger_buffer_bytes + 11, 'x'));
    for (int i = 0; i < 30; ++i) write(std::string(699, static_cast<char>(i)));
    // 202983 bytes have been written by now, which leaves 6375 waiting in the small buffer or 2983
    // in the larger. The size asked for exceeds both buffers, so the refusal is due to the waiting
    // bytes alone.
    EXPECT_EQ(-1, pstream_set_buffer(to, 2 * larger_buffer_bytes))
        << "bytes wait in the buffer";
    cuts.push_back(static_cast<int64_t>(expected.size()));
    EXPECT_EQ(0, pstream_close(to));
    pstream_close(from);
    EXPECT_EQ(expected, scene.disk.bytes("new.bin"));
    for (int64_t end : scene.disk.write_ends()) {
      bool at_cut = std::find(cuts.begin(), cuts.end(), end) != cuts.end();
      EXPECT_TRUE(end % buffer_bytes == 0 || at_cut) << end;
    }
  }
}

TEST(StreamCopyRange, ShortSourceIsACountAndAFailedCopyAnError) {
  const std::string source = numbered_bytes(50000);
  // A short run joins the buffer, so its failed write shows at the flush, as
  // for pstream_write; a long one fails at once.
  struct CASE_TYPE {
    int64_t size;
    bool fails_at_once;
  } cases[] = {{100, false}, {40000, true}};
  for (const CASE_TYPE& c : cases) {
    SCOPED_TRACE(c.size);
    FAKE_DISK_TYPE disk("old.bin", source);
    OPS_SWAP_TYPE swap(&disk);
    PSTREAM_TYPE* from = pstream_open("old.bin", "rb");
    PSTREAM_TYPE* to = pstream_open("new.bin", "wb");
    // Both sizes ask for more than the 30 bytes left after offset 49970 of 50000, so the count is
    // the same by either route.
    EXPECT_EQ(30, pstream_copy_range(to, from, 49970, c.size));
    EXPECT_EQ(0, pstream_flush(to));
    EXPECT_EQ(0, pstream_error(to)) << "a short source is no failed write";
    // Both kinds are armed since the long run goes through the host's copy and the short one
    // through a write at the flush. The flush above keeps earlier bytes from using up the fault.
    disk.fail_nth(FAKE_DISK_TYPE::COPY, disk.calls(FAKE_DISK_TYPE::COPY) + 1);
    disk.fail_nth(FAKE_DISK_TYPE::WRITE, disk.calls(FAKE_DISK_TYPE::WRITE) + 1);
    int64_t result = pstream_copy_range(to, from, 0, c.size);
    if (c.fails_at_once) {
      EXPECT_EQ(-1, result);
      EXPECT_EQ(1, pstream_error(to));
    } else {
      EXPECT_EQ(c.size, result);
      EXPECT_EQ(-1, pstream_flush(to));
    }
    EXPECT_EQ(-1, pstream_close(to));
    pstream_close(from);
  }
}

// Written behind, a long file is started to the disk while it is written,
// by copies and by writes alike; a start the host refuses costs nothing, and
// nothing is durable before the sync.
TEST(StreamWriteBehind, StartsFinishedBytesButOnlyTheSyncKeepsThem) {
  const std::string source = numbered_bytes(10 << 20);
  // Skipping 7 bytes shifts the pattern against the source's, so written bytes cannot pass for
  // copied ones at the same place.
  const std::string written = numbered_bytes(9 << 20).substr(7);
  const std::string expected = "head" + source + written;
  for (bool synced : {true, false}) {
    SCOPED_TRACE(synced ? "synced" : "cut before the sync");
    FAKE_DISK_TYPE disk("old.bin", source);
    // The very first start is refused, and the later ones must still be made; the count below
    // includes them.
    disk.fail_nth(FAKE_DISK_TYPE::START_SYNC, 1);
    OPS_SWAP_TYPE swap(&disk);
    PSTREAM_TYPE* from = pstream_open("old.bin", "rb");
    PSTREAM_TYPE* to = pstream_open("new.bin", "wb");
    pstream_write_behind(to);
    ASSERT_EQ(4, pstream_write("head", 4, to));
    ASSERT_EQ(
        static_cast<int64_t>(source.size()),
        pstream_copy_range(to, from, 0, static_cast<int64_t>(source.size())));
    for (size_t at = 0; at < written.size(); at += 100000) {
      std::string piece = written.substr(at, 100000);
      ASSERT_EQ(
          static_cast<int32_t>(piece.size()),
          pstream_write(piece.data(), static_cast<int32_t>(piece.size()), to));
    }
    EXPECT_TRUE(disk.fault_fired());
    EXPECT_GE(disk.calls(FAKE_DISK_TYPE::START_SYNC), 4)
        << "both the copy and the writes are started in steps";
    if (!synced) {
      // Drops what was not synced. The file is then empty although many starts were made, which
      // shows that a start alone keeps nothing.
      disk.crash();
      EXPECT_EQ("", disk.bytes("new.bin"));
      pstream_close(to);
      pstream_close(from);
      continue;
    }
    EXPECT_EQ(0, pstream_sync(to));
    EXPECT_EQ(0, pstream_error(to)) << "a refused start is no failed write";
    EXPECT_EQ(0, pstream_close(to));
    pstream_close(from);
    EXPECT_EQ(expected, disk.bytes("new.bin"));
  }
}

TEST(StreamSize, IsSixtyFourBitOnTheHost) {
  TEMP_DIR_TYPE dir;
  // Cut to 32 bits, this size would read as 10, so a narrowing on the way is caught.
  constexpr int64_t beyond_32_bits = (int64_t{1} << 32) + 10;
  write_host_file("big.txt", "");
  std::filesystem::resize_file("big.txt",
                               static_cast<uintmax_t>(beyond_32_bits));
  PSTREAM_TYPE* in = pstream_open("big.txt", "rb");
  ASSERT_NE(nullptr, in);
  EXPECT_EQ(beyond_32_bits, pstream_size(in));
  pstream_close(in);
}

}  // namespace

namespace {

// Every write and every copy of a stream that mixes both fails in its turn;
// each failure shows at the close at the latest, and a run without one
// writes every byte.
TEST(StreamCopyRange, EveryFailedWriteOrCopyIsReported) {
  const std::string source = numbered_bytes(100000);
  // The last copy asks for 50000 bytes from offset 60000, but the source ends at 100000, so 40000
  // are expected.
  const std::string expected = "head" + source.substr(10, 30000) + "mid" +
                               source.substr(50, 100) +
                               source.substr(60000, 40000) + "tail";
  for (int32_t buffer_bytes : {own_buffer_bytes, larger_buffer_bytes}) {
    for (auto kind : {FAKE_DISK_TYPE::WRITE, FAKE_DISK_TYPE::COPY}) {
      // Has no fixed bound: n rises until it exceeds the calls of this kind that the sequence
      // makes. The fault then does not fire, and that clean run ends the loop after its bytes are
      // checked.
      for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "buffer " << buffer_bytes << " kind "
                                        << kind << " call " << n);
        COPY_SCENE_TYPE scene(source, buffer_bytes);
        scene.disk.fail_nth(kind, n);
        PSTREAM_TYPE* from = scene.from;
        PSTREAM_TYPE* to = scene.to;
        // The results of these steps are ignored on purpose, since a failure may surface in any of
        // them; the close has to report it whichever step it hit.
        pstream_write("head", 4, to);
        pstream_copy_range(to, from, 10, 30000);
        pstream_write("mid", 3, to);
        pstream_copy_range(to, from, 50, 100);
        pstream_copy_range(to, from, 60000, 50000);
        pstream_write("tail", 4, to);
        int16_t closed = pstream_close(to);
        pstream_close(from);
        if (!scene.disk.fault_fired()) {
          EXPECT_EQ(0, closed);
          EXPECT_EQ(expected, scene.disk.bytes("new.bin"));
          // Had the first round met no fault, there would have been no call of this kind to fail
          // and the loop would have proved nothing.
          EXPECT_GT(n, 1) << "the run makes calls of this kind";
          break;
        }
        EXPECT_EQ(-1, closed);
      }
    }
  }
}

}  // namespace
