// The reader of the token templates (quote.h): the few forms of Rust text the generators write,
// nothing of what only source files hold (literals beyond plain integers, comments, escapes,
// positions). The macros get their input as tokens from the host; this is all they lex.
#pragma once

#include "syntax/str.h"
#include "syntax/token.h"

namespace lk {

// The tokens of `text`, every token and both delimiters of every group at `span`: ASCII
// identifiers and keywords, lifetimes (`'a`, and `'«name»` a lifetime named by a slot),
// unsuffixed decimal integers, puncts (joint when a punct or a slot follows right away), groups
// up to 128 deep, and `«name»` slots read as one identifier whose text keeps the guillemets
// (the name printable ASCII). Whatever else the text holds is a fault of the generator that
// wrote it: an internal error, "token template does not lex: …" with the byte where reading
// stopped. What it reads, it reads as the full lexer of the tests does (core/testing/lexer.h).
TokenVec lex_template(Str text, Span span);

}  // namespace lk
