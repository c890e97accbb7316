// Comparing rewritten code with the code it should equal, written as Rust text: spans aside, and
// the spacing of inserted punctuation aside where it carries no meaning.
#pragma once

#include <gtest/gtest.h>

#include "syntax/quote.h"
#include "testing/token_dump.h"

namespace lk::testing {

// `tokens` with each punct that `left_out(stream, index)` picks made alone, in every group: the
// spacing a comparison leaves out, where it depends on where a generated piece ends rather than
// on what the code means.
template <class Pick>
TokenVec with_spacing_left_out(const TokenVec& tokens, const Pick& left_out) {
  TokenVec out;
  out.reserve(tokens.size());
  for (size_t i = 0; i < tokens.size(); ++i) {
    TokenTree t = tokens[i];
    if (t.is_group()) {
      t = TokenTree::group(t.delimiter(), with_spacing_left_out(t.stream(), left_out), t.span());
    } else if (t.is_punct() && left_out(tokens, i)) {
      t.set_spacing(Spacing::Alone);
    }
    out.push_back(std::move(t));
  }
  return out;
}

// `tokens` with every punct alone except the first `:` of `::` and a lifetime's `'`, the joints
// that carry meaning in rewritten code: an inserted `>` stays alone where written text would have
// it joint with what follows (`<Foo<T>>::N`), which rustc reads the same.
inline TokenVec plain_spacing(const TokenVec& tokens) {
  return with_spacing_left_out(tokens, [](const TokenVec& stream, size_t i) {
    const bool path_separator =
        stream[i].is_punct(':') && i + 1 < stream.size() && stream[i + 1].is_punct(':');
    return !path_separator && !stream[i].is_punct('\'');
  });
}

// The rewrite gave the tokens of `expected` (see plain_spacing).
inline ::testing::AssertionResult rewrites_to(const TokenVec& got, const TokenVec& expected) {
  if (same_tokens(plain_spacing(got), plain_spacing(expected))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "\n got:  " << to_string(got) << "\n want: " << to_string(expected)
         << "\n got tokens:  " << dump(got) << "\n want tokens: " << dump(expected);
}

}  // namespace lk::testing
