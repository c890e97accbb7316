// Helpers for tests of the syntax layer: Rust source in, then the node tree as an s-expression,
// the round trip of its tokens, or the error as "message @ line:col".
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "syntax/node.h"
#include "syntax/parser.h"
#include "syntax/vec.h"
#include "testing/lexer.h"
#include "testing/shape_check.h"
#include "testing/source_map.h"

namespace lk::syntax_testing {

// A lexed source with the map that places its spans; `tokens` is empty when it does not lex.
struct Source {
  SourceMap map;
  TokenVec tokens;
  std::string lex_error;  // "message @ line:col" when it does not lex
};

// "line:col" of a span's start as the map counts (lines from 1, columns from 0); "?" without one.
inline std::string line_col(const SourceMap& map, Span span) {
  if (span.lo == 0 || !map.contains(span.lo)) return "?";
  const SpanInfo& info = map.at(span.lo);
  return std::to_string(info.line) + ":" + std::to_string(info.column);
}

// "message @ line:col" of an error's first message.
inline std::string describe_error(const SourceMap& map, const Error& error) {
  return error.text() + " @ " + line_col(map, error.messages.front().start);
}

inline Source lex_source(std::string_view text) {
  Source source;
  Result<TokenVec> tokens = lex(text, source.map);
  if (tokens) {
    source.tokens = std::move(tokens).value();
  } else {
    source.lex_error = describe_error(source.map, tokens.error());
  }
  return source;
}

// A token as written: a punct's character, a name with its `r#` if raw; a group as "group".
inline std::string token_text(const TokenTree& t) {
  if (t.is_group()) return "group";
  if (t.is_punct()) return std::string(1, t.punct_char());
  return (t.is_ident() && t.is_raw() ? "r#" : "") + std::string(t.text());
}

inline void append_spans(const TokenVec& tokens, const SourceMap& map, lk::Vec<std::string>& out) {
  for (const TokenTree& t : tokens) {
    out.push_back(token_text(t) + "@" + line_col(map, t.span()));
    if (t.is_group()) append_spans(t.stream(), map, out);
  }
}

// Every token with the start of its span, a group before its content: "PinnedDrop@1:20",
// "group@1:7", ":@?" (the call site).
inline lk::Vec<std::string> spans_of(const TokenVec& tokens, const SourceMap& map) {
  lk::Vec<std::string> out;
  append_spans(tokens, map, out);
  return out;
}

// The node tree with its tokens: `(PatIdent ref (Name x))`. A punct joint with the punct after it
// in the same node is written next to it (`..=`); the content of a raw-token node is shown as
// `{…}` with its delimiter.
inline void append_sexpr(const Node& node, bool with_tokens, std::string& out) {
  out += '(';
  out += kind_name(node.kind);
  bool glue = false;
  for (const Child& child : node.children) {
    if (child.node()) {
      out += ' ';
      append_sexpr(*child.node(), with_tokens, out);
      glue = false;
      continue;
    }
    if (!with_tokens) continue;
    const TokenTree& t = child.token();
    if (!glue) out += ' ';
    glue = false;
    if (t.is_group()) {
      out += to_string(t);
    } else if (t.is_punct()) {
      out += t.punct_char();
      glue = t.spacing() == Spacing::Joint;
    } else if (t.is_ident() && t.is_raw()) {
      out += "r#" + std::string(t.text());
    } else {
      out += t.text();
    }
  }
  out += ')';
}

inline std::string sexpr(const Node& node) {
  std::string out;
  append_sexpr(node, true, out);
  return out;
}

// Kinds only: `(PatTuple (PatElems (PatIdent (Name))))`.
inline std::string kind_tree(const Node& node) {
  std::string out;
  append_sexpr(node, false, out);
  return out;
}

// What reading a whole source with one grammar routine gave: the tree's s-expression, or
// "message @ line:col"; and whether printing the tree gave back the lexed tokens exactly.
struct Parsed {
  std::string result;
  bool round_trip = false;
  bool ok = false;
};

// What reading tokens already lexed (a Source that does not lex reads as its error) gave.
template <class F>
Parsed parse_lexed(const Source& source, F&& parse) {
  Parsed parsed;
  if (!source.lex_error.empty()) {
    parsed.result = "does not lex: " + source.lex_error;
    return parsed;
  }
  Result<NodePtr> node = parse_all(source.tokens, parse);
  if (!node) {
    parsed.result = describe_error(source.map, node.error());
    return parsed;
  }
  parsed.ok = true;
  parsed.result = sexpr(**node);
  // Every tree a test reads must have the shapes its kinds document.
  if (std::optional<ShapeFault> fault = check_shapes(**node)) {
    ADD_FAILURE() << "shape check: " << fault->message << "\n  in " << parsed.result;
  }
  parsed.round_trip = to_tokens(**node) == source.tokens;
  return parsed;
}

// As parse_lexed, over `text` lexed.
template <class F>
Parsed parse_source(std::string_view text, F&& parse) {
  return parse_lexed(lex_source(text), parse);
}

// The error of reading `text` with `parse`, as "message @ line:col"; "parsed: …" if it parsed.
template <class F>
std::string parse_error(std::string_view text, F&& parse) {
  Parsed parsed = parse_source(text, parse);
  return parsed.ok ? "parsed: " + parsed.result : parsed.result;
}

// `unit` `count` times.
inline std::string repeat(std::string_view unit, size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// `tokens` with every `$N` replaced by an invisible group holding `fragments[N]`.
inline TokenVec substitute_fragments(const TokenVec& tokens, const lk::Vec<TokenVec>& fragments) {
  TokenVec out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TokenTree& t = tokens[i];
    if (t.is_punct('$') && i + 1 < tokens.size() && tokens[i + 1].is_literal()) {
      const size_t n = std::stoul(std::string(tokens[i + 1].text()));
      if (n >= fragments.size()) throw std::out_of_range("no fragment $" + std::to_string(n));
      out.push_back(TokenTree::group(Delimiter::None, fragments[n], t.span()));
      ++i;
    } else if (t.is_group()) {
      out.push_back(TokenTree::group(t.delimiter(), substitute_fragments(t.stream(), fragments),
                                     t.span(), t.span_open(), t.span_close()));
    } else {
      out.push_back(t);
    }
  }
  return out;
}

// `text` lexed with each `$N` turned into an invisible group holding `fragments[N]` (lexed into
// the same map), as `macro_rules!` hands `$t:ty`, `$vis:vis`, `$i:item`… to a procedural macro.
inline Source lex_with_fragments(std::string_view text, const lk::Vec<std::string>& fragments) {
  Source source = lex_source(text);
  lk::Vec<TokenVec> lexed;
  for (const std::string& fragment : fragments) {
    Result<TokenVec> tokens = lex(fragment, source.map);
    if (!tokens) {
      source.lex_error = describe_error(source.map, tokens.error());
      return source;
    }
    lexed.push_back(std::move(tokens).value());
  }
  source.tokens = substitute_fragments(source.tokens, lexed);
  return source;
}

// `text` read whole with `parse` and shown by `show`, or "message @ line:col" where it does not
// lex or parse; a tree that does not print back to the lexed tokens fails the test.
template <class F, class Show>
std::string parse_and_show(std::string_view text, F&& parse, Show&& show) {
  Source lexed = lex_source(text);
  if (!lexed.lex_error.empty()) return "does not lex: " + lexed.lex_error;
  Result<NodePtr> node = parse_all(lexed.tokens, parse);
  if (!node) return describe_error(lexed.map, node.error());
  EXPECT_EQ(to_tokens(**node), lexed.tokens) << "does not print back: " << text;
  return show(**node);
}

// An invisible group holding the tokens of `content`, as `macro_rules!` hands over a fragment.
inline TokenTree invisible_group(std::string_view content) {
  return TokenTree::group(Delimiter::None, lex_source(content).tokens, Span::call_site());
}

// The s-expression of what `parse` reads from all of `tokens`, or the error's message; a tree
// that does not print back to `tokens` fails the test.
template <class F>
std::string read_tokens(const TokenVec& tokens, F&& parse) {
  Result<NodePtr> node = parse_all(tokens, parse);
  if (!node) return node.error().text();
  EXPECT_EQ(to_tokens(**node), tokens);
  return sexpr(**node);
}

// ---- tables of cases ------------------------------------------------------------------------

// A row: a source and the text it should give (its tree, its error, its tokens…).
struct Case {
  const char* source;
  const char* expected;
};

// `text_of(source)` is each row's text; a failure names the row's source.
template <class Cases, class F>
void expect_texts(const Cases& cases, F&& text_of) {
  for (const Case& c : cases) EXPECT_EQ(text_of(c.source), c.expected) << c.source;
}

// Each source, read whole with `parse`, has the row's tree (as `sexpr` writes it) and prints back.
template <class F>
void expect_shapes(const lk::Vec<Case>& cases, F&& parse) {
  for (const Case& c : cases) {
    Parsed parsed = parse_source(c.source, parse);
    EXPECT_EQ(parsed.result, c.expected) << c.source;
    EXPECT_TRUE(parsed.round_trip) << "does not print back: " << c.source;
  }
}

// Each source, read with `parse`, fails with the row's "message @ line:col".
template <class Cases, class F>
void expect_errors(const Cases& cases, F&& parse) {
  expect_texts(cases, [&parse](const char* source) { return parse_error(source, parse); });
}

// A row of sources with `$N` fragments (see lex_with_fragments) and the tree they read as.
struct FragmentCase {
  const char* source;
  lk::Vec<std::string> fragments;
  const char* tree;
};

// Each source with its fragments, read whole with `parse`, has the row's tree and prints back.
template <class Cases, class F>
void expect_fragment_shapes(const Cases& cases, F&& parse) {
  for (const FragmentCase& c : cases) {
    Parsed parsed = parse_lexed(lex_with_fragments(c.source, c.fragments), parse);
    EXPECT_EQ(parsed.result, c.tree) << c.source;
    EXPECT_TRUE(parsed.round_trip) << c.source;
  }
}

// ---- absurd nesting -------------------------------------------------------------------------

// Reading `source` with `parse` ends in "too deeply nested", an error of kind TooDeep.
template <class F>
void expect_too_deep(const std::string& source, F&& parse) {
  Source lexed = lex_source(source);
  ASSERT_EQ(lexed.lex_error, "") << source.substr(0, 20);
  Result<NodePtr> node = parse_all(lexed.tokens, parse);
  ASSERT_FALSE(node.ok()) << source.substr(0, 20);
  EXPECT_EQ(node.error().text(), "too deeply nested") << source.substr(0, 20);
  EXPECT_TRUE(node.error().is(ErrorKind::TooDeep)) << source.substr(0, 20);
}

// As expect_too_deep, where the lexer may refuse the nesting before the parser gets to it.
template <class F>
void expect_too_deep_to_lex_or_parse(const std::string& source, F&& parse) {
  SourceMap map;
  Result<TokenVec> tokens = lex(source, map);
  if (!tokens) {
    EXPECT_EQ(tokens.error().text(), "too deeply nested") << source.substr(0, 20);
    EXPECT_TRUE(tokens.error().is(ErrorKind::TooDeep)) << source.substr(0, 20);
    return;
  }
  expect_too_deep(source, parse);
}

// Nesting built by hand, past the lexer: `levels` invisible groups around the identifier
// `innermost`, read with `parse`, end in "too deeply nested".
template <class F>
void expect_nested_invisible_groups_too_deep(std::string_view innermost, size_t levels, F&& parse) {
  TokenTree nest = TokenTree::ident(innermost, Span::call_site());
  for (size_t i = 0; i < levels; ++i) {
    nest = TokenTree::group(Delimiter::None, TokenVec{nest}, Span::call_site());
  }
  Result<NodePtr> grouped = parse_all(TokenVec{nest}, parse);
  ASSERT_FALSE(grouped.ok());
  EXPECT_EQ(grouped.error().text(), "too deeply nested");
  EXPECT_TRUE(grouped.error().is(ErrorKind::TooDeep));
}

// Every span in `tokens`, delimiters included.
inline void collect_spans(const TokenVec& tokens, lk::Vec<Span>& out) {
  for (const TokenTree& t : tokens) {
    out.push_back(t.span());
    if (!t.is_group()) continue;
    out.push_back(t.span_open());
    out.push_back(t.span_close());
    collect_spans(t.stream(), out);
  }
}

// The text of a file of the repository (`core/tests/fixtures/…`), empty when it cannot be read.
inline std::string read_repo_file(const std::string& relative) {
  const std::string path = std::string(LATCHKIT_REPO_DIR) + "/" + relative;
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

}  // namespace lk::syntax_testing
