// Error construction and the compile-error form in which errors leave the macro.
#include "syntax/error.h"

namespace lk {

// Defaulted out of line, so code that copies, moves or destroys an Error makes a call here instead
// of expanding the work on its message vector.
Error::Error(Error&& other) noexcept = default;
Error::Error(const Error& other) = default;
Error& Error::operator=(Error&& other) noexcept = default;
Error& Error::operator=(const Error& other) = default;
Error::~Error() = default;

namespace detail {
// The box comes from plain `new`, not from `block_alloc`, so it must be released through
// `free_error`.
Error* box_error(Error&& error) { return new Error(std::move(error)); }
Error* box_error(const Error& error) { return new Error(error); }
void free_error(Error* error) { delete error; }
}  // namespace detail

Error Error::at(Span span, Text text) { return between(span, span, std::move(text)); }
Error Error::at(Span span, const char* text) { return between(span, span, Text(text)); }
Error Error::between(Span start, Span end, const char* text) {
  return between(start, end, Text(text));
}
Error Error::spanned_to(const TokenVec& tokens, const char* text) {
  return spanned_to(tokens, Text(text));
}
Error Error::spanned_to(const TokenTree& token, const char* text) {
  return spanned_to(token, Text(text));
}

// The other constructors end here. It pushes one message, which keeps `text()` valid since that
// reads the front one, and leaves the kind at its default, Syntax.
Error Error::between(Span start, Span end, Text text) {
  Error e;
  e.messages.push_back(Message{std::move(text), start, end});
  return e;
}

Error Error::spanned_to(const TokenVec& tokens, Text text) {
  // Tested first because `front()` and `back()` below need at least one token.
  if (tokens.empty()) return at(Span::call_site(), std::move(text));
  return between(tokens.front().span(), tokens.back().span(), std::move(text));
}

Error Error::spanned_to(const TokenTree& token, Text text) {
  return at(token.span(), std::move(text));
}

Error Error::too_deep(Span span) {
  Error e = at(span, Text(kTooDeep));
  // Set after `at`, which yields a Syntax error; callers tell the two apart by kind, not by text.
  e.kind = ErrorKind::TooDeep;
  return e;
}

void internal_error(Text message) { throw InternalError{std::move(message)}; }
void internal_error(const char* message) { internal_error(Text(message)); }

void bad_result_access(bool wanted_value) {
  internal_error(wanted_value ? "the value of a failed result was read"
                              : "the error of a successful result was read");
}

Text string_literal_text(Str text) {
  static constexpr char kHex[] = "0123456789abcdef";
  Text out = "\"";
  for (const char c : text) {
    // Plain `char` may be signed: without the cast a UTF-8 byte such as 0xC3 could be negative,
    // pass the `< 0x20` test and index `kHex` out of range. As unsigned it is copied unchanged.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        // Rust has no octal escapes, so a digit that follows stays a separate character.
        out += "\\0";
        break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += "\\u{";
          if (u >= 0x10) out += kHex[u >> 4];
          out += kHex[u & 0xf];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

TokenVec to_compile_errors(const Error& error) {
  TokenVec out;
  for (const Message& m : error.messages) {
    const Span s = m.start;
    // Joint ties this colon to the next, so the pair reads as one `::`.
    out.push_back(TokenTree::punct(':', Spacing::Joint, s));
    out.push_back(TokenTree::punct(':', Spacing::Alone, s));
    out.push_back(TokenTree::ident("core", s));
    out.push_back(TokenTree::punct(':', Spacing::Joint, s));
    out.push_back(TokenTree::punct(':', Spacing::Alone, s));
    out.push_back(TokenTree::ident("compile_error", s));
    out.push_back(TokenTree::punct('!', Spacing::Alone, s));
    // A macro call in braces needs no semicolon after it, so the calls for several messages can
    // follow one another as items.
    out.push_back(TokenTree::group(
        Delimiter::Brace, TokenVec{TokenTree::literal(string_literal_text(m.text), m.end)}, m.end));
  }
  return out;
}

}  // namespace lk
