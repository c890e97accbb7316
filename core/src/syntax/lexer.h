// Rust source text (edition 2021) to token trees, exactly as the host compiler hands them to a
// procedural macro: comments dropped, doc comments turned into `#[doc = "…"]` attributes,
// lifetimes split into a joint `'` and an identifier, multi-character operators into single puncts.
#pragma once

#include <cstddef>
#include <string_view>

#include "syntax/error.h"
#include "syntax/source_map.h"
#include "syntax/token.h"

namespace lk {

// Groups nested deeper than this are refused, so that no reader of a lexed tree needs more.
inline constexpr size_t kMaxNesting = 1024;

// Every token gets a fresh span in `map` (a group three: whole, open, close); errors point into
// `map` too. A UTF-8 byte order mark and a `#!` shebang line at the start are skipped.
Result<TokenVec> lex(std::string_view source, SourceMap& map);

// Every token, and both delimiters of every group, carries `span`; so do errors.
Result<TokenVec> lex_at(std::string_view source, Span span);

// As `lex_at`, and `«name»` reads as one placeholder: an identifier token whose text keeps the
// guillemets. A punct written right before a placeholder is joint, to tell it from one written
// with a space between. For the token templates (quote.h).
Result<TokenVec> lex_template(std::string_view source, Span span);

}  // namespace lk
