#include "game/rsctool/rscfindcmd.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "game/rsclib/rscfind.h"
#include "game/rsclib/rscresource.h"
#include "platform/pconsole.h"

namespace {

// The characters of a UTF-8 text, for the columns a script reads.
size_t characters(const std::string& text, size_t from, size_t to) {
  size_t count = 0;
  for (size_t pos = from; pos < to; ++pos) {
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

nlohmann::json match_json(int32_t position, int16_t text_index,
                          const FIND_MATCH_TYPE& match) {
  const std::string& line = match.line_text;
  return {{"position", position},
          {"text_index", text_index},
          {"line", match.line},
          {"column", match.column},
          {"length", characters(line, match.mark_begin, match.mark_end)},
          {"continues", match.continues},
          {"line_text", line}};
}

void print_match(int16_t text_index, const FIND_MATCH_TYPE& match) {
  std::string place = std::to_string(text_index) + ":" +
                      std::to_string(match.line) + ":" +
                      std::to_string(match.column) + ": ";
  std::string shown;
  std::string carets;
  mark_match(match, shown, carets);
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
    return exit_failure;
  }
  const RSC_TYPE& rsc = *resource.rsc;
  bool json = args.has(OPT_JSON);
  nlohmann::json found = nlohmann::json::array();
  size_t matches_found = 0;
  size_t texts_found = 0;
  std::string record;
  std::vector<FIND_MATCH_TYPE> matches;
  for (int32_t position = 0; position + 1 < rsc.num_entries; ++position) {
    if (!resource.read_text(position, record, args.file_name, fault)) {
      report_fault(fault);
      return exit_failure;
    }
    matches.clear();
    if (search.search(record, matches) == 0) continue;
    ++texts_found;
    matches_found += matches.size();
    int16_t text_index = rsc.entries[position].text_index;
    for (const FIND_MATCH_TYPE& match : matches) {
      if (json) {
        found.push_back(match_json(position, text_index, match));
      } else {
        print_match(text_index, match);
      }
    }
  }
  if (json) {
    out_printf(
        "%s\n",
        found.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
            .c_str());
  } else {
    out_printf("%zu %s in %zu %s\n", matches_found,
               matches_found == 1 ? "match" : "matches", texts_found,
               texts_found == 1 ? "text" : "texts");
  }
  return texts_found > 0 ? exit_success : exit_failure;
}
