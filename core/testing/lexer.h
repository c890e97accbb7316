// Rust source text (edition 2021) to token trees, exactly as the host compiler hands them to a
// procedural macro: comments dropped, doc comments turned into `#[doc = "…"]` attributes,
// lifetimes split into a joint `'` and an identifier, multi-character operators into single puncts.
// For the tests, tools, fuzzers and latchkit-expand: the macros receive tokens from the host, and
// read their own token templates with syntax/template_lexer.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/error.h"
#include "syntax/str.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace lk {

// Groups nested deeper than this are refused, so that no reader of a lexed tree needs more.
// rustc hands a macro token trees 10,000 groups deep (a macro call's arguments, unparsed).
inline constexpr size_t kMaxNesting = 16384;

// The editions differ in what the lexer reserves: before 2021 `prefix#`, `prefix"…"` and
// `prefix'…'` are two tokens, and `c"…"` is no C string. (Keywords are the parser's business: it
// reads `async`, `await`, `dyn` and `try` as identifiers where a keyword cannot stand.)
enum class Edition : uint8_t { E2015, E2018, E2021, E2024 };

// Where a lexed span is. Lines count from 1, columns from 0 in characters (not bytes); the end is
// exclusive, as the host's line-column positions are.
struct SpanInfo {
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t end_line = 0;
  uint32_t end_column = 0;
  friend bool operator==(const SpanInfo& a, const SpanInfo& b) {
    return a.line == b.line && a.column == b.column && a.end_line == b.end_line &&
           a.end_column == b.end_column;
  }
  friend bool operator!=(const SpanInfo& a, const SpanInfo& b) { return !(a == b); }
};

// Every token gets a fresh span (a group three: whole, open, close) whose handle is the index of
// its position in `positions`; index 0, the call site, is added first when `positions` is empty.
// Errors point at such spans too. A UTF-8 byte order mark and a `#!` shebang line at the start
// are skipped. (Tests and tools read positions through their SourceMap, core/testing.)
Result<TokenVec> lex(Str source, Vec<SpanInfo>& positions, Edition edition = Edition::E2021);

// Every token, and both delimiters of every group, carries `span`; so do errors.
Result<TokenVec> lex_at(Str source, Span span);

// As `lex_at`, and `«name»` reads as one placeholder: an identifier token whose text keeps the
// guillemets. A punct written right before a placeholder is joint, to tell it from one written
// with a space between. The reference that the macros' own reader of token templates
// (syntax/template_lexer.h), which reads only the forms templates hold, is held to.
Result<TokenVec> lex_with_slots(Str source, Span span);

}  // namespace lk
