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
// in); a node is printed when the template is filled. A sequence or list given as an rvalue (a
// temporary, or `std::move(x)`) and a printed node are the template's to take: the last slot that
// names them moves their tokens instead of copying them.
//
// A name is a string literal (`ArgName`): a template remembers which slot took which argument by
// the addresses of the names its first filling gave, and takes a later filling whose names stand
// at the same addresses as named the same.
//
// An argument is built from its name and one pointer, and owns nothing: a call site's list of
// arguments is then a few stores each and needs no clean-up (a destructor per argument, its
// unwinding path and the stores of a larger argument were a fifth of a generator's object code).
// An argument's name, which must be a string literal: its address is its own for the life of the
// process, so a template's binding can know a call site's names by where they stand. Nothing
// else converts to it, so a name built at run time, whose address a later one could reuse with
// other text, does not compile.
class ArgName {
 public:
  template <size_t N>
  constexpr ArgName(const char (&literal)[N])  // NOLINT(google-explicit-constructor)
      : text_(literal, N - 1) {}
  constexpr Str text() const { return text_; }

 private:
  Str text_;
};

class QuoteArg {
 public:
  QuoteArg(ArgName name, const TokenVec& tokens)
      : name_(name.text()), target_(&tokens), kind_(Kind::Tokens) {}
  QuoteArg(ArgName name, TokenVec&& tokens)
      : name_(name.text()), target_(&tokens), kind_(Kind::MovableTokens) {}
  QuoteArg(ArgName name, const TokenTree& token)
      : name_(name.text()), target_(&token), kind_(Kind::Tree) {}
  QuoteArg(ArgName name, const Node& node)
      : name_(name.text()), target_(&node), kind_(Kind::Node) {}
  QuoteArg(ArgName name, const Node* node) : name_(name.text()), target_(node), kind_(Kind::Node) {}
  // For `«name,*»` (pieces separated by `,`) and `«name*»` (pieces one after another).
  QuoteArg(ArgName name, const Vec<TokenVec>& pieces)
      : name_(name.text()), target_(&pieces), kind_(Kind::Pieces) {}
  QuoteArg(ArgName name, Vec<TokenVec>&& pieces)
      : name_(name.text()), target_(&pieces), kind_(Kind::MovablePieces) {}
  QuoteArg(const QuoteArg&) = delete;
  QuoteArg& operator=(const QuoteArg&) = delete;

  Str name() const { return name_; }
  // The tokens of a sequence, a tree or a printed node, once `quote` has resolved the argument.
  const TokenTree* begin() const { return first_; }
  const TokenTree* end() const { return first_ + count_; }
  size_t size() const { return count_; }
  // The pieces of a list argument, or nullptr for a sequence.
  const Vec<TokenVec>* pieces() const {
    return kind_ == Kind::Pieces || kind_ == Kind::MovablePieces
               ? static_cast<const Vec<TokenVec>*>(target_)
               : nullptr;
  }
  // The sequence or list the template may move from, or nullptr. Only an rvalue the caller
  // handed over, or the tokens `quote` printed, is: never a const object.
  TokenVec* movable() const {
    return kind_ == Kind::MovableTokens
               ? const_cast<TokenVec*>(static_cast<const TokenVec*>(target_))
               : nullptr;
  }
  Vec<TokenVec>* movable_pieces() const {
    return kind_ == Kind::MovablePieces
               ? const_cast<Vec<TokenVec>*>(static_cast<const Vec<TokenVec>*>(target_))
               : nullptr;
  }

  // For `quote`, which holds the list as const. A node argument (its node may be null) is
  // printed into `printed`, which the argument then stands for, the template's to take.
  bool is_node() const { return kind_ == Kind::Node; }
  const Node* node() const { return static_cast<const Node*>(target_); }
  void bind_printed(TokenVec& printed) const {
    target_ = &printed;
    kind_ = Kind::MovableTokens;
    resolve();
  }
  // Reads where the tokens of a sequence or tree are.
  void resolve() const {
    if (kind_ == Kind::Tree) {
      first_ = static_cast<const TokenTree*>(target_);
      count_ = 1;
    } else if (kind_ == Kind::Tokens || kind_ == Kind::MovableTokens) {
      const TokenVec& tokens = *static_cast<const TokenVec*>(target_);
      first_ = tokens.data();
      count_ = tokens.size();
    } else {
      first_ = nullptr;
      count_ = 0;
    }
  }

 private:
  enum class Kind : uint8_t { Tokens, MovableTokens, Tree, Node, Pieces, MovablePieces };

  Str name_;
  mutable const void* target_;
  mutable Kind kind_;
  // Set by `resolve`: left unset here, so that building an argument is what it names alone.
  mutable const TokenTree* first_;
  mutable size_t count_;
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
