#include "game/rsclib/rsclinediff.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/rsclib/rscescape.h"

namespace {

// Lines of context around each change.
constexpr size_t context_lines = 3;
// Above this many cells the line-by-line table would be too large; the
// differing middle is then shown as removed whole and added whole.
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
// subsequence of its lines.
void diff_middle(const std::vector<std::string>& a,
                 const std::vector<std::string>& b, size_t a_from, size_t a_to,
                 size_t b_from, size_t b_to,
                 std::vector<LINE_EDIT_TYPE>& script) {
  size_t n = a_to - a_from;
  size_t m = b_to - b_from;
  if (n == 0 || m == 0 || (n + 1) * (m + 1) > max_table_cells) {
    for (size_t i = a_from; i < a_to; ++i) script.push_back({'-', i, b_from});
    for (size_t j = b_from; j < b_to; ++j) script.push_back({'+', a_to, j});
    return;
  }
  // common[i][j]: the longest common run of a[i..] and b[j..].
  std::vector<uint32_t> common((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint32_t& {
    return common[i * (m + 1) + j];
  };
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      at(i, j) = a[a_from + i] == b[b_from + j]
                     ? at(i + 1, j + 1) + 1
                     : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  size_t i = 0;
  size_t j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[a_from + i] == b[b_from + j]) {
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
