// Token templates: generated code written as Rust text with «name» slots filled by token pieces,
//   quote(span, "impl «generics» Unpin for «ty» {}", {{"generics", generics}, {"ty", ty}})
// and the span-blind comparison and dump that golden tests of generated code use.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "syntax/token.h"

namespace lk {

// One slot's filling: a token sequence or a single tree. It refers to the caller's tokens, which
// live through the `quote` call it is written in.
class QuoteArg {
 public:
  QuoteArg(std::string_view name, const TokenVec& tokens)
      : name_(name), first_(tokens.data()), count_(tokens.size()) {}
  QuoteArg(std::string_view name, const TokenTree& token)
      : name_(name), first_(&token), count_(1) {}

  std::string_view name() const { return name_; }
  const TokenTree* begin() const { return first_; }
  const TokenTree* end() const { return first_ + count_; }
  size_t size() const { return count_; }

 private:
  std::string_view name_;
  const TokenTree* first_;
  size_t count_;
};

// The tokens of `text`, every fixed token (and both delimiters of every group) at `span`, with
// each «name» replaced by that argument's tokens as they are (own spans, host markers, spacing);
// slots may repeat and may sit inside groups. A punct written right before a slot joins the slot
// as it would join the same text: `'«name»` makes a lifetime, `&«x»` stays alone unless «x»
// begins with a punct.
// A template that does not lex, a slot without an argument and an argument without a slot are
// faults of the generator, not of the user's input: they come back as a
// `::core::compile_error! { "internal error: …" }` invocation at `span`.
TokenVec quote(Span span, std::string_view text, std::initializer_list<QuoteArg> args = {});

// An identifier at `span`; `r#name` makes a raw one.
TokenTree ident_at(std::string_view text, Span span);

// Same kinds, texts, raw flags, punct characters and spacing, delimiters, all the way down; spans
// and host markers are not compared. For golden tests.
bool same_tokens(const TokenVec& a, const TokenVec& b);
bool same_tokens(const TokenTree& a, const TokenTree& b);

// Every token with what `to_string` leaves out (kind, spacing, raw flag), e.g.
// `ident:r#type punct:'J ident:a group:(literal:1)`, for test failure messages.
std::string dump(const TokenVec& tokens);

}  // namespace lk
