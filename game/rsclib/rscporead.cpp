#include "game/rsclib/rscporead.h"

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "game/rsclib/rscpoparse.h"
#include "platform/pwork.h"

namespace {

// The reading's jobs at once. A job that ran out of memory fails the read
// as the caller's own thread would, so that memory is never taken for a
// file that cannot be read.
bool run_jobs(size_t count, const std::function<bool(size_t)>& job) {
  bool out_of_memory = false;
  bool done = pwork_run(count, job, &out_of_memory);
  if (out_of_memory) throw std::bad_alloc();
  return done;
}

// The parts of the first step are cut where a line begins, found by reading
// on from each even share of the file in windows of this size.
constexpr int64_t cut_window_bytes = 4 * 1024;

// The offset of the first line that begins after from: size when none does;
// -1 for a failed read.
int64_t line_after(int64_t size, const PO_SOURCE_TYPE& source, int64_t from) {
  for (int64_t start = from; start < size; start += cut_window_bytes) {
    int64_t end = std::min(size, start + cut_window_bytes);
    int64_t found = -1;
    int64_t at = start;
    bool read = source(start, end, [&](std::string_view piece) {
      size_t newline = piece.find('\n');
      if (found < 0 && newline != std::string_view::npos) {
        found = at + static_cast<int64_t>(newline) + 1;
      }
      at += static_cast<int64_t>(piece.size());
    });
    if (!read) return -1;
    if (found >= 0) return found;
  }
  return size;
}

// What the scan is given of the lines from one to the next's start: a run
// of plain strings with their facts summed, a run of blank lines, one line
// with its facts and its head, or one the scan is to read again whole.
enum LINES_KIND_TYPE : uint8_t { STRINGS_RUN, BLANKS_RUN, ONE_LINE, REREAD };
struct LINES_TYPE {
  uint64_t from = 0;
  uint32_t lines = 1;
  PO_LINE_FACTS_TYPE facts = 0;
  uint32_t head_at = 0;  // in its part's heads
  uint16_t head_size = 0;
  LINES_KIND_TYPE kind = ONE_LINE;
};

// A head longer than this is read again where the scan needs it, rather
// than kept: a keyword is a few bytes.
constexpr size_t max_head_bytes = 256;
// The file is taken in windows of about this size, each read for its facts
// in parts at once and then scanned, so that
// what is kept of the lines is that of one window (at worst, for a file of
// lines of a byte or two, about sixteen times its size), and the scan's
// stop at the faults' limit saves the rest.
constexpr int64_t window_bytes = 4 * 1024 * 1024;

// Takes the facts of every line it is given, in order, as LINES_TYPE.
struct LINES_READER_TYPE {
  std::vector<LINES_TYPE> lines;
  std::string heads;
  uint64_t end = 0;  // where its part ends
  bool stopped = false;

  void read_lines(std::string_view bytes, size_t base) {
    for_each_po_line(bytes, base,
                     [&](size_t start, size_t end_of_line, size_t) {
                       take(bytes, base, start, end_of_line);
                       return true;
                     });
  }

  void take(std::string_view bytes, size_t base, size_t start,
            size_t end_of_line) {
    PO_LINE_LOOK_TYPE look = po_look_at_line(bytes, start, end_of_line);
    bool sound = (look.facts & (po_facts_bad_byte | po_facts_bad_strings)) == 0;
    LINES_KIND_TYPE kind = ONE_LINE;
    if (look.plain_string) {
      kind = STRINGS_RUN;
    } else if (!sound) {
      kind = REREAD;
    } else if (look.blank) {
      kind = BLANKS_RUN;
    } else if (look.head_end - start > max_head_bytes) {
      kind = REREAD;
    }
    PO_LINE_FACTS_TYPE size = look.facts & po_facts_size;
    // Lines to read again are read again together: a file of nothing but
    // faults costs one reading of its runs, not one a line.
    if ((kind == STRINGS_RUN || kind == BLANKS_RUN || kind == REREAD) &&
        !lines.empty() && lines.back().kind == kind &&
        (lines.back().facts & po_facts_size) + size <= po_facts_size) {
      LINES_TYPE& run = lines.back();
      run.facts = ((run.facts & po_facts_size) + size) |
                  ((run.facts | look.facts) & po_facts_high);
      ++run.lines;
      return;
    }
    LINES_TYPE line;
    line.from = base + start;
    line.facts = look.facts;
    line.kind = kind;
    if (kind == ONE_LINE) {
      line.head_at = static_cast<uint32_t>(heads.size());
      line.head_size = static_cast<uint16_t>(look.head_end - start);
      heads.append(bytes.substr(start, line.head_size));
    }
    lines.push_back(line);
  }
};

// The facts of every line from..to (each a line's start, or the file's
// end), in parts at once. As each line's facts are its own, the parts can
// fall at any line.
bool read_facts(int64_t from, int64_t to, size_t parts,
                const PO_SOURCE_TYPE& source,
                std::vector<LINES_READER_TYPE>& readers) {
  std::vector<int64_t> cuts{from};
  int64_t share =
      (to - from) / static_cast<int64_t>(std::max<size_t>(parts, 1));
  for (size_t k = 1; k < parts && share > 0; ++k) {
    int64_t cut =
        line_after(to, source, from + static_cast<int64_t>(k) * share - 1);
    if (cut < 0) return false;
    if (cut >= to) break;
    if (cut > cuts.back()) cuts.push_back(cut);
  }
  cuts.push_back(to);
  readers.assign(cuts.size() - 1, LINES_READER_TYPE());
  return run_jobs(readers.size(), [&](size_t k) {
    readers[k].end = static_cast<uint64_t>(cuts[k + 1]);
    PO_LINE_FEEDER_TYPE<LINES_READER_TYPE> feeder{
        readers[k], static_cast<size_t>(cuts[k]), {}};
    bool whole =
        source(cuts[k], cuts[k + 1],
               [&feeder](std::string_view piece) { feeder.add(piece); });
    feeder.finish();
    return whole;
  });
}

// The lines from..to read again whole, by the scan without their facts.
bool read_again(PO_PARSER_TYPE& scan, uint64_t from, uint64_t to,
                const PO_SOURCE_TYPE& source) {
  scan.facts_known = false;
  PO_LINE_FEEDER_TYPE<PO_PARSER_TYPE> feeder{scan, from, {}};
  bool read = source(static_cast<int64_t>(from), static_cast<int64_t>(to),
                     [&feeder](std::string_view piece) { feeder.add(piece); });
  feeder.finish();
  return read;
}

// The scan of lines given by their facts, up to to. A run of plain strings
// changes nothing but the open string's size when the entry takes strings,
// a run of blank lines no more than one; else the lines are read again,
// as is a line whose facts show a fault.
bool scan_lines(PO_PARSER_TYPE& scan, const LINES_TYPE& lines,
                const std::string& heads, uint64_t to,
                const PO_SOURCE_TYPE& source) {
  size_t size = lines.facts & po_facts_size;
  if (lines.kind == BLANKS_RUN) {
    if (scan.broken) scan.reset_entry();  // the skipping ends
    scan.line += static_cast<int32_t>(lines.lines);
    return true;
  }
  if (lines.kind == STRINGS_RUN) {
    if (scan.broken) {
      // Skipped, as is all up to a comment or a blank line.
      scan.line += static_cast<int32_t>(lines.lines);
      return true;
    }
    bool taken = !(scan.keyword_seen && scan.entry.obsolete) &&
                 scan.open_string != nullptr && !scan.open_is_previous &&
                 scan.open_size + size <= po_max_string;
    if (!taken) return read_again(scan, lines.from, to, source);
    scan.open_size += size;
    scan.escaped_high = scan.escaped_high || (lines.facts & po_facts_high) != 0;
    scan.line += static_cast<int32_t>(lines.lines);
    return true;
  }
  if (lines.kind == REREAD || scan.open_size + size > po_max_string) {
    return read_again(scan, lines.from, to, source);
  }
  scan.facts_known = true;
  scan.line_facts = lines.facts;
  scan.read_one_line(
      std::string_view(heads).substr(lines.head_at, lines.head_size),
      static_cast<size_t>(lines.from));
  return true;
}

// One entry as the decoder read it, for the checker.
struct DECODED_TYPE {
  PO_ENTRY_TYPE entry;
  bool escaped_high = false;
  uint64_t key = 0;
};

// Decodes the entries first..last of those the scan found from the lines
// it is given, each entry's lines alone from a reader of its own; lines
// between entries are passed over.
struct ENTRIES_DECODER_TYPE {
  const std::vector<const PO_EVENT_TYPE*>& entries;
  std::vector<DECODED_TYPE>& decoded;
  size_t next;
  size_t last;
  bool stopped = false;
  PO_FILE_TYPE unused;
  std::vector<RSC_FAULT_TYPE> no_faults;  // the scan found their lines sound
  std::optional<PO_PARSER_TYPE> decoder;
  size_t current = 0;

  void read_lines(std::string_view bytes, size_t base) {
    for_each_po_line(bytes, base, [&](size_t start, size_t end, size_t) {
      take_line(bytes.substr(start, end - start), base + start);
      return true;
    });
  }

  void take_line(std::string_view line, size_t at) {
    if (decoder && at >= entries[current]->to) finish();
    if (!decoder) {
      if (next >= last || at < entries[next]->from) return;
      current = next++;
      decoder.emplace(unused, no_faults);
      decoder->line = entries[current]->first_line - 1;
      decoder->bytes_sound = true;
    }
    decoder->read_one_line(line, at);
  }

  void finish() {
    if (!decoder) return;
    decoded[current].entry = std::move(decoder->entry);
    decoded[current].escaped_high = decoder->escaped_high;
    decoded[current].key = po_entry_key(decoded[current].entry);
    decoder.reset();
  }
};

// The entries the scan found, each decoded from its own lines alone, in
// parts at once: each part's entries read in one stretch.
bool decode_entries(const std::vector<PO_EVENT_TYPE>& events, size_t parts,
                    const PO_SOURCE_TYPE& source,
                    std::vector<DECODED_TYPE>& decoded) {
  std::vector<const PO_EVENT_TYPE*> entries;
  for (const PO_EVENT_TYPE& event : events) {
    if (event.is_entry) entries.push_back(&event);
  }
  decoded.assign(entries.size(), DECODED_TYPE());
  size_t jobs = std::min(entries.size(), std::max<size_t>(parts, 1));
  return run_jobs(jobs, [&](size_t job) {
    size_t first = job * entries.size() / jobs;
    size_t last = (job + 1) * entries.size() / jobs;
    if (first >= last) return true;
    ENTRIES_DECODER_TYPE decoder{entries, decoded, first, last, false,
                                 {},      {},      {},    0};
    size_t from = entries[first]->from;
    PO_LINE_FEEDER_TYPE<ENTRIES_DECODER_TYPE> feeder{decoder, from, {}};
    bool read = source(
        static_cast<int64_t>(from), static_cast<int64_t>(entries[last - 1]->to),
        [&feeder](std::string_view piece) { feeder.add(piece); });
    feeder.finish();
    decoder.finish();
    return read;
  });
}

// The scan's faults and the decoded entries, checked in the order the
// scan met them.
void check_entries(const std::vector<PO_EVENT_TYPE>& events,
                   std::vector<DECODED_TYPE>& decoded, PO_FILE_TYPE& po,
                   std::vector<RSC_FAULT_TYPE>& errors) {
  PO_PARSER_TYPE checker(po, errors);
  size_t next = 0;
  for (const PO_EVENT_TYPE& event : events) {
    if (checker.stopped) break;
    if (!event.is_entry) {
      checker.fail({event.fault.line, event.fault.column}, event.fault.message);
      continue;
    }
    DECODED_TYPE& entry = decoded[next++];
    checker.entry = std::move(entry.entry);
    checker.escaped_high = entry.escaped_high;
    checker.known_key = &entry.key;
    checker.has_lines = true;
    checker.stage = STAGE_STR;
    checker.finish_entry();
  }
}

}  // namespace

bool read_po(int64_t size, size_t parts, const PO_SOURCE_TYPE& source,
             PO_FILE_TYPE& po, std::vector<RSC_FAULT_TYPE>& errors) {
  po.entries.clear();
  errors.clear();
  PO_FILE_TYPE unused;
  std::vector<RSC_FAULT_TYPE> no_faults;  // the scan's are events
  PO_PARSER_TYPE scan(unused, no_faults);
  scan.scan = true;
  scan.file_end = static_cast<size_t>(size);
  std::vector<LINES_READER_TYPE> parts_read;
  std::string window;
  bool window_read = false;
  for (int64_t from = 0; from < size && !scan.stopped;) {
    int64_t to = from + window_bytes < size
                     ? line_after(size, source, from + window_bytes - 1)
                     : size;
    if (to < 0 || !read_facts(from, to, parts, source, parts_read)) {
      return false;
    }
    // The lines the scan reads again come from the window, read whole into
    // memory at the first of them: a file of faults costs no read a line.
    window.clear();
    window_read = false;
    PO_SOURCE_TYPE in_window =
        [&, from, to](int64_t begin, int64_t end,
                      const std::function<void(std::string_view)>& take) {
          if (!window_read) {
            if (!source(from, to, [&window](std::string_view piece) {
                  window.append(piece);
                })) {
              return false;
            }
            window_read = true;
          }
          take(std::string_view(window).substr(
              static_cast<size_t>(begin - from),
              static_cast<size_t>(end - begin)));
          return true;
        };
    for (const LINES_READER_TYPE& part : parts_read) {
      for (size_t k = 0; k < part.lines.size() && !scan.stopped; ++k) {
        uint64_t next =
            k + 1 < part.lines.size() ? part.lines[k + 1].from : part.end;
        if (!scan_lines(scan, part.lines[k], part.heads, next, in_window)) {
          return false;
        }
      }
    }
    from = to;
  }
  std::string().swap(window);
  if (!scan.stopped) {
    scan.ended = true;
    scan.finish_entry();
  }
  parts_read.clear();

  std::vector<DECODED_TYPE> decoded;
  if (!decode_entries(scan.events, parts, source, decoded)) return false;
  check_entries(scan.events, decoded, po, errors);
  return errors.empty();
}

bool parse_po(std::string_view bytes, PO_FILE_TYPE& po,
              std::vector<RSC_FAULT_TYPE>& errors) {
  return parse_po_parts(bytes, pwork_parts(bytes.size()), po, errors);
}

bool parse_po_parts(std::string_view bytes, size_t parts, PO_FILE_TYPE& po,
                    std::vector<RSC_FAULT_TYPE>& errors) {
  auto source = [bytes](int64_t from, int64_t to,
                        const std::function<void(std::string_view)>& take) {
    take(bytes.substr(static_cast<size_t>(from),
                      static_cast<size_t>(to - from)));
    return true;
  };
  return read_po(static_cast<int64_t>(bytes.size()), parts, source, po, errors);
}

PO_PLACE_TYPE po_place_of(std::string_view bytes, const PO_STRING_TYPE& text,
                          size_t offset) {
  if (text.pieces.empty() || text.pieces.back() >= bytes.size() ||
      offset > text.text.size()) {
    return text.keyword;
  }
  // The piece that holds offset: the last one whose bytes begin at or
  // before it in the joined string. Each piece's length is read again from
  // the file, as the reader decoded it.
  size_t piece = 0;
  size_t piece_start = 0;
  size_t joined = 0;
  for (size_t k = 0; k < text.pieces.size() && joined <= offset; ++k) {
    piece = k;
    piece_start = joined;
    size_t at = text.pieces[k] + 1;
    while (at < bytes.size() && bytes[at] != '"' && bytes[at] != '\n') {
      at += bytes[at] == '\\' ? read_po_escape(bytes, at, bytes.size()).length
                              : 1;
      ++joined;
    }
  }
  size_t quote = text.pieces[piece];
  const char* first = bytes.data() + text.pieces[0];
  PO_PLACE_TYPE place;
  place.line = text.first_piece_line + static_cast<int32_t>(std::count(
                                           first, bytes.data() + quote, '\n'));
  size_t line_start = bytes.rfind('\n', quote);
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  if (line_start == 0 && has_utf8_mark(bytes)) line_start = utf8_mark.size();
  place.column = 1;
  for (size_t i = line_start; i < quote; ++i) {
    place.column += !is_utf8_continuation(static_cast<unsigned char>(bytes[i]));
  }
  ++place.column;  // past the opening quote
  size_t at = quote + 1;
  size_t decoded = piece_start;
  while (decoded < offset && at < bytes.size() && bytes[at] != '"' &&
         bytes[at] != '\n') {
    if (bytes[at] == '\\') {
      PO_ESCAPE_TYPE escape = read_po_escape(bytes, at, bytes.size());
      at += escape.length;
      place.column += static_cast<int32_t>(escape.length);
      ++decoded;
      continue;
    }
    size_t length = utf8_length(bytes, at, bytes.size());
    if (length == 0) length = 1;
    if (decoded + length > offset) break;  // inside this character
    at += length;
    decoded += length;
    ++place.column;
  }
  return place;
}
