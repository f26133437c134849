#include "native/install/unified_diff.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace dravix::native {
namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    const std::size_t length = eol == std::string_view::npos ? text.size() : eol + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

enum class Op : char { same = ' ', removed = '-', added = '+' };

struct Line {
  Op op;
  std::string_view text;
};

// The lines of both, in order, each marked as kept, removed or added. Configuration edits are
// local: the common head and tail are taken first, and the rest is compared line by line when
// it is small enough (else all of it is replaced).
std::vector<Line> compare(const std::vector<std::string_view>& a,
                          const std::vector<std::string_view>& b) {
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t n = a.size() - head - tail;
  const std::size_t m = b.size() - head - tail;
  std::vector<Line> out;
  for (std::size_t i = 0; i < head; ++i) out.push_back({Op::same, a[i]});
  if (n * m <= 4'000'000) {
    std::vector<std::vector<std::uint32_t>> common(n + 1, std::vector<std::uint32_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        common[i][j] = a[head + i] == b[head + j] ? common[i + 1][j + 1] + 1
                                                  : std::max(common[i + 1][j], common[i][j + 1]);
      }
    }
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[head + i] == b[head + j]) {
        out.push_back({Op::same, a[head + i++]});
        ++j;
      } else if (j == m || (i < n && common[i + 1][j] >= common[i][j + 1])) {
        out.push_back({Op::removed, a[head + i++]});
      } else {
        out.push_back({Op::added, b[head + j++]});
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) out.push_back({Op::removed, a[head + i]});
    for (std::size_t j = 0; j < m; ++j) out.push_back({Op::added, b[head + j]});
  }
  for (std::size_t i = a.size() - tail; i < a.size(); ++i) out.push_back({Op::same, a[i]});
  return out;
}

std::string range(std::size_t start, std::size_t count) {
  // diff -u numbers an empty range by the line before it.
  const std::size_t first = count == 0 ? start : start + 1;
  return count == 1 ? std::to_string(first) : std::to_string(first) + "," + std::to_string(count);
}

}  // namespace

std::string unified_diff(std::string_view path, const std::optional<std::string>& before,
                         const std::optional<std::string>& after) {
  const std::string_view a_text = before ? std::string_view(*before) : std::string_view();
  const std::string_view b_text = after ? std::string_view(*after) : std::string_view();
  if (before.has_value() == after.has_value() && a_text == b_text) return "";
  const std::vector<Line> lines = compare(lines_of(a_text), lines_of(b_text));
  std::string out = "--- " + (before ? std::string(path) : "/dev/null") + "\n+++ " +
                    (after ? std::string(path) : "/dev/null") + "\n";
  constexpr std::size_t kContext = 3;
  std::size_t k = 0;
  std::size_t a_line = 0, b_line = 0;  // lines of each before line k
  while (k < lines.size()) {
    if (lines[k].op == Op::same) {
      ++a_line;
      ++b_line;
      ++k;
      continue;
    }
    // A hunk: from up to three kept lines before the first change to three after the last,
    // joining changes fewer than seven kept lines apart.
    const std::size_t lead = std::min<std::size_t>(kContext, k);
    std::size_t start = k - lead;
    std::size_t end = k;
    for (std::size_t gap = 0; end < lines.size(); ++end) {
      gap = lines[end].op == Op::same ? gap + 1 : 0;
      if (gap > 2 * kContext) {
        end = end + 1 - gap + kContext;
        break;
      }
    }
    if (end == lines.size()) {
      std::size_t trailing = 0;
      while (trailing < end - k && lines[end - 1 - trailing].op == Op::same) ++trailing;
      end -= trailing - std::min(trailing, kContext);
    }
    std::size_t a_count = 0, b_count = 0;
    std::string body;
    for (std::size_t i = start; i < end; ++i) {
      if (lines[i].op != Op::added) ++a_count;
      if (lines[i].op != Op::removed) ++b_count;
      body += static_cast<char>(lines[i].op);
      body += lines[i].text;
      if (!lines[i].text.ends_with('\n')) body += "\n\\ No newline at end of file\n";
    }
    out += "@@ -" + range(a_line - lead, a_count) + " +" + range(b_line - lead, b_count) + " @@\n" +
           body;
    for (std::size_t i = k; i < end; ++i) {
      if (lines[i].op != Op::added) ++a_line;
      if (lines[i].op != Op::removed) ++b_line;
    }
    k = end;
  }
  return out;
}

}  // namespace dravix::native
