// Checks shared by the fuzz harnesses: a failed check prints what broke and aborts, so that
// libFuzzer records the input as a crash; and the properties every parse result must have.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "syntax/error.h"
#include "syntax/node.h"
#include "syntax/quote.h"
#include "syntax/token.h"
#include "syntax/vec.h"
#include "syntax/visit_mut.h"
#include "testing/shape_check.h"
#include "testing/source_map.h"
#include "testing/token_dump.h"

namespace lk::fuzz {

[[noreturn]] inline void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

#define LK_FUZZ_CHECK(cond, detail)                            \
  do {                                                         \
    if (!(cond)) ::lk::fuzz::fail(#cond, std::string(detail)); \
  } while (0)

// How deep groups nest in `tokens`, walked with an explicit stack.
inline size_t nesting(const TokenVec& tokens) {
  struct Cursor {
    const TokenVec* trees;
    size_t next;
  };
  lk::Vec<Cursor> stack{{&tokens, 0}};
  size_t deepest = 0;
  while (!stack.empty()) {
    Cursor& top = stack.back();
    if (top.next == top.trees->size()) {
      stack.pop_back();
      continue;
    }
    const TokenTree& t = (*top.trees)[top.next++];
    if (t.is_group()) {
      stack.push_back({&t.stream(), 0});
      if (stack.size() - 1 > deepest) deepest = stack.size() - 1;
    }
  }
  return deepest;
}

// The lexer never makes invisible groups, which macro_rules! fragments arrive in: here `$(…)` reads
// as one, so that the fuzzer can place them anywhere. Recursion is bounded by the lexer's limit.
inline TokenVec with_invisible_groups(const TokenVec& tokens) {
  TokenVec out;
  out.reserve(tokens.size());
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TokenTree& t = tokens[i];
    if (!t.is_group()) {
      out.push_back(t);
      continue;
    }
    TokenVec inner = with_invisible_groups(t.stream());
    const bool invisible =
        t.delimiter() == Delimiter::Parenthesis && !out.empty() && out.back().is_punct('$');
    if (invisible) out.pop_back();
    TokenTree g = TokenTree::group(invisible ? Delimiter::None : t.delimiter(), std::move(inner),
                                   t.span(), t.span_open(), t.span_close());
    out.push_back(std::move(g));
  }
  return out;
}

// An error has at least one message, each with text, and spans the map knows (or the call site).
inline void check_error(const Error& error, const SourceMap* map, const char* where) {
  LK_FUZZ_CHECK(!error.messages.empty(), where);
  for (const Message& m : error.messages) {
    LK_FUZZ_CHECK(!m.text.empty(), where);
    if (map != nullptr) {
      for (Span s : {m.start, m.end}) {
        LK_FUZZ_CHECK(map->contains(s.lo) && map->contains(s.hi),
                      std::string(where) + ": error span outside the source map: " + m.text);
      }
    }
  }
  LK_FUZZ_CHECK(!to_compile_errors(error).empty(), where);
}

// A visitor that walks everything and changes nothing.
class Walker : public VisitMut {
 public:
  size_t tokens = 0;
  void visit_token(TokenTree& token) override {
    (void)token;
    ++tokens;
  }
};

// A successful parse of all of `tokens` has the shapes its kinds document, prints them back exactly
// (spans included), hands back the very groups it was read from, and so do a deep copy and a walk
// by the default visitor.
inline void check_round_trip(Node& node, const TokenVec& tokens, const char* where) {
  if (std::optional<ShapeFault> fault = check_shapes(node)) {
    fail("a node does not have its kind's shape", std::string(where) + ": " + fault->message);
  }
  const TokenVec printed = to_tokens(node);
  if (!(printed == tokens)) {
    fail("printed tokens differ from the input",
         std::string(where) + "\n  input:   " + dump(tokens) + "\n  printed: " + dump(printed));
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].is_group()) {
      LK_FUZZ_CHECK(
          &printed[i].stream() == &tokens[i].stream(),
          std::string(where) + ": an unchanged group was rebuilt: " + to_string(tokens[i]));
    }
  }
  NodePtr copy = clone(node);
  LK_FUZZ_CHECK(to_tokens(*copy) == tokens, std::string(where) + ": clone prints differently");
  Walker walker;
  walker.visit(*copy);
  LK_FUZZ_CHECK(to_tokens(*copy) == tokens, std::string(where) + ": the default walk changed it");
  NodeCounts counts{};
  count_nodes(node, counts);
}

}  // namespace lk::fuzz
