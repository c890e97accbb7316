// The parse buffer: a cursor over one level of token trees with lookahead, cheap forks, entry into
// groups and a shared nesting budget that turns absurd nesting into an error, not a stack overflow.
#pragma once

#include <type_traits>
#include <utility>

#include "syntax/error.h"
#include "syntax/keywords.h"
#include "syntax/node.h"
#include "syntax/str.h"

namespace lk {

// How deep grammar routines may recurse (types in types, unary operators, nested blocks…): enough
// for every form as deep as rustc itself reads it (512 nested blocks or `if`s take 3 and 4 levels
// each; 8,000 parenthesised types one each), on the stack of bridge/core_stack.h. It stays below
// the lexer's and the bridge's group limit, so that nesting of groups is refused by the parser
// first, with the span where it ran out.
inline constexpr int kMaxParseDepth = 12288;
// How tall a tree the loops that read chains (`a + b + …`, `x.f()?…`, `else if`) may build:
// printing, copying, visiting and freeing nodes recurse.
inline constexpr size_t kMaxTreeHeight = 16384;

class ParseStream {
 public:
  // Reads `tokens`; "unexpected end of input" errors point at `end_span` (the closing delimiter of
  // the enclosing group, or the call site at the top). `depth` is the budget shared by every
  // stream of one parse; it must outlive the stream.
  ParseStream(const TokenVec& tokens, Span end_span, int* depth)
      : pos_(tokens.data()),
        end_(tokens.data() + tokens.size()),
        end_span_(end_span),
        depth_(depth) {}
  // The stream points into `tokens`: a temporary would be gone before the first read.
  ParseStream(TokenVec&& tokens, Span end_span, int* depth) = delete;

  bool at_end() const { return pos_ == end_; }
  size_t remaining() const { return static_cast<size_t>(end_ - pos_); }
  // The tree `n` places ahead, or nullptr past the end.
  const TokenTree* peek(size_t n = 0) const { return n < remaining() ? pos_ + n : nullptr; }

  // `op` (`punct::PathSep`, `punct::DotDotEq`…) starts `n` trees ahead: every char but the last
  // must be joint with the next.
  bool peek_punct(Punct op, size_t n = 0) const;
  // The identifier `word` (not raw): `kw::Struct`, a contextual `kw::Union`, a module's own word.
  bool peek_keyword(Keyword word, size_t n = 0) const;
  // An identifier usable as a name: raw, or not a keyword (`_` is not one).
  bool peek_ident(size_t n = 0) const;
  // `'` joint with an identifier: a lifetime or label; also a `$l:lifetime` fragment, an
  // invisible group holding one.
  bool peek_lifetime(size_t n = 0) const { return lifetime_width(n) != 0; }
  // How many trees the lifetime `n` trees ahead takes: 2 (`'` and the name), 1 (a fragment
  // group), or 0 when no lifetime stands there.
  size_t lifetime_width(size_t n = 0) const;
  bool peek_group(Delimiter delimiter, size_t n = 0) const;
  bool peek_literal(size_t n = 0) const;

  // Consumes one tree (the caller has peeked it).
  TokenTree next() { return *pos_++; }
  // Consumes one tree into `into`, out of line: in place, each is a copy, an append and the
  // copy's destructor with its unwinding path.
  void add_next(Node& into);
  void skip(size_t n = 1) { pos_ += n; }

  // A copy that can read ahead speculatively; `advance_to` moves this stream to where it got.
  ParseStream fork() const { return *this; }
  void advance_to(const ParseStream& fork) { pos_ = fork.pos_; }
  // A fork that reads ahead to decide between two readings of the same tokens. A decision that
  // nests inside another such reading takes its first choice only: trying both at every level of
  // nested fragments would double the work at each.
  ParseStream speculation() const {
    ParseStream s = *this;
    s.speculative_ = true;
    return s;
  }
  bool speculative() const { return speculative_; }
  // How many trees `fork` has read beyond this stream.
  size_t distance_to(const ParseStream& fork) const {
    return static_cast<size_t>(fork.pos_ - pos_);
  }

  // A stream over the content of the group at the cursor (the caller has peeked a group); the
  // group itself is consumed.
  ParseStream enter_group();

  // Copies of the trees from the cursor to the end.
  TokenVec remaining_tokens() const { return TokenVec(pos_, end_); }

  // The span of the next tree, or the end span at the end.
  // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): a stream not at its end has a tree.
  Span span() const { return at_end() ? end_span_ : pos_->span(); }
  Span end_span() const { return end_span_; }
  int* depth_budget() const { return depth_; }

  // Errors at the next tree: "expected X" where a token is there, and
  // "unexpected end of input, expected X" at the end. Each comes boxed, as the caller's result
  // takes it (`return input.error_expected("`{`");`): made out of line, the grammar's hundreds of
  // error returns are a call each, without an Error to destroy and its unwinding path.
  detail::PassedError error(Text message) const;
  detail::PassedError error(const char* message) const;
  detail::PassedError error_expected(Str what) const;
  // "unexpected token" at the first leftover tree, or success at the end.
  Status expect_end() const;

  // Readers that add what they consume to `into`.
  Status expect_punct(Node& into, Punct op);        // "expected `op`"
  Status expect_keyword(Node& into, Keyword word);  // "expected `word`"
  bool eat_punct(Node& into, Punct op);             // consumes `op` if there
  bool eat_keyword(Node& into, Keyword word);       // consumes `word` if there
  // An identifier usable as a name (see peek_ident): "expected identifier", or
  // "expected identifier, found keyword `kw`".
  Result<TokenTree> parse_ident();
  // Any identifier, keyword or not (`self`, `crate` and `Self` as path segments).
  Result<TokenTree> parse_any_ident();

 private:
  const TokenTree* pos_;
  const TokenTree* end_;
  Span end_span_;
  int* depth_;
  bool speculative_ = false;
};

// Counts one level of the shared nesting budget for its lifetime:
//   DepthGuard guard(input);
//   if (!guard) return guard.error();
class DepthGuard {
 public:
  explicit DepthGuard(const ParseStream& input)
      : depth_(input.depth_budget()), span_(input.span()) {
    ++*depth_;
  }
  ~DepthGuard() { --*depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

  explicit operator bool() const { return *depth_ <= kMaxParseDepth; }
  // "too deeply nested" where the guarded step began, boxed for the caller's result.
  detail::PassedError error() const;

 private:
  int* depth_;
  Span span_;
};

// Runs `parse` over all of `tokens` and requires that it consume them all:
//   Result<NodePtr> ty = parse_all(tokens, parse_type);
template <class F>
auto parse_all(const TokenVec& tokens, F&& parse) -> decltype(parse(std::declval<ParseStream&>())) {
  int depth = 0;
  ParseStream input(tokens, Span::call_site(), &depth);
  auto result = parse(input);
  if (!result) return result;
  if (Status end = input.expect_end(); !end) return std::move(end).error();
  return result;
}

// A reference to a function or callable object (a lambda, usually), for readers that take a
// callback without being templates: their bodies are then compiled once, not once for each of the
// grammar's callbacks. It refers to the callable, which must outlive the call it is passed to.
template <class Signature>
class FunctionRef;
template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  // Only from what can be called so: a reader that takes either of two kinds of callback
  // overloads on them.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                              std::is_invocable_r_v<R, F&, Args...>>>
  FunctionRef(F&& f) noexcept {  // NOLINT(google-explicit-constructor)
    using Callable = std::remove_reference_t<F>;
    if constexpr (std::is_function_v<Callable>) {
      target_.function = reinterpret_cast<void (*)()>(&f);
      call_ = [](Target t, Args... args) -> R {
        return reinterpret_cast<Callable*>(t.function)(std::forward<Args>(args)...);
      };
    } else {
      target_.object = const_cast<void*>(static_cast<const void*>(&f));
      call_ = [](Target t, Args... args) -> R {
        return (*static_cast<Callable*>(t.object))(std::forward<Args>(args)...);
      };
    }
  }
  R operator()(Args... args) const { return call_(target_, std::forward<Args>(args)...); }

 private:
  union Target {
    void* object;
    void (*function)();
  };
  Target target_;
  R (*call_)(Target, Args...);
};

// Reads the group at the cursor into a node of `kind` that is that group: `body` parses its
// content into the node, and any leftover is "unexpected token". The caller has peeked the group.
Result<NodePtr> parse_delimited(ParseStream& input, NodeKind kind,
                                FunctionRef<Status(ParseStream&, Node&)> body);

}  // namespace lk
