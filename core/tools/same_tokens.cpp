// Whether two Rust files hold the same tokens, whatever their layout: kinds, texts, delimiters and
// nesting, not spans or spacing (which a printer's whitespace decides). For comparing printed
// expansions; on a difference, says where it is in each file.
//   same_tokens [--module NAME] EXPECTED ACTUAL
//   --module NAME   compare only the body of EXPECTED's top-level `mod NAME { … }`, without its
//                   `use` items, against all of ACTUAL
// A comma right before a closing delimiter is not compared: rustc's printer of expanded code
// prints the syntax tree, not the tokens, and drops or adds such commas (`fn f(a: u8,)`).
#include <cstdio>
#include <cstring>
#include <string>

#include "syntax/token.h"
#include "testing/lexer.h"
#include "testing/source_map.h"

namespace {

using lk::TokenTree;
using lk::TokenVec;

bool read_file(const char* path, std::string& out) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

struct Lexed {
  std::string path;
  std::string text;
  lk::SourceMap map;
  TokenVec tokens;
};

bool lex_file(const char* path, Lexed& out) {
  out.path = path;
  if (!read_file(path, out.text)) {
    std::fprintf(stderr, "same_tokens: cannot read %s\n", path);
    return false;
  }
  lk::Result<TokenVec> tokens = lk::lex(out.text, out.map);
  if (!tokens) {
    std::fprintf(stderr, "%s: %s: %s\n", path,
                 lk::describe(out.map, tokens.error().messages.front().start).c_str(),
                 std::string(tokens.error().text()).c_str());
    return false;
  }
  out.tokens = std::move(tokens).value();
  return true;
}

// The body of `mod name { … }` at the top level, without its `use … ;` items.
bool module_body(const TokenVec& tokens, const std::string& name, TokenVec& out) {
  for (size_t i = 0; i + 2 < tokens.size(); ++i) {
    if (!tokens[i].is_ident("mod") || !tokens[i + 1].is_ident(name) || !tokens[i + 2].is_group()) {
      continue;
    }
    const TokenVec& body = tokens[i + 2].stream();
    for (size_t j = 0; j < body.size(); ++j) {
      if (body[j].is_ident("use")) {
        while (j < body.size() && !(body[j].is_punct() && body[j].punct_char() == ';')) ++j;
        continue;
      }
      out.push_back(body[j]);
    }
    return true;
  }
  return false;
}

std::string where(const Lexed& file, lk::Span span) {
  return file.path + ":" + lk::describe(file.map, span);
}

bool same_leaf(const TokenTree& a, const TokenTree& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case lk::TokenKind::Ident:
      return a.is_raw() == b.is_raw() && a.text() == b.text();
    case lk::TokenKind::Literal:
      return a.text() == b.text();
    case lk::TokenKind::Punct:
      return a.punct_char() == b.punct_char();
    case lk::TokenKind::Group:
      return a.delimiter() == b.delimiter();
  }
  return false;
}

bool is_comma(const TokenTree& t) { return t.is_punct() && t.punct_char() == ','; }

// Without a trailing comma, at every level.
TokenVec without_trailing_comma(const TokenVec& tokens) {
  TokenVec out;
  for (const TokenTree& t : tokens) {
    out.push_back(t.is_group() ? TokenTree::group(t.delimiter(), without_trailing_comma(t.stream()),
                                                  t.span(), t.span_open(), t.span_close())
                               : t);
  }
  if (!out.empty() && is_comma(out.back())) out.pop_back();
  return out;
}

// Reports the first difference; true when there is none.
bool compare(const Lexed& fa, const TokenVec& a, const Lexed& fb, const TokenVec& b, lk::Span end_a,
             lk::Span end_b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (!same_leaf(a[i], b[i])) {
      std::printf("%s: `%s`\n%s: `%s`\n", where(fa, a[i].span()).c_str(),
                  std::string(lk::to_string(a[i])).substr(0, 80).c_str(),
                  where(fb, b[i].span()).c_str(),
                  std::string(lk::to_string(b[i])).substr(0, 80).c_str());
      return false;
    }
    if (a[i].is_group() &&
        !compare(fa, a[i].stream(), fb, b[i].stream(), a[i].span_close(), b[i].span_close())) {
      return false;
    }
  }
  if (a.size() == b.size()) return true;
  if (a.size() > n) {
    std::printf("%s: `%s` and more, where %s ends\n", where(fa, a[n].span()).c_str(),
                std::string(lk::to_string(a[n])).substr(0, 80).c_str(), where(fb, end_b).c_str());
  } else {
    std::printf("%s: `%s` and more, where %s ends\n", where(fb, b[n].span()).c_str(),
                std::string(lk::to_string(b[n])).substr(0, 80).c_str(), where(fa, end_a).c_str());
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string module;
  int at = 1;
  if (at + 1 < argc && std::strcmp(argv[at], "--module") == 0) {
    module = argv[at + 1];
    at += 2;
  }
  if (argc - at != 2) {
    std::fprintf(stderr, "usage: same_tokens [--module NAME] EXPECTED ACTUAL\n");
    return 2;
  }
  Lexed expected;
  Lexed actual;
  if (!lex_file(argv[at], expected) || !lex_file(argv[at + 1], actual)) return 2;
  TokenVec wanted = expected.tokens;
  if (!module.empty()) {
    wanted.clear();
    if (!module_body(expected.tokens, module, wanted)) {
      std::fprintf(stderr, "%s: no `mod %s { … }`\n", argv[at], module.c_str());
      return 2;
    }
  }
  return compare(expected, without_trailing_comma(wanted), actual,
                 without_trailing_comma(actual.tokens), lk::Span{}, lk::Span{})
             ? 0
             : 1;
}
