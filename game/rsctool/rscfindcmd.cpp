/*
 * Runs the find command: prepares the phrase, opens the resource file, then searches its texts one
 * at a time in file order and prints each matching line as it comes. --json chooses between
 * line_json and print_line, and both rely on the marks the search has put on the line. The phrase
 * is prepared first, so one that is refused costs no reading of the file.
 */
#include "game/rsctool/rscfindcmd.h"

#include <nlohmann/json.hpp>
#include <string>

#include "game/rsclib/rscfind.h"
#include "game/rsclib/rscresource.h"
#include "platform/pconsole.h"

namespace {

// The characters of a UTF-8 text, for the columns a script reads.
size_t characters(const std::string& text, size_t from, size_t to) {
  size_t count = 0;
  for (size_t pos = from; pos < to; ++pos) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: the five bytes of
    // "gr\xC3\xBCn" give 4.
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// One matching line: its place, its text once, and each match on it.
nlohmann::json line_json(int32_t position, int16_t text_index,
                         const FIND_LINE_TYPE& line) {
  nlohmann::json marks = nlohmann::json::array();
  for (const FIND_MARK_TYPE& mark : line.marks) {
    marks.push_back({{"column", mark.column},
                     {"length", characters(line.text, mark.begin, mark.end)},
                     {"continues", mark.continues}});
  }
  return {{"position", position},
          {"text_index", text_index},
          {"line", line.line},
          {"line_text", line.text},
          {"matches", std::move(marks)}};
}

// The place is the line's first match's.
void print_line(int16_t text_index, const FIND_LINE_TYPE& line) {
  // The line must have at least one mark, since front() is read here.
  std::string place = std::to_string(text_index) + ":" +
                      std::to_string(line.line) + ":" +
                      std::to_string(line.marks.front().column) + ": ";
  std::string shown;
  std::string carets;
  mark_line(line, shown, carets);
  // The place is plain digits, colons and a space, so as many spaces as it has bytes bring the
  // carets under the text: 9 for "10:1:10: ".
  out_printf("%s%s\n%s%s\n", place.c_str(), shown.c_str(),
             std::string(place.size(), ' ').c_str(), carets.c_str());
}

}  // namespace

int run_find(const RSCTOOL_ARGS_TYPE& args) {
  FIND_OPTIONS_TYPE options;
  options.ignore_case = args.has(OPT_IGNORE_CASE);
  options.regex = args.has(OPT_REGEX);
  TEXT_SEARCH_TYPE search;
  std::string error;
  if (!search.prepare(args.positional[0], options, error)) {
    report("%s", error.c_str());
    return exit_usage;
  }
  RESOURCE_TYPE resource;
  RSC_FAULT_TYPE fault;
  if (!resource.open(args.file_name, false, fault, report_waiting)) {
    report_fault(fault);
    return exit_trouble;
  }
  const RSC_TYPE& rsc = *resource.rsc;
  bool json = args.has(OPT_JSON);
  // Each line is printed as it is found, the JSON array's elements too, so
  // that the run holds no more than one text's lines at a time.
  if (json) out_printf("[");
  // Becomes a comma once an element is printed, so that commas stand only between elements.
  const char* separator = "\n";
  size_t matches_found = 0;
  size_t texts_found = 0;
  std::string record;
  // The last entry is the end marker and holds no text, so it is not read.
  for (int32_t position = 0; position + 1 < rsc.num_entries; ++position) {
    if (!resource.read_text(position, record, args.file_name, fault)) {
      // Closes the array, so that what was printed before the fault still parses.
      if (json) out_printf("\n]\n");
      report_fault(fault);
      return exit_trouble;
    }
    int16_t text_index = rsc.entries[position].text_index;
    size_t found = search.search_lines(record, [&](const FIND_LINE_TYPE& line) {
      if (json) {
        // With replace, bytes that are not UTF-8 become U+FFFD; the default handler would throw.
        out_printf(
            "%s  %s", separator,
            line_json(position, text_index, line)
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                .c_str());
        separator = ",\n";
      } else {
        print_line(text_index, line);
      }
      return true;
    });
    // Asked before found is looked at, so that a search cut short is not taken for a text without
    // a match.
    if (search.out_of_time()) {
      if (json) out_printf("\n]\n");
      report("the search was stopped: %s", search.out_of_time_reason().c_str());
      return exit_usage;
    }
    if (found == 0) continue;
    ++texts_found;
    matches_found += found;
  }
  if (json) {
    out_printf("%s]\n", texts_found > 0 ? "\n" : "");
  } else {
    out_printf("%zu %s in %zu %s\n", matches_found,
               matches_found == 1 ? "match" : "matches", texts_found,
               texts_found == 1 ? "text" : "texts");
  }
  return texts_found > 0 ? exit_success : exit_failure;
}
