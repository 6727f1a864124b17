#include "game/rsclib/rsclinediff.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/rsclib/rscescape.h"

namespace {

// Lines of context around each change.
constexpr size_t context_lines = 3;
// Above this many cells the line-by-line table of the lines both sides of
// the differing middle hold would be too large; that middle is then shown
// as removed whole and added whole.
constexpr size_t max_table_cells = 4 * 1000 * 1000;

constexpr const char* red = "\033[31m";
constexpr const char* green = "\033[32m";
constexpr const char* cyan = "\033[36m";
constexpr const char* reset = "\033[0m";

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The edit script of the middle that differs, by the longest common
// subsequence of its lines. A line that the other side lacks takes no part
// in any common run, so the table is built over the lines both sides hold
// alone (ranked by position), and the walk over every line reads it
// through those ranks: the script is the one the whole table would give,
// and a middle where every line changed costs no table at all.
void diff_middle(const std::vector<std::string>& a,
                 const std::vector<std::string>& b, size_t a_from, size_t a_to,
                 size_t b_from, size_t b_to,
                 std::vector<LINE_EDIT_TYPE>& script) {
  size_t n = a_to - a_from;
  size_t m = b_to - b_from;
  auto remove_and_add_whole = [&]() {
    for (size_t i = a_from; i < a_to; ++i) script.push_back({'-', i, b_from});
    for (size_t j = b_from; j < b_to; ++j) script.push_back({'+', a_to, j});
  };
  if (n == 0 || m == 0) {
    remove_and_add_whole();
    return;
  }
  // Each distinct line of a's middle a number; a line of b's middle that a
  // lacks none.
  constexpr uint32_t no_line = UINT32_MAX;
  std::unordered_map<std::string_view, uint32_t> numbers;
  std::vector<uint32_t> a_number(n);
  for (size_t i = 0; i < n; ++i) {
    a_number[i] =
        numbers.emplace(a[a_from + i], static_cast<uint32_t>(numbers.size()))
            .first->second;
  }
  std::vector<char> in_b(numbers.size(), 0);
  std::vector<uint32_t> b_number(m, no_line);
  for (size_t j = 0; j < m; ++j) {
    auto found = numbers.find(b[b_from + j]);
    if (found == numbers.end()) continue;
    b_number[j] = found->second;
    in_b[found->second] = 1;
  }
  // rank[i]: the shared lines before line i, the row of the table for the
  // suffix from i.
  std::vector<uint32_t> a_shared;
  std::vector<size_t> a_rank(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    a_rank[i] = a_shared.size();
    if (in_b[a_number[i]] != 0) a_shared.push_back(a_number[i]);
  }
  a_rank[n] = a_shared.size();
  std::vector<uint32_t> b_shared;
  std::vector<size_t> b_rank(m + 1, 0);
  for (size_t j = 0; j < m; ++j) {
    b_rank[j] = b_shared.size();
    if (b_number[j] != no_line) b_shared.push_back(b_number[j]);
  }
  b_rank[m] = b_shared.size();
  size_t rows = a_shared.size();
  size_t columns = b_shared.size();
  // With no shared line every entry of the table is 0, and the walk
  // removes the whole middle before it adds.
  if (rows == 0 || (rows + 1) * (columns + 1) > max_table_cells) {
    remove_and_add_whole();
    return;
  }
  // common[r][c]: the longest common run of the shared lines from r and c.
  std::vector<uint32_t> common((rows + 1) * (columns + 1), 0);
  auto table = [&](size_t r, size_t c) -> uint32_t& {
    return common[r * (columns + 1) + c];
  };
  for (size_t r = rows; r-- > 0;) {
    for (size_t c = columns; c-- > 0;) {
      table(r, c) = a_shared[r] == b_shared[c]
                        ? table(r + 1, c + 1) + 1
                        : std::max(table(r + 1, c), table(r, c + 1));
    }
  }
  auto at = [&](size_t i, size_t j) { return table(a_rank[i], b_rank[j]); };
  size_t i = 0;
  size_t j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a_number[i] == b_number[j]) {
      script.push_back({' ', a_from + i++, b_from + j++});
    } else if (j < m && (i == n || at(i, j + 1) > at(i + 1, j))) {
      script.push_back({'+', a_from + i, b_from + j++});
    } else {
      script.push_back({'-', a_from + i++, b_from + j});
    }
  }
}

}  // namespace

std::vector<LINE_EDIT_TYPE> line_edit_script(
    const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // The shared start and end need no table.
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  std::vector<LINE_EDIT_TYPE> script;
  for (size_t i = 0; i < head; ++i) script.push_back({' ', i, i});
  diff_middle(a, b, head, a.size() - tail, head, b.size() - tail, script);
  for (size_t k = tail; k-- > 0;) {
    script.push_back({' ', a.size() - 1 - k, b.size() - 1 - k});
  }
  return script;
}

std::string unified_line_diff(const std::string& old_text,
                              const std::string& new_text,
                              const std::string& old_label,
                              const std::string& new_label, bool colour) {
  if (old_text == new_text) return "";
  std::vector<std::string> a = split_lines(old_text);
  std::vector<std::string> b = split_lines(new_text);
  std::vector<LINE_EDIT_TYPE> script = line_edit_script(a, b);

  // Each line is shown escaped: the texts and labels hold bytes of files,
  // and only the colours are ours to send to a terminal.
  std::string out;
  auto paint = [&](const char* code, const std::string& line) {
    std::string shown = shown_text(line);
    out += colour ? code + shown + reset + "\n" : shown + "\n";
  };
  paint("", "--- " + old_label);
  paint("", "+++ " + new_label);
  size_t k = 0;
  while (k < script.size()) {
    if (script[k].kind == ' ') {
      ++k;
      continue;
    }
    // A hunk: from context_lines before this change to context_lines after
    // the last change that lies within twice that of the one before.
    size_t first = k >= context_lines ? k - context_lines : 0;
    size_t last = k;
    for (size_t scan = k; scan < script.size(); ++scan) {
      if (script[scan].kind != ' ') {
        last = scan;
      } else if (scan - last > 2 * context_lines) {
        break;
      }
    }
    size_t end = std::min(script.size(), last + context_lines + 1);
    size_t old_count = 0;
    size_t new_count = 0;
    for (size_t s = first; s < end; ++s) {
      old_count += script[s].kind != '+';
      new_count += script[s].kind != '-';
    }
    size_t old_start = script[first].old_line + (old_count > 0 ? 1 : 0);
    size_t new_start = script[first].new_line + (new_count > 0 ? 1 : 0);
    paint(cyan, "@@ -" + std::to_string(old_start) + "," +
                    std::to_string(old_count) + " +" +
                    std::to_string(new_start) + "," +
                    std::to_string(new_count) + " @@");
    for (size_t s = first; s < end; ++s) {
      const LINE_EDIT_TYPE& line = script[s];
      if (line.kind == ' ') {
        out += ' ';
        out += shown_text(a[line.old_line]);
        out += '\n';
      } else if (line.kind == '-') {
        paint(red, "-" + a[line.old_line]);
      } else {
        paint(green, "+" + b[line.new_line]);
      }
    }
    k = end;
  }
  return out;
}
