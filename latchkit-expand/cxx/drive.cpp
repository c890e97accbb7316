/*
 * Expands one invocation and recovers its failures from the tokens that come out. `drive` branches
 * on the kind: the pinned-drop macro is one step, while the other runs the attribute and then
 * feeds its output, filtered by `derive_input`, to the derive. After each step `compile_errors`
 * scans the top-level trees for error invocations and decodes their messages, and an error in the
 * first step ends the run before the second.
 */
#include "drive.h"

#include <utility>

#include "latchkit/mod.h"
#include "pinned_drop/mod.h"
#include "punct.h"

namespace lkx {
namespace {

using lk::TokenTree;
using lk::TokenVec;

// The value of a string literal as the core writes one (string_literal_text).
bool unescape(lk::Str literal, std::string& out) {
  // The size test keeps a lone `"` from passing as both the opening and the closing quote.
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return false;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // Moves onto the escaped character and fails if that is the closing quote, as in `"a\"`. Later
    // cases can therefore read one more character within bounds.
    if (++i + 1 >= literal.size()) return false;
    switch (literal[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case '\'':
        out += '\'';
        break;
      case 'u': {
        unsigned value = 0;
        if (literal[++i] != '{') return false;
        while (++i + 1 < literal.size() && literal[i] != '}') {
          const char h = literal[i];
          const int digit = h >= '0' && h <= '9'   ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                   : -1;
          if (digit < 0) return false;
          value = value * 16 + static_cast<unsigned>(digit);
        }
        // Only control characters are written this way.
        if (value > 0x7f) return false;
        out += static_cast<char>(value);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// `::core::compile_error! { "message" }` at `tokens[i]`: eight trees.
bool compile_error_at(const TokenVec& tokens, size_t i, MacroError& error) {
  // Guards the fixed indexing `t[0]` to `t[7]` below.
  if (i + 8 > tokens.size()) return false;
  const TokenTree* t = &tokens[i];
  if (!is_punct(t[0], ':') || !is_punct(t[1], ':') || !t[2].is_ident("core") ||
      !is_punct(t[3], ':') || !is_punct(t[4], ':') || !t[5].is_ident("compile_error") ||
      !is_punct(t[6], '!') || !t[7].is_group() || t[7].delimiter() != lk::Delimiter::Brace) {
    return false;
  }
  const TokenVec& inside = t[7].stream();
  if (inside.size() != 1 || !inside[0].is_literal()) return false;
  // Decoded into a local because `unescape` may append part of the text before it fails; `error`
  // is written only on a full match.
  std::string message;
  if (!unescape(inside[0].text(), message)) return false;
  error = MacroError{std::move(message), t[0].span(), t[7].span()};
  return true;
}

// The errors among the top-level trees of a macro's output.
std::vector<MacroError> compile_errors(const TokenVec& tokens) {
  std::vector<MacroError> errors;
  for (size_t i = 0; i < tokens.size(); ++i) {
    MacroError error;
    if (compile_error_at(tokens, i, error)) {
      errors.push_back(std::move(error));
      // With the loop's own increment this passes all eight trees: a match at 3 resumes at 11.
      i += 7;
    }
  }
  return errors;
}

bool is_attribute_at(const TokenVec& tokens, size_t i) {
  return i + 1 < tokens.size() && is_punct(tokens[i], '#') && tokens[i + 1].is_group() &&
         tokens[i + 1].delimiter() == lk::Delimiter::Bracket;
}

bool is_derive(const TokenTree& brackets) {
  const TokenVec& inside = brackets.stream();
  return inside.size() == 2 && inside[0].is_ident("derive") && inside[1].is_group();
}

// `#[derive(::latchkit::__private::__LatchkitInternalDerive)]`
bool is_inserted_derive(const TokenTree& brackets) {
  if (!is_derive(brackets)) return false;
  const TokenVec& list = brackets.stream()[1].stream();
  return !list.empty() && list.back().is_ident("__LatchkitInternalDerive");
}

}  // namespace

TokenVec derive_input(const TokenVec& reemitted) {
  // The size stands for "not found"; every index then passes the `i <= inserted` test below.
  size_t inserted = reemitted.size();
  for (size_t i = 0; is_attribute_at(reemitted, i); i += 2) {
    if (is_inserted_derive(reemitted[i + 1])) {
      inserted = i;
      break;
    }
  }
  TokenVec input;
  for (size_t i = 0; i < reemitted.size(); ++i) {
    // For `#[derive(A)] #[repr(C)] #[derive(…inserted…)] #[derive(B)] struct …`, `inserted` is 4:
    // trees 0, 1, 4 and 5 are dropped, while `repr` and the later derive stay.
    if (i <= inserted && is_attribute_at(reemitted, i) && is_derive(reemitted[i + 1])) {
      // Skips the bracket group; the loop's increment then moves past it.
      ++i;
      continue;
    }
    input.push_back(reemitted[i]);
  }
  return input;
}

Expansion drive(const Invocation& invocation) {
  Expansion expansion;
  if (invocation.kind == MacroKind::PinnedDrop) {
    expansion.item = lk::pinned_drop(invocation.args, invocation.input);
    expansion.errors = compile_errors(expansion.item);
    return expansion;
  }
  expansion.item = lk::attribute(invocation.args, invocation.input);
  expansion.errors = compile_errors(expansion.item);
  // `generated` stays empty here, so the derive never sees a failed attribute's output.
  if (!expansion.errors.empty()) return expansion;
  expansion.generated = lk::derive(derive_input(expansion.item));
  // Replaces a list known to be empty at this point, so no error is lost.
  expansion.errors = compile_errors(expansion.generated);
  return expansion;
}

}  // namespace lkx
