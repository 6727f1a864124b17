// Writes the seed corpus of every fuzz target under the directory given
// (fuzz/corpus): small inputs made here, one for each shape of input the
// target should start from, valid ones and the damaged ones the readers
// must refuse. No game files are used.
//
//   make_corpus fuzz/corpus

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/filebytes.h"

namespace {

// Builds each input as a byte string and writes it to root/<target>/<name>. The functions from
// resource_files to buffers cover one target each, except that resource_files serves two targets
// through its prefix. The small builders next to them lay bytes out in the order in which the
// target takes them apart, so a change to a target's input layout has to be made here too. main
// sets root before anything is written, since put reads it.
std::filesystem::path root;

void put(const std::string& target, const std::string& name,
         const std::string& bytes) {
  std::filesystem::path dir = root / target;
  std::filesystem::create_directories(dir);
  // Binary mode keeps the CR, LF and 0x1A bytes as given, and trunc lets a second run replace a
  // seed instead of adding to it.
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites the offset of entry k.
std::string with_offset(std::string file, int k, uint32_t offset) {
  // Two bytes of header length and k six-byte entries come first, then the entry's two-byte text
  // index, so entry 0 has its offset at byte 4 and entry 2 at byte 16.
  file.replace(static_cast<size_t>(4 + 6 * k), 4, le32(offset));
  return file;
}

// Makes count entries including the end marker. Every third text is empty, so neighbouring entries
// share an offset. The indexes start at 1000 and stay clear of 9999 for counts up to 9000.
std::vector<RSC_ENTRY_BYTES_TYPE> many(int count) {
  std::vector<RSC_ENTRY_BYTES_TYPE> entries;
  for (int i = 0; i < count - 1; ++i) {
    entries.push_back({static_cast<int16_t>(1000 + i), i % 3 ? "t\xFE" : ""});
  }
  entries.push_back({9999, ""});
  return entries;
}

// The order matters, because with_offset calls address these entries by position. The index takes
// 2 + 6 * 6 = 38 bytes, so the texts start at 38, 50, 60, 60 and 78 and the end marker points to
// 89. Text 400 needs its explicit length of 11, or the string would stop at the NUL inside it.
const std::vector<RSC_ENTRY_BYTES_TYPE> sample = {
    {100, "Hello\xFCWorld\xFE"},
    {8775, "Two\xFClines\xFE"},
    {200, ""},
    {300,
     "tab\x09 and\xFD"
     "centred\xFF\xFE"},
    {400, std::string("nul\0inside\xFE", 11)},
    {9999, ""},
};

void resource_files(const std::string& target, const std::string& prefix) {
  put(target, "sample", prefix + make_rsc_bytes(sample));
  put(target, "two-entries",
      prefix + make_rsc_bytes({{1, "one\xFE"}, {2, ""}}));
  put(target, "end-marker-only", prefix + make_rsc_bytes({{9999, ""}}));
  put(target, "empty", prefix);
  // A length of 2 is already reached once the header is read, so the index has no entries.
  put(target, "header-only", prefix + le16(2));
  put(target, "negative-header", prefix + le16(0x8000) + "abc");
  // A header length that is no 2 + 6N: ten reads two entries.
  put(target, "odd-header",
      prefix + make_rsc_bytes({{1, ""}, {2, ""}}).replace(0, 2, le16(10)) +
          "xy");
  // 20 bytes hold the header and three whole entries, while the header still promises 38. Reads
  // past the end do not move the position, so it never reaches 38 and the entry limit has to stop
  // the loop.
  put(target, "ends-inside-index",
      prefix + make_rsc_bytes(sample).substr(0, 20));
  // Entry 2 moves from 60 to 40, below entry 1 at 50, which gives text 8775 a negative length.
  put(target, "offsets-backwards",
      prefix + with_offset(make_rsc_bytes(sample), 2, 40));
  // Moving the end marker to 5000 stretches text 400 far beyond the 89 bytes of the file.
  put(target, "text-past-end",
      prefix + with_offset(make_rsc_bytes(sample), 5, 5000));
  put(target, "text-inside-index",
      prefix + with_offset(make_rsc_bytes(sample), 0, 4));
  put(target, "duplicates",
      prefix +
          make_rsc_bytes({{7, "first\xFE"}, {7, "second\xFE"}, {9999, ""}}));
  put(target, "bytes-behind-end-marker",
      prefix + make_rsc_bytes({{1, "a\xFE"}, {2, "b\xFE"}, {3, "left over"}}));
  std::string gap = make_rsc_bytes({{1, "a\xFE"}, {2, "b\xFE"}, {3, ""}});
  // The three-entry index ends at byte 20. With four bytes put in there, the two-byte texts start
  // at 24 and 26 and the marker at 28, the new file size.
  gap = with_offset(with_offset(with_offset(gap, 0, 24), 1, 26), 2, 28);
  gap.insert(20, "GAP!");
  put(target, "gap-before-texts", prefix + gap);
  // The three counts straddle the limit: 1998 entries still read, the 1999th fails the read.
  put(target, "entries-1997", prefix + make_rsc_bytes(many(1997)));
  put(target, "entries-1998", prefix + make_rsc_bytes(many(1998)));
  put(target, "entries-1999", prefix + make_rsc_bytes(many(1999)));
}

// The rebuild target's prefix: replace selector, delete selector, added text
// index, added record, replacing record.
std::string change_prefix(uint8_t replace, uint8_t remove, uint16_t added,
                          const std::string& added_record,
                          const std::string& replacing) {
  std::string out;
  out.push_back(static_cast<char>(replace));
  out.push_back(static_cast<char>(remove));
  out += le16(added);
  out += added_record;
  out += replacing;
  return out;
}

// The length byte has to stay below 0xF0, where the first bytes of long records begin.
std::string short_record(const std::string& bytes) {
  return std::string(1, static_cast<char>(bytes.size())) + bytes;
}

// A long record of the size at this place of the target's table.
std::string long_record(uint8_t size_code, char fill) {
  // Two bytes stand for the whole record, so a huge one costs the corpus almost nothing. Code 5
  // gives 0xF5.
  return std::string(1, static_cast<char>(0xF0 + size_code)) + fill;
}

void rebuild_inputs() {
  const std::string target = "rsc_rebuild_fuzz";
  resource_files(target, change_prefix(1, 2, 8751, short_record("new\xFE"),
                                       short_record("longer text\xFE")));
  put(target, "delete-end-marker",
      change_prefix(0, 6, 8751, short_record(""), short_record("x")) +
          make_rsc_bytes(sample));
  // The literal is split because b is a hexadecimal digit and would otherwise become part of the
  // \xFC escape.
  put(target, "delete-absent",
      change_prefix(3, 0xFF, 5,
                    short_record("a\xFC"
                                 "b\xFE"),
                    short_record("")) +
          make_rsc_bytes(sample));
  put(target, "record-32768",
      change_prefix(0, 1, 42, long_record(5, 'a'), long_record(4, 'b')) +
          make_rsc_bytes(sample));
  put(target, "record-65535",
      change_prefix(2, 0, 42, long_record(11, 'c'), long_record(12, 'd')) +
          make_rsc_bytes(sample));
  // The added index 100 is one the sample already holds.
  put(target, "replace-end-marker",
      change_prefix(5, 3, 100, short_record("same"), long_record(8, 'e')) +
          make_rsc_bytes(sample));
}

void text_files() {
  const std::string target = "textfile_fuzz";
  put(target, "lf-lines", "Two\nlines\n");
  put(target, "crlf-lines", "Two\r\nlines\r\n");
  put(target, "lone-cr", "a\rb\n");
  put(target, "tabs", "\tone\t\ttwo\n");
  put(target, "ctrl-z",
      "before\x1A"
      "after");
  put(target, "nul", std::string("before\0after", 12));
  put(target, "codes", "\xFC\xFD\xFE\xFF");
  put(target, "empty", "");
  put(target, "size-64000", std::string(64000, 'a'));
  put(target, "size-64001", std::string(64001, 'a'));
  // 63,998 bytes with 384 TABs encode to exactly 65,535 bytes; one byte
  // more passes the limit.
  std::string tabs = std::string(384, '\t') + std::string(63998 - 384, 'b');
  // At 63,998 and 63,999 bytes both files stay under the 64,000 tried above, so the encoded size
  // alone makes the difference.
  put(target, "record-65535", tabs);
  put(target, "record-65536", tabs + "b");
}

// A 32-byte name padded with NULs and 30 field bytes make the 62 bytes of a record.
std::string magic_record(const std::string& name, uint8_t fill) {
  std::string out = name;
  out.resize(32, '\0');
  out.append(30, static_cast<char>(fill));
  return out;
}

void definition_files() {
  const std::string target = "magicdef_fuzz";
  put(target, "empty", "");
  put(target, "count-only-2-bytes", le16(0));
  put(target, "none", std::string(4, '\0'));
  put(target, "one", std::string("\1\0\0\0", 4) + magic_record("None", 0));
  put(target, "two",
      std::string("\2\0\0\0", 4) + magic_record("Fire", 1) +
          magic_record("Ice", 0xFF));
  // The second record would start at 4 + 62 = 66, the end of the file, so the load fails and keeps
  // the first record.
  put(target, "count-2-holds-1",
      std::string("\2\0\0\0", 4) + magic_record("Only", 7));
  // The name and 8 field bytes are there. As this is the last record it still loads, with the
  // other 22 bytes read as 0xFF.
  put(target, "fields-cut-short",
      std::string("\1\0\0\0", 4) + magic_record("Cut", 3).substr(0, 40));
  put(target, "name-cut-short",
      std::string("\2\0\0\0", 4) + magic_record("A", 3) + "half");
  // 255 is an allowed count, so this fails for its absent records, while 256 below is refused for
  // the count itself.
  put(target, "count-255", std::string("\xFF\0\0\0", 4));
  put(target, "count-256", std::string("\0\1\0\0", 4));
  put(target, "count-negative", std::string("\xFF\xFF\xFF\xFF", 4));
}

// A key count in one byte, the keys, then each argument ended by a NUL, so an argument cannot
// contain one.
std::string command_line(const std::string& keys,
                         const std::vector<std::string>& arguments) {
  std::string out(1, static_cast<char>(keys.size()));
  out += keys;
  for (const std::string& argument : arguments) {
    out += argument;
    out.push_back('\0');
  }
  return out;
}

void command_lines() {
  const std::string target = "cmdline_fuzz";
  put(target, "none", command_line("", {}));
  put(target, "usage", command_line("", {"8775"}));
  put(target, "extract", command_line("", {"8775", "out.txt"}));
  put(target, "extract-over", command_line("y", {"100", "in.txt"}));
  // 0x64 is the 100 of the decimal cases.
  put(target, "extract-hex", command_line("", {"0x64", "OUT.TXT", "/y"}));
  put(target, "extract-end-marker", command_line("", {"9999", "x.txt"}));
  put(target, "add", command_line("y", {"8751", "in.txt", "/s"}));
  put(target, "replace", command_line("", {"/S", "300", "IN.TXT", "/Y"}));
  put(target, "add-missing", command_line("", {"8751", "none.txt", "/s"}));
  put(target, "delete", command_line("xY", {"8775", "/d"}));
  put(target, "delete-no", command_line("n", {"/D", "100"}));
  put(target, "delete-end-marker", command_line("", {"9999", "/d", "/y"}));
  put(target, "delete-surplus",
      command_line("", {"65535", "/d", "/y", "file", "more"}));
  put(target, "switch-in-name", command_line("", {"100", "dir/x.txt"}));
  put(target, "dos-path", command_line("", {"100", "arena2\\TEXT.RSC", "/y"}));
  put(target, "long-name",
      command_line("", {"100", std::string(300, 'n'), "/y"}));
}

// The target takes the low seven bits modulo 6, so at most five words keep their meaning.
std::string parser_input(const std::vector<std::string>& words,
                         const std::string& line, bool null_line = false) {
  std::string out(1, static_cast<char>(words.size() | (null_line ? 0x80 : 0)));
  for (const std::string& word : words) out += word + '\0';
  return out + line;
}

void typed_lines() {
  const std::string target = "parse_command_fuzz";
  put(target, "add-arg", parser_input({"add", "del"}, "  ADD   5  "));
  // Only a space starts an argument, so add matches here but its handler gets a null argument.
  put(target, "tab-not-space", parser_input({"add", "del"}, "add\t5"));
  put(target, "two-words", parser_input({"add"}, "add  a b"));
  put(target, "abbreviation", parser_input({"add", "address"}, "ad"));
  // The first matching row wins: address begins with add, so row 0 runs although row 1 is the
  // exact word.
  put(target, "prefix-wins", parser_input({"add", "address"}, "address"));
  put(target, "no-match", parser_input({"add", "del"}, "xyz"));
  put(target, "blank", parser_input({"add"}, " \t "));
  // An empty word begins any line, so row 0 takes this one.
  put(target, "empty-word", parser_input({"", "add"}, "anything"));
  put(target, "empty-table", parser_input({}, "add"));
  put(target, "null-line", parser_input({"add"}, "", true));
}

// Bit n of words and nulls decides call n, starting over after eight calls: a set bit means
// read_word or a null buffer.
std::string reader_input(uint8_t mode, uint16_t max_length, uint8_t words,
                         uint8_t nulls, const std::string& stream) {
  std::string out(1, static_cast<char>(mode));
  out += le16(max_length);
  out.push_back(static_cast<char>(words));
  out.push_back(static_cast<char>(nulls));
  return out + stream;
}

void streams() {
  const std::string target = "readers_fuzz";
  put(target, "lines", reader_input(0, 100, 0, 0, "abc\ndef"));
  // The first call stores abc, loses d and reports too long. The second returns ef. The third
  // reports too long again, because abc fills the buffer exactly.
  put(target, "too-long", reader_input(0, 3, 0, 0, "abcdef\nabc\n"));
  put(target, "words", reader_input(0, 100, 0xFF, 0, "one two\nthree"));
  // Each further blank ends a word of its own, so three empty words come between a and b.
  put(target, "blanks", reader_input(0, 5, 0xFF, 0, "a  \t b\n\n"));
  // Calls 0 and 2 discard a line through a null buffer, and call 1 reads keep as a word.
  put(target, "skip", reader_input(0, 10, 0x0A, 0x05, "skip me\nkeep\nx y"));
  put(target, "text-mode",
      reader_input(1, 20, 0x33, 0,
                   "crlf\r\nline\r\n\x1A"
                   "gone"));
  // With no room at all, each character, the newline included, gives too long until the stream
  // ends.
  put(target, "zero-length", reader_input(0, 0, 0x55, 0, "ab\ncd"));
  put(target, "largest", reader_input(2, 0, 0, 0, "a long line\n"));
}

// The pattern length is one byte, so a pattern has at most 255 bytes. The buffer is whatever
// follows it.
std::string search_input(uint16_t start, const std::string& pattern,
                         const std::string& buffer) {
  return le16(start) + std::string(1, static_cast<char>(pattern.size())) +
         pattern + buffer;
}

void buffers() {
  const std::string target = "search_fuzz";
  put(target, "hello-ll", search_input(0, "ll", "hello"));
  put(target, "hello-lo", search_input(0, "lo", "hello"));
  // The match at 1 overlaps the failed attempt at 0, so a search that skips what it has compared
  // would miss it.
  put(target, "aaab", search_input(0, "aab", "aaab"));
  put(target, "start-past", search_input(3, "ll", "hello"));
  put(target, "start-outside", search_input(9, "o", "hello"));
  put(target, "empty-pattern", search_input(0, "", "hello"));
  put(target, "cases", search_input(1, "WoRlD", "hello world WORLD"));
  // 0xC9 and 0xE9 differ by 0x20, like a capital and its small letter. Folding beyond A-Z would
  // match at 1 instead of 4.
  put(target, "high-bytes",
      search_input(0, "\xE9\xFF", std::string("x\xC9\xFF\0\xE9\xFF", 6)));
  put(target, "pattern-longer", search_input(0, "abcdef", "abc"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus <corpus directory>\n");
    return 2;
  }
  root = argv[1];
  // The read target gets the file bytes with nothing in front, hence the empty prefix.
  resource_files("rsc_read_fuzz", "");
  rebuild_inputs();
  text_files();
  definition_files();
  command_lines();
  typed_lines();
  streams();
  buffers();
  return 0;
}
