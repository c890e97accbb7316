// Line and column positions of the spans the lexer hands out, so that tests and tools can say
// where a token or an error is; the macros themselves get their spans from the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "syntax/token.h"
#include "syntax/vec.h"
#include "testing/lexer.h"

namespace lk {

// The span table of one lexed text. Handle 0 is the call site, which has no position (line 0).
class SourceMap {
 public:
  SourceMap() : spans_(1) {}

  Span add(const SpanInfo& info);
  bool contains(uint32_t handle) const { return handle < spans_.size(); }
  // Position of a handle the map contains.
  const SpanInfo& at(uint32_t handle) const { return spans_[handle]; }
  size_t size() const { return spans_.size(); }
  // The table itself, for the lexer to add to.
  lk::Vec<SpanInfo>& positions() { return spans_; }

 private:
  lk::Vec<SpanInfo> spans_;
};

// Lexes `source` with its spans placed in `map`; see lex() in testing/lexer.h.
inline Result<TokenVec> lex(std::string_view source, SourceMap& map,
                            Edition edition = Edition::E2021) {
  return lex(source, map.positions(), edition);
}

// "line:column-line:column"; a joined span runs from the start of `lo` to the end of `hi`.
// A handle the map does not hold reads "?".
std::string describe(const SourceMap& map, Span span);

}  // namespace lk
