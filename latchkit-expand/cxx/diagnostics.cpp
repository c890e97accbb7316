// Columns count characters, as the lexer does; a tab shows as four spaces, so the carets are
// placed by the width of what is shown above them.
#include "diagnostics.h"

#include <algorithm>

namespace lkx {
namespace {

constexpr const char* kBoldRed = "\x1b[1;31m";
constexpr const char* kBoldBlue = "\x1b[1;34m";
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kReset = "\x1b[0m";

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The line as shown (tabs expanded), and the shown width before each of its characters.
struct ShownLine {
  std::string text;
  std::vector<size_t> width_before;  // one more than the characters: the width of the whole
};

ShownLine show(lk::Str line) {
  ShownLine shown;
  size_t width = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (is_continuation(c)) {
      shown.text += c;
      continue;
    }
    shown.width_before.push_back(width);
    if (c == '\t') {
      shown.text.append(4, ' ');
      width += 4;
    } else {
      shown.text += c;
      width += 1;
    }
  }
  shown.width_before.push_back(width);
  return shown;
}

size_t width_at(const ShownLine& shown, uint32_t column) {
  const size_t last = shown.width_before.size() - 1;
  return shown.width_before[std::min<size_t>(column, last)];
}

void paint(std::string& out, bool colour, const char* code, lk::Str text) {
  if (colour) out += code;
  out.append(text.data(), text.size());
  if (colour) out += kReset;
}

void header(std::string& out, lk::Str path, const std::string& where, lk::Str message,
            bool colour) {
  out.append(path.data(), path.size());
  out += where;
  out += ": ";
  paint(out, colour, kBoldRed, "error");
  out += ": ";
  paint(out, colour, kBold, message);
  out += '\n';
}

// `12 | text` and `   | ^^^` under it, carets from `from` to `to` (characters of the line).
void excerpt(std::string& out, const SourceLines& lines, uint32_t line, uint32_t from, uint32_t to,
             size_t gutter, bool colour) {
  const ShownLine shown = show(lines.line(line));
  const std::string number = std::to_string(line);
  paint(out, colour, kBoldBlue, std::string(gutter - number.size(), ' ') + number + " |");
  if (!shown.text.empty()) out += ' ' + shown.text;
  out += '\n';
  const size_t start = width_at(shown, from);
  const size_t end = std::max(width_at(shown, to), start + 1);
  paint(out, colour, kBoldBlue, std::string(gutter, ' ') + " |");
  out += ' ' + std::string(start, ' ');
  paint(out, colour, kBoldRed, std::string(end - start, '^'));
  out += '\n';
}

}  // namespace

SourceLines::SourceLines(lk::Str source) {
  size_t start = 0;
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == lk::Str::npos) end = source.size();
    lk::Str line = source.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line = line.substr(0, line.size() - 1);
    lines_.push_back(line);
    start = end + 1;
  }
}

lk::Str SourceLines::line(uint32_t n) const {
  return n >= 1 && n <= lines_.size() ? lines_[n - 1] : lk::Str();
}

void report(std::string& out, lk::Str path, const SourceLines& lines, const Range& range,
            lk::Str message, bool colour) {
  header(out, path, ":" + std::to_string(range.line) + ":" + std::to_string(range.column + 1),
         message, colour);
  const uint32_t last_line = std::max(range.end_line, range.line);
  const size_t gutter = std::to_string(last_line).size();
  if (last_line == range.line) {
    excerpt(out, lines, range.line, range.column, std::max(range.end_column, range.column), gutter,
            colour);
    return;
  }
  // A range over several lines: its first line from the start, its last up to the end.
  const auto first_end =
      static_cast<uint32_t>(show(lines.line(range.line)).width_before.size() - 1);
  excerpt(out, lines, range.line, range.column, first_end, gutter, colour);
  if (last_line > range.line + 1) {
    paint(out, colour, kBoldBlue, "...");
    out += '\n';
  }
  lk::Str last = lines.line(last_line);
  uint32_t indent = 0;
  while (indent < last.size() && (last[indent] == ' ' || last[indent] == '\t')) ++indent;
  excerpt(out, lines, last_line, indent, range.end_column, gutter, colour);
}

void report(std::string& out, lk::Str path, lk::Str message, bool colour) {
  header(out, path, "", message, colour);
}

}  // namespace lkx
