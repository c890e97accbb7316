// Token templates: generated code written as Rust text with «name» slots filled by token pieces,
// syntax nodes or lists of pieces,
//   quote(span, "impl «generics» Unpin for «ty» {}", {{"generics", generics}, {"ty", ty_node}})
//   quote(span, "struct S { «fields,*» }", {{"fields", field_pieces}})
//   quote(span, "match x { «arms,*,» }", {{"arms", arm_pieces}})
#pragma once

#include <cstddef>
#include <initializer_list>

#include "syntax/str.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace lk {

struct Node;

// One slot's filling: a token sequence, a single tree, a node (printed with its own tokens; a null
// node fills nothing) or a list of pieces for a repetition slot. Sequences, trees and lists are
// the caller's (temporaries included: they live through the `quote` call the argument is written
// in); a node is printed into the argument itself. A sequence or list given as an rvalue (a
// temporary, or `std::move(x)`) and a printed node are the template's to take: the last slot that
// names them moves their tokens instead of copying them.
class QuoteArg {
 public:
  QuoteArg(Str name, const TokenVec& tokens)
      : name_(name), first_(tokens.data()), count_(tokens.size()) {}
  QuoteArg(Str name, TokenVec&& tokens)
      : name_(name), first_(tokens.data()), count_(tokens.size()), movable_(&tokens) {}
  QuoteArg(Str name, const TokenTree& token) : name_(name), first_(&token), count_(1) {}
  QuoteArg(Str name, const Node& node);
  QuoteArg(Str name, const Node* node);
  // For `«name,*»` (pieces separated by `,`) and `«name*»` (pieces one after another).
  QuoteArg(Str name, const Vec<TokenVec>& pieces) : name_(name), pieces_(&pieces) {}
  QuoteArg(Str name, Vec<TokenVec>&& pieces)
      : name_(name), pieces_(&pieces), movable_pieces_(&pieces) {}
  QuoteArg(const QuoteArg&) = delete;
  QuoteArg& operator=(const QuoteArg&) = delete;

  Str name() const { return name_; }
  const TokenTree* begin() const { return first_; }
  const TokenTree* end() const { return first_ + count_; }
  size_t size() const { return count_; }
  // The pieces of a list argument, or nullptr for a sequence.
  const Vec<TokenVec>* pieces() const { return pieces_; }
  // The sequence or list the template may move from, or nullptr.
  TokenVec* movable() const { return movable_; }
  Vec<TokenVec>* movable_pieces() const { return movable_pieces_; }

 private:
  Str name_;
  const TokenTree* first_ = nullptr;
  size_t count_ = 0;
  TokenVec owned_;
  const Vec<TokenVec>* pieces_ = nullptr;
  TokenVec* movable_ = nullptr;
  Vec<TokenVec>* movable_pieces_ = nullptr;
};

// The tokens of `text`, every fixed token (and both delimiters of every group) at `span`, with
// each «name» replaced by that argument's tokens as they are (own spans, host markers, spacing);
// slots may repeat and may sit inside groups. A punct written right before a slot joins the slot
// as it would join the same text: `'«name»` makes a lifetime, `&«x»` stays alone unless «x»
// begins with a punct.
// `«name,*»` repeats a list argument's pieces with a `,` (at `span`) between them, `«name,*,»`
// with a `,` after each (as a list that ends in a trailing comma, and nothing for no pieces), and
// `«name*»` with nothing between; a list fills only such a slot and a repetition slot takes only a
// list.
// A template that does not lex, a slot without an argument, an argument without a slot and a
// list in the wrong kind of slot are faults of the generator, never of the user's input: they are
// internal errors (`internal_error`), which the entry point reports as the macro's failure.
TokenVec quote(Span span, Str text, std::initializer_list<QuoteArg> args = {});

// The texts of the templates lexed so far in this process, for the test that holds the template
// reader to the full lexer over every template the generators use.
Vec<Str> lexed_templates();

}  // namespace lk
