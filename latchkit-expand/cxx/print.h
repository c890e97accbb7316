// Token streams printed as Rust text that reads without a formatter (a line per statement, field
// and attribute, blocks indented), with the class of every token beside it for highlighting.
#pragma once

#include <string>
#include <vector>

#include "syntax/str.h"
#include "syntax/token.h"

namespace lkx {

// The tokens of a lexed file by span handle, to tell the user's own tokens in an expansion from
// those the macros made, which carry the call site's span or one taken from the user.
class SourceTokens {
 public:
  // `lexed` must outlive this.
  explicit SourceTokens(const lk::TokenVec& lexed);
  bool is_own(const lk::TokenTree& token) const;

 private:
  void index(const lk::TokenVec& tokens);
  std::vector<const lk::TokenTree*> by_handle_;
};

struct Printed {
  std::string text;
  std::string classes;  // one lkx_class a token, in lexing order (a group: open, …, close)
};

void print_tokens(const lk::TokenVec& tokens, const SourceTokens& source, Printed& out);
// On one line, for a comment.
std::string print_inline(const lk::TokenVec& tokens, const SourceTokens& source);
// A `//` line of its own.
void print_comment(lk::Str text, Printed& out);

}  // namespace lkx
