#include "game/rsclib/rscreplace.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <functional>
#include <new>
#include <set>
#include <string_view>
#include <utility>

#include "game/COMMON/rscformat.h"
#include "game/rsclib/rscmerge.h"
#include "game/rsclib/rsctext.h"
#include "platform/pwork.h"

namespace {

// What each byte of a record is to the replace, learnt from the codecs
// themselves (find's decoding and the lossless export), so that no rule of
// theirs is written again here.
struct BYTE_FACTS_TYPE {
  std::array<std::string, 256> shown;  // its part of the decoded text
  std::array<bool, 256> ends{};        // the decoded text ends before it
  std::array<bool, 256> code{};        // the lossless form writes a token
  // A code the decoded text does not show as itself (a centred break shown
  // as a plain line break, a variant or an end code not at all): a pattern
  // cannot name it.
  std::array<bool, 256> hidden{};
  std::array<bool, 256> blank{};   // shown as a blank of a phrase
  std::array<bool, 256> itself{};  // shown as itself
};

const BYTE_FACTS_TYPE& byte_facts() {
  static const BYTE_FACTS_TYPE facts = [] {
    BYTE_FACTS_TYPE made;
    // A letter behind the byte tells a byte that ends the text from one
    // that is only left out.
    const std::string behind = "A";
    for (size_t value = 0; value < 256; ++value) {
      std::string byte(1, static_cast<char>(value));
      std::string decoded = find_decode(byte + behind);
      bool ends = decoded.size() < behind.size() ||
                  decoded.compare(decoded.size() - behind.size(), behind.size(),
                                  behind) != 0;
      made.ends[value] = ends;
      made.shown[value] = ends ? "" : decoded.substr(0, decoded.size() - 1);
      std::string lossless = lossless_export(
          byte + static_cast<char>(rsc_code_end_of_text), CHARSET_CP437);
      made.code[value] = lossless == "\n\n" ||
                         (lossless[0] == '{' && lossless.compare(0, 2, "{{"));
      made.hidden[value] = made.code[value] && value != rsc_code_line_break &&
                           made.shown[value] != byte;
      const std::string& shown = made.shown[value];
      made.itself[value] = shown == byte;
      made.blank[value] =
          shown.size() == 1 &&
          std::string(" \t\r\n").find(shown[0]) != std::string::npos;
    }
    return made;
  }();
  return facts;
}

// The decoded text of a record as find searches it, and the way back from
// its bytes to the record's: a cursor that moves forward only, as the
// matches do, so that a text is walked once however many matches it holds.
class DECODED_TYPE {
 public:
  explicit DECODED_TYPE(const std::string& bytes) : record(bytes) {
    const BYTE_FACTS_TYPE& facts = byte_facts();
    text.reserve(record.size());
    for (size_t pos = 0; pos < record.size();) {
      // Most of a text is letters shown as themselves: copied a run at a
      // time.
      size_t run = pos;
      while (run < record.size() &&
             facts.itself[static_cast<unsigned char>(record[run])]) {
        ++run;
      }
      text.append(record, pos, run - pos);
      if (run == record.size()) break;
      auto byte = static_cast<unsigned char>(record[run]);
      if (facts.ends[byte]) break;
      text += facts.shown[byte];
      pos = run + 1;
    }
  }

  const std::string& decoded() const { return text; }

  // The record's byte of each decoded byte of [begin, end), no earlier than
  // the last span's begin; false when begin or end falls inside the part
  // of one record byte (a character's UTF-8 cut).
  bool map_span(size_t begin, size_t end, std::vector<uint32_t>& from) {
    while (at_text + part_length(at_record) <= begin) {
      at_text += part_length(at_record++);
    }
    if (at_text != begin) return false;
    from.clear();
    size_t pos = at_record;
    for (size_t offset = begin; offset < end; ++pos) {
      size_t length = part_length(pos);
      from.insert(from.end(), length, static_cast<uint32_t>(pos));
      offset += length;
      if (offset > end) return false;
    }
    return true;
  }

 private:
  size_t part_length(size_t pos) const {
    return byte_facts().shown[static_cast<unsigned char>(record[pos])].size();
  }

  const std::string& record;
  std::string text;
  size_t at_record = 0;  // the cursor: a byte of the record
  size_t at_text = 0;    // where its part of the decoded text begins
};

// What the questions of a text whether its regular expression matches
// name a code may read: this many bytes for each byte of the text. A text
// whose matches would need more has the rest of them left, so that no
// pattern makes the replace of a text quadratic in its length.
constexpr size_t name_check_bytes_per_byte = 16;

// The most a part of a plan, or the commit's check of it, reads at once:
// texts that follow each other are read together up to this, so that a
// file of short texts costs a few calls to the host, and a thread holds no
// more than this of them at a time.
constexpr int64_t read_block_bytes = 256 * 1024;

// The end of the run of texts one read takes from position from: those
// that follow it that wanted takes, before end, up to read_block_bytes in
// all (at least the text at from).
template <typename WANTED_TYPE>
size_t read_run_end(const RSC_ENTRY_TYPE* entries, size_t from, size_t end,
                    const WANTED_TYPE& wanted) {
  size_t last = from + 1;
  while (last < end && wanted(last) &&
         int64_t{entries[last + 1].offset} - entries[from].offset <=
             read_block_bytes) {
    ++last;
  }
  return last;
}

// The text at position of a run that RESOURCE_TYPE::read_texts_at read
// from position from into block.
std::string_view text_in_block(const std::string& block,
                               const RSC_ENTRY_TYPE* entries, size_t from,
                               size_t position) {
  return std::string_view(block).substr(
      static_cast<size_t>(entries[position].offset - entries[from].offset),
      static_cast<size_t>(entries[position + 1].offset -
                          entries[position].offset));
}

bool continues_character(char ch) {
  return (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
}

// A lossless text's bytes, exact: no end code added, no last line end
// dropped. A "{" at its very end would join the closing token, so it is
// refused here as the codec refuses it anywhere else.
bool encode_piece(const std::string& piece, std::string& bytes,
                  RSC_FAULT_TYPE& fault) {
  size_t braces = piece.size() - piece.find_last_not_of('{') - 1;
  if (piece.find_last_not_of('{') == std::string::npos) braces = piece.size();
  if (braces % 2 == 1) {
    fault = fault_at(0, 0,
                     "the replacement: \"{\" begins no token; write {{ for "
                     "a brace");
    return false;
  }
  RSC_FAULT_TYPE error;
  if (!lossless_import(piece + "{noend}", CHARSET_CP437, bytes, error)) {
    fault = fault_at(0, 0, "the replacement: " + error.message);
    return false;
  }
  return true;
}

}  // namespace

TEXT_REPLACE_TYPE::TEXT_REPLACE_TYPE() = default;
TEXT_REPLACE_TYPE::~TEXT_REPLACE_TYPE() = default;

bool TEXT_REPLACE_TYPE::prepare(const std::string& phrase,
                                const std::string& with,
                                const REPLACE_OPTIONS_TYPE& replace_options,
                                RSC_FAULT_TYPE& fault) {
  options = replace_options;
  pieces.clear();
  pattern.reset();
  FIND_OPTIONS_TYPE find;
  find.ignore_case = options.ignore_case;
  find.regex = options.regex;
  find.group_blanks = !options.regex;
  find.whole_word = options.whole_word;
  std::string error;
  if (!search.prepare(phrase, find, error)) {
    fault = fault_at(0, 0, error);
    return false;
  }
  if (options.regex) {
    // The search has compiled the same pattern the same way.
    PATTERN_REFUSAL_TYPE refusal = PATTERN_ACCEPTED;
    pattern =
        compile_budgeted_pattern(phrase, !options.ignore_case, refusal, error);
    if (pattern == nullptr) {
      fault = fault_at(0, 0, error);
      return false;
    }
  }
  if (options.regex && search.matches_empty_text()) {
    fault = fault_at(0, 0,
                     "the regular expression matches an empty text; each "
                     "match of a replace must hold a character");
    return false;
  }
  carried.assign(static_cast<size_t>(search.groups()) + 1, false);
  return options.regex ? parse_regex_with(with, fault)
                       : parse_phrase_with(with, fault);
}

bool TEXT_REPLACE_TYPE::parse_regex_with(const std::string& with,
                                         RSC_FAULT_TYPE& fault) {
  std::string text;
  auto flush = [&]() {
    PIECE_TYPE piece;
    if (!encode_piece(text, piece.bytes, fault)) return false;
    if (!piece.bytes.empty()) pieces.push_back(std::move(piece));
    text.clear();
    return true;
  };
  for (size_t pos = 0; pos < with.size(); ++pos) {
    if (with[pos] != '\\') {
      text += with[pos];
      continue;
    }
    char next = pos + 1 < with.size() ? with[pos + 1] : '\0';
    ++pos;
    if (next == '\\') {
      text += '\\';
      continue;
    }
    if (next < '0' || next > '9') {
      fault = fault_at(0, 0,
                       "the replacement: a backslash names a group (\\0 to "
                       "\\9) or itself (\\\\)");
      return false;
    }
    int group = next - '0';
    if (group > search.groups()) {
      fault = fault_at(0, 0,
                       format_text("the replacement: \\%d names no group; "
                                   "the expression has %d",
                                   group, search.groups()));
      return false;
    }
    if (!flush()) return false;
    pieces.push_back({"", group});
    carried[static_cast<size_t>(group)] = true;
  }
  return flush();
}

bool TEXT_REPLACE_TYPE::parse_phrase_with(const std::string& with,
                                          RSC_FAULT_TYPE& fault) {
  std::string bytes;
  if (!encode_piece(with, bytes, fault)) return false;
  const BYTE_FACTS_TYPE& facts = byte_facts();
  int blank_runs = 0;
  for (size_t pos = 0; pos < bytes.size();) {
    bool blank = facts.blank[static_cast<unsigned char>(bytes[pos])];
    size_t run_end = pos;
    while (run_end < bytes.size() &&
           facts.blank[static_cast<unsigned char>(bytes[run_end])] == blank) {
      ++run_end;
    }
    PIECE_TYPE piece{bytes.substr(pos, run_end - pos), -1};
    // The replacement's n-th blank run stands where the phrase's n-th did.
    if (blank && blank_runs < search.groups()) {
      piece.group = ++blank_runs;
      carried[static_cast<size_t>(piece.group)] = true;
    }
    pieces.push_back(std::move(piece));
    pos = run_end;
  }
  return true;
}

// The window read is the match and a character either side, the context
// of \b and ^ and $.
bool TEXT_REPLACE_TYPE::names_code(const std::string& text, size_t begin,
                                   size_t end, size_t code,
                                   size_t& budget) const {
  size_t from = begin;
  if (from > 0) --from;
  while (from > 0 && continues_character(text[from])) --from;
  size_t to = end;
  if (to < text.size()) ++to;
  while (to < text.size() && continues_character(text[to])) ++to;
  if (to - from > budget) return false;
  budget -= to - from;
  std::string window = text.substr(from, to - from);
  window[code - from] = ' ';
  return !pattern->Match(window, begin - from, end - from, RE2::ANCHOR_BOTH,
                         nullptr, 0);
}

void TEXT_REPLACE_TYPE::replace(const std::string& record,
                                TEXT_REPLACED_TYPE& out, size_t limit,
                                const REPLACE_RANGE_TYPE& range) const {
  const BYTE_FACTS_TYPE& facts = byte_facts();
  out.record.clear();
  out.size = 0;
  out.replaced = 0;
  out.left = 0;
  out.resume = 0;
  size_t last_end = 0;  // the new record's bytes up to the last replacement
  // Past the limit the new record is only counted.
  auto put = [&](const std::string& from, size_t pos, size_t length) {
    out.size += length;
    if (out.size <= limit) {
      out.record.append(from, pos, length);
    } else if (!out.record.empty()) {
      std::string().swap(out.record);
    }
  };
  DECODED_TYPE decoded(record);
  const std::string& text = decoded.decoded();
  std::vector<uint32_t> from;  // by byte of the match, the record's byte
  size_t copied = 0;           // the record's bytes before it are in out.record
  std::vector<std::pair<size_t, size_t>> spans;  // by group, in the record
  std::vector<bool> keep;  // by group: the text's bytes are kept
  size_t budget = name_check_bytes_per_byte * text.size();
  auto each = [&](const std::vector<FIND_SPAN_TYPE>& found) {
    size_t begin = found[0].begin;
    size_t end = found[0].end;
    if (!decoded.map_span(begin, end, from)) {
      ++out.left;
      return true;
    }
    spans.assign(found.size(), {0, 0});
    for (size_t group = 0; group < found.size(); ++group) {
      const FIND_SPAN_TYPE& span = found[group];
      if (!span.matched || span.begin == span.end) continue;
      spans[group] = {from[span.begin - begin], from[span.end - 1 - begin] + 1};
    }
    keep.assign(found.size(), false);
    bool swallows = false;
    size_t at = begin;  // where the byte at pos shows in the decoded text
    for (size_t pos = spans[0].first; pos < spans[0].second && !swallows;
         ++pos) {
      auto byte = static_cast<unsigned char>(record[pos]);
      size_t shown_at = at;
      at += facts.shown[byte].size();
      if (!facts.code[byte]) continue;
      // The group that holds the code, past the whole match.
      size_t holder = 0;
      for (size_t group = 1; group < spans.size() && holder == 0; ++group) {
        if (pos >= spans[group].first && pos < spans[group].second) {
          holder = group;
        }
      }
      if (options.regex) {
        bool carries = carried[0] || (holder != 0 && carried[holder]);
        swallows |=
            !carries && (facts.hidden[byte] || facts.shown[byte].size() != 1 ||
                         !names_code(text, begin, end, shown_at, budget));
      } else if (holder != 0) {
        keep[holder] = true;
        swallows |= !carried[holder];
      } else {
        swallows |= facts.hidden[byte];
      }
    }
    if (swallows) {
      ++out.left;
      return true;
    }
    // A new record is mostly about as long as the old: one block, taken at
    // the first replacement (a text without one needs none), with room for
    // a little growth, not a growth a match at a time nor a doubling for a
    // text a letter longer.
    if (out.replaced == 0) {
      out.record.reserve(
          std::min(record.size() + record.size() / 16 + 64, limit));
    }
    put(record, copied, spans[0].first - copied);
    for (const PIECE_TYPE& piece : pieces) {
      auto group = static_cast<size_t>(piece.group);
      if (piece.group < 0 || (!options.regex && !keep[group])) {
        put(piece.bytes, 0, piece.bytes.size());
      } else {
        put(record, spans[group].first,
            spans[group].second - spans[group].first);
      }
    }
    copied = spans[0].second;
    ++out.replaced;
    last_end = out.size;
    return out.replaced < range.most;
  };
  // By reference: the lambda is too large for std::function's own room,
  // and each text would pay for a copy on the heap.
  search.each_match(text, true, std::ref(each), range.from);
  if (out.replaced == 0) {
    out.record = record;
    out.size = record.size();
    return;
  }
  put(record, copied, record.size() - copied);
  // Only a bounded replace goes on from its last match: the others need
  // not walk their new record once more.
  if (range.most == SIZE_MAX || out.size > limit) return;
  for (size_t pos = 0; pos < last_end; ++pos) {
    auto byte = static_cast<unsigned char>(out.record[pos]);
    if (facts.ends[byte]) break;
    out.resume += facts.shown[byte].size();
  }
}

bool prepare_replace_check(TEXT_CHECK_TYPE& check, RSC_FAULT_TYPE& fault) {
  std::string error;
  if (check.prepare(CHECK_OPTIONS_TYPE(), error)) return true;
  fault = fault_at(0, 0, error);
  return false;
}

bool plan_replace_text(const TEXT_REPLACE_TYPE& replace,
                       const TEXT_CHECK_TYPE& check, const std::string& record,
                       bool first, REPLACE_TEXT_TYPE& text,
                       const REPLACE_RANGE_TYPE& range) {
  TEXT_REPLACED_TYPE done;
  replace.replace(record, done, rsc_max_record, range);
  if (done.replaced == 0 && done.left == 0) return false;
  text.before = record;
  text.after = std::move(done.record);
  text.replaced = done.replaced;
  text.left = done.left;
  text.resume = done.resume;
  if (done.replaced == 0) return true;
  if (!first) {
    text.refused = true;
    text.refusal = fault_at(
        0, 0,
        format_text("only the first entry with text index %d can be changed",
                    text.text_index));
  } else if (done.size > rsc_max_record) {
    text.refused = true;
    text.refusal = fault_at(
        0, 0,
        format_text("the text would be %zu bytes long with its end code, "
                    "more than the 65,535 a text can hold",
                    done.size));
  } else {
    text.warnings = check.check(text.after, &text.before);
  }
  return true;
}

namespace {

void count_text(REPLACE_PLAN_TYPE& plan, const REPLACE_TEXT_TYPE& text) {
  plan.left += text.left;
  if (text.replaced > 0 && !text.refused) {
    ++plan.changed_texts;
    plan.occurrences += text.replaced;
  }
  plan.refused_texts += text.refused;
}

}  // namespace

void plan_add_text(REPLACE_PLAN_TYPE& plan, REPLACE_TEXT_TYPE text) {
  count_text(plan, text);
  plan.texts.push_back(std::move(text));
}

bool plan_replace(RESOURCE_TYPE& resource, const std::string& file_name,
                  const TEXT_REPLACE_TYPE& replace,
                  const std::vector<int16_t>& only, REPLACE_PLAN_TYPE& plan,
                  RSC_FAULT_TYPE& fault) {
  plan = REPLACE_PLAN_TYPE();
  // The last entry is the end marker, no text.
  std::vector<int16_t> indexes = resource.text_indexes();
  indexes.pop_back();
  std::set<int16_t> wanted(only.begin(), only.end());
  for (int16_t text_index : wanted) {
    if (std::find(indexes.begin(), indexes.end(), text_index) ==
        indexes.end()) {
      fault = file_fault(FAULT_REFUSED, file_name,
                         format_text("no text index %d", text_index));
      return false;
    }
  }
  TEXT_CHECK_TYPE check;
  if (!prepare_replace_check(check, fault)) return false;
  size_t count = indexes.size();
  std::vector<bool> first(count);
  std::vector<bool> seen(size_t{1} << 16);  // by text index, as unsigned
  for (size_t position = 0; position < count; ++position) {
    auto index = static_cast<uint16_t>(indexes[position]);
    first[position] = !seen[index];
    seen[index] = true;
  }
  // The texts are read at their offsets and replaced and checked in parts
  // at once. Each part writes only its own texts' slots.
  std::vector<REPLACE_TEXT_TYPE> slots(count);
  std::vector<char> touched(count, 0);
  std::vector<char> unread(count, 0);
  size_t parts = std::max<size_t>(1, std::min(count, pwork_threads() * 4));
  const RSC_ENTRY_TYPE* entries = resource.rsc->entries;
  auto is_wanted = [&](size_t position) {
    return wanted.empty() || wanted.count(indexes[position]) != 0;
  };
  auto job = [&](size_t part) {
    std::string block;
    std::string record;
    size_t end = (part + 1) * count / parts;
    for (size_t position = part * count / parts; position < end;) {
      if (!is_wanted(position)) {
        ++position;
        continue;
      }
      // A run of wanted texts in one read, rather than a call to the host
      // for each; a run that cannot be read so is read text by text.
      size_t from = position;
      size_t last = read_run_end(entries, from, end, is_wanted);
      bool whole = resource.read_texts_at(static_cast<int32_t>(from),
                                          static_cast<int32_t>(last), block);
      for (; position < last; ++position) {
        auto at = static_cast<int32_t>(position);
        if (whole) {
          record.assign(text_in_block(block, entries, from, position));
        } else if (!resource.read_text_at(at, record)) {
          unread[position] = 1;
          continue;
        }
        REPLACE_TEXT_TYPE& text = slots[position];
        text.position = at;
        text.text_index = indexes[position];
        touched[position] =
            plan_replace_text(replace, check, record, first[position], text);
      }
    }
    return true;
  };
  bool out_of_memory = false;
  if (!pwork_run(parts, job, &out_of_memory) && out_of_memory) {
    throw std::bad_alloc();
  }
  // The touched texts are gathered at the front of the slots, which become
  // the plan's texts: no second array of them.
  size_t kept = 0;
  std::string record;
  for (size_t position = 0; position < count; ++position) {
    // A text the parts could not read: read_text says why, or reads it.
    if (unread[position] != 0) {
      auto at = static_cast<int32_t>(position);
      if (!resource.read_text(at, record, file_name, fault)) return false;
      slots[position].position = at;
      slots[position].text_index = indexes[position];
      touched[position] = plan_replace_text(replace, check, record,
                                            first[position], slots[position]);
    }
    if (touched[position] == 0) continue;
    count_text(plan, slots[position]);
    if (kept != position) slots[kept] = std::move(slots[position]);
    ++kept;
  }
  slots.resize(kept);
  slots.shrink_to_fit();  // a few texts of many keep no room for the rest
  plan.texts = std::move(slots);
  if (replace.out_of_time()) {
    fault =
        fault_at(0, 0,
                 "the replace was stopped: " + replace.out_of_time_reason() +
                     "; nothing was changed");
    return false;
  }
  return true;
}

bool replace_changes(RESOURCE_TYPE& resource, const std::string& file_name,
                     const REPLACE_PLAN_TYPE& plan, REPLACE_COMMIT_TYPE& out,
                     RSC_FAULT_TYPE& fault) {
  out = REPLACE_COMMIT_TYPE();
  // Each text index with its positions, sorted: the first of an index is
  // the one the rebuild changes.
  using PLACE_TYPE = std::pair<int16_t, int32_t>;
  std::vector<PLACE_TYPE> places;
  std::vector<int16_t> indexes = resource.text_indexes();
  indexes.pop_back();  // the end marker
  places.reserve(indexes.size());
  for (size_t position = 0; position < indexes.size(); ++position) {
    places.emplace_back(indexes[position], static_cast<int32_t>(position));
  }
  std::sort(places.begin(), places.end());
  // Where the file now holds each planned text that would change (-1: it
  // holds none), and the positions to be read again.
  std::vector<int32_t> found_at(plan.texts.size(), -1);
  std::vector<char> needed(indexes.size(), 0);
  for (size_t k = 0; k < plan.texts.size(); ++k) {
    const REPLACE_TEXT_TYPE& text = plan.texts[k];
    auto found = std::lower_bound(places.begin(), places.end(),
                                  PLACE_TYPE{text.text_index, INT32_MIN});
    if (text.refused || text.replaced == 0 || found == places.end() ||
        found->first != text.text_index) {
      continue;
    }
    found_at[k] = found->second;
    needed[static_cast<size_t>(found->second)] = 1;
  }
  // They are read as the plan reads them, many to a read; a text the read
  // of its run misses is read alone, which gives the fault.
  const RSC_ENTRY_TYPE* entries = resource.rsc->entries;
  std::string block;
  size_t block_from = 0;
  size_t block_end = 0;  // the positions the block holds; none at first
  std::string alone;
  out.changes.reserve(plan.changed_texts);
  for (size_t k = 0; k < plan.texts.size(); ++k) {
    const REPLACE_TEXT_TYPE& text = plan.texts[k];
    if (text.refused || text.replaced == 0) continue;
    if (found_at[k] < 0) {
      out.kept.push_back(text.text_index);
      continue;
    }
    auto position = static_cast<size_t>(found_at[k]);
    if (position < block_from || position >= block_end) {
      block_from = position;
      block_end = read_run_end(entries, position, indexes.size(),
                               [&](size_t next) { return needed[next] != 0; });
      if (!resource.read_texts_at(found_at[k], static_cast<int32_t>(block_end),
                                  block)) {
        block_end = block_from;
      }
    }
    std::string_view current;
    if (position < block_end) {
      current = text_in_block(block, entries, block_from, position);
    } else if (resource.read_text(found_at[k], alone, file_name, fault)) {
      current = alone;
    } else {
      return false;
    }
    MERGE_SIDES_TYPE sides;
    sides.same = current == text.after;
    sides.changed_in_file = current != text.before;
    sides.changed_incoming = true;
    MERGE_FATE_TYPE fate = merge_fate(sides);
    if (fate == MERGE_APPLY) {
      out.changes.push_back({text.text_index, text.after.data(),
                             static_cast<uint32_t>(text.after.size())});
    } else if (fate != MERGE_UNCHANGED) {
      out.kept.push_back(text.text_index);
    }
  }
  return true;
}
