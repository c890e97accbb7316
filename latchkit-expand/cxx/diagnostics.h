// Error reports as the compiler shows them: `file:line:col: error: message`, then the source
// lines of the range with carets under it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "syntax/str.h"

namespace lkx {

// Lines from 1, columns from 0 in characters, the end exclusive (the lexer's positions).
struct Range {
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t end_line = 0;
  uint32_t end_column = 0;
};

class SourceLines {
 public:
  explicit SourceLines(lk::Str source);
  // Line `n` (from 1) without its line break; empty past the end.
  lk::Str line(uint32_t n) const;

 private:
  std::vector<lk::Str> lines_;
};

void report(std::string& out, lk::Str path, const SourceLines& lines, const Range& range,
            lk::Str message, bool colour);

// A report without a place in the source (the file could not be read as text, an internal error).
void report(std::string& out, lk::Str path, lk::Str message, bool colour);

}  // namespace lkx
