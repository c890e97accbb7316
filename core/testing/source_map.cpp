// The span table of lexed text and its "line:column-line:column" form.
#include "testing/source_map.h"

namespace lk {

Span SourceMap::add(const SpanInfo& info) {
  spans_.push_back(info);
  return Span::at(static_cast<uint32_t>(spans_.size() - 1));
}

std::string describe(const SourceMap& map, Span span) {
  if (!map.contains(span.lo) || !map.contains(span.hi)) return "?";
  const SpanInfo& first = map.at(span.lo);
  const SpanInfo& last = map.at(span.hi);
  return std::to_string(first.line) + ":" + std::to_string(first.column) + "-" +
         std::to_string(last.end_line) + ":" + std::to_string(last.end_column);
}

}  // namespace lk
