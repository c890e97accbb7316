// Helpers for tests of the macros: Rust source in, the macro's tokens or its errors (message with
// line:col range) out.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "syntax/error.h"
#include "syntax/quote.h"
#include "syntax/vec.h"
#include "testing/lexer.h"
#include "testing/source_map.h"
#include "testing/token_dump.h"

namespace lk::testing {

// Lexes `source` into `map`, failing the test if it does not lex.
inline TokenVec lex_or_fail(std::string_view source, SourceMap& map) {
  Result<TokenVec> tokens = lex(source, map);
  EXPECT_TRUE(tokens.ok()) << "does not lex: " << std::string(source);
  return tokens ? std::move(tokens).value() : TokenVec{};
}

// Trees `begin` up to `end` of `tokens` (clamped to its length).
inline TokenVec slice(const TokenVec& tokens, size_t begin, size_t end) {
  end = std::min(end, tokens.size());
  begin = std::min(begin, end);
  return TokenVec(tokens.begin() + static_cast<ptrdiff_t>(begin),
                  tokens.begin() + static_cast<ptrdiff_t>(end));
}

// Whether `compile_error` is named anywhere in `tokens`.
inline bool mentions_compile_error(const TokenVec& tokens) {
  for (const TokenTree& t : tokens) {
    if (t.is_ident("compile_error") || (t.is_group() && mentions_compile_error(t.stream()))) {
      return true;
    }
  }
  return false;
}

// Reads `::core::compile_error! { "…" }` invocations back as "message @ start-range / end-range"
// lines; anything else in the output is reported as such.
inline lk::Vec<std::string> compile_errors(const TokenVec& out, const SourceMap& map) {
  lk::Vec<std::string> errors;
  for (size_t i = 0; i < out.size();) {
    if (i + 8 > out.size() || !out[i + 5].is_ident("compile_error") || !out[i + 7].is_group()) {
      errors.push_back("not a compile error: " + to_string(out[i]));
      ++i;
      continue;
    }
    const TokenTree& braces = out[i + 7];
    const TokenTree& literal = braces.stream().front();
    std::string text(literal.text());
    if (text.size() >= 2) text = text.substr(1, text.size() - 2);
    errors.push_back(text + " @ " + describe(map, out[i].span()) + " / " +
                     describe(map, braces.span()));
    i += 8;
  }
  return errors;
}

}  // namespace lk::testing
