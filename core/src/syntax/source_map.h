// Line and column positions of the spans the lexer hands out, so that tests and tools can say
// where a token or an error is; the macros themselves get their spans from the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "syntax/token.h"

namespace lk {

// Lines count from 1, columns from 0 in characters (not bytes); the end is exclusive, as the host's
// line-column positions are.
struct SpanInfo {
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t end_line = 0;
  uint32_t end_column = 0;
  friend bool operator==(const SpanInfo&, const SpanInfo&) = default;
};

// The span table of one lexed text. Handle 0 is the call site, which has no position (line 0).
class SourceMap {
 public:
  SourceMap() : spans_(1) {}

  Span add(const SpanInfo& info);
  bool contains(uint32_t handle) const { return handle < spans_.size(); }
  // Position of a handle the map contains.
  const SpanInfo& at(uint32_t handle) const { return spans_[handle]; }
  size_t size() const { return spans_.size(); }

 private:
  std::vector<SpanInfo> spans_;
};

// "line:column-line:column"; a joined span runs from the start of `lo` to the end of `hi`.
// A handle the map does not hold reads "?".
std::string describe(const SourceMap& map, Span span);

}  // namespace lk
