// Lookahead, consumption and error reporting of the parse buffer.
#include "syntax/parse_stream.h"

#include "syntax/keywords.h"

namespace lk {

bool ParseStream::peek_punct(Punct punct, size_t n) const {
  const Str op = punct.chars();
  if (op.empty() || remaining() < n + op.size()) return false;
  for (size_t i = 0; i < op.size(); ++i) {
    const TokenTree& t = pos_[n + i];
    if (!t.is_punct(op[i])) return false;
    if (i + 1 < op.size() && t.spacing() != Spacing::Joint) return false;
  }
  return true;
}

bool ParseStream::peek_keyword(Keyword word, size_t n) const {
  const TokenTree* t = peek(n);
  return t && t->is_ident(word.text());
}

namespace {

// `try`, `async`, `await` and `dyn` are keywords only since the 2018 edition, while a 2015 crate
// may call `try!`, name a function `async` or a field `await`; a macro cannot tell which edition
// its tokens were written in, so these read as identifiers wherever their keyword reading cannot
// stand. The readers try the keyword reading first: `async {`, `async move`, `async |x|`,
// `async fn`, `x.await`, `dyn Tr`, `try {`.
bool is_edition_2015_identifier(Str text) {
  return text == "try" || text == "async" || text == "await" || text == "dyn";
}

}  // namespace

bool ParseStream::peek_ident(size_t n) const {
  const TokenTree* t = peek(n);
  if (!t || !t->is_ident()) return false;
  if (t->is_raw() || is_edition_2015_identifier(t->text())) return true;
  return t->text() != "_" && !is_keyword(t->text());
}

namespace {

bool is_lifetime_start(const TokenTree& q, const TokenTree& id) {
  return q.is_punct('\'') && q.spacing() == Spacing::Joint && id.is_ident();
}

// `⟦'a⟧`, and `⟦⟦'a⟧⟧` where one macro hands its fragment on to another. The walk down is bounded
// by the nesting the lexer and the bridge let through.
bool is_lifetime_group(const TokenTree& t) {
  const TokenTree* group = &t;
  while (group->is_group(Delimiter::None)) {
    const TokenVec& content = group->stream();
    if (content.size() == 2) return is_lifetime_start(content[0], content[1]);
    if (content.size() != 1) return false;
    group = &content[0];
  }
  return false;
}

}  // namespace

size_t ParseStream::lifetime_width(size_t n) const {
  const TokenTree* q = peek(n);
  if (!q) return 0;
  if (q->is_group(Delimiter::None)) return is_lifetime_group(*q) ? 1 : 0;
  const TokenTree* id = peek(n + 1);
  return id && is_lifetime_start(*q, *id) ? 2 : 0;
}

bool ParseStream::peek_group(Delimiter delimiter, size_t n) const {
  const TokenTree* t = peek(n);
  return t && t->is_group(delimiter);
}

bool ParseStream::peek_literal(size_t n) const {
  const TokenTree* t = peek(n);
  return t && t->is_literal();
}

ParseStream ParseStream::enter_group() {
  const TokenTree& group = *pos_++;
  ParseStream inner(group.stream(), group.span_close(), depth_);
  inner.speculative_ = speculative_;
  return inner;
}

detail::PassedError ParseStream::error(Text message) const {
  return detail::PassedError(detail::box_error(Error::at(span(), std::move(message))));
}

detail::PassedError ParseStream::error(const char* message) const {
  return detail::PassedError(detail::box_error(Error::at(span(), message)));
}

detail::PassedError ParseStream::error_expected(Str what) const {
  Text message = at_end() ? "unexpected end of input, expected " : "expected ";
  message += what;
  return error(std::move(message));
}

detail::PassedError DepthGuard::error() const {
  return detail::PassedError(detail::box_error(Error::too_deep(span_)));
}

Status ParseStream::expect_end() const {
  if (at_end()) return ok();
  return error("unexpected token");
}

void ParseStream::add_next(Node& into) { into.add(*pos_++); }

bool ParseStream::eat_punct(Node& into, Punct op) {
  if (!peek_punct(op)) return false;
  for (size_t i = 0; i < op.chars().size(); ++i) add_next(into);
  return true;
}

bool ParseStream::eat_keyword(Node& into, Keyword word) {
  if (!peek_keyword(word)) return false;
  add_next(into);
  return true;
}

Status ParseStream::expect_punct(Node& into, Punct op) {
  if (eat_punct(into, op)) return ok();
  Text what = "`";
  what += op.chars();
  what += '`';
  return error_expected(what);
}

Status ParseStream::expect_keyword(Node& into, Keyword word) {
  if (eat_keyword(into, word)) return ok();
  Text what = "`";
  what += word.text();
  what += '`';
  return error_expected(what);
}

Result<TokenTree> ParseStream::parse_ident() {
  if (peek_ident()) return next();
  const TokenTree* t = peek();
  if (t && t->is_ident() && t->text() != "_") {
    return error(Text("expected identifier, found keyword `") + t->text() + "`");
  }
  return error_expected("identifier");
}

Result<NodePtr> parse_delimited(ParseStream& input, NodeKind kind,
                                FunctionRef<Status(ParseStream&, Node&)> body) {
  NodePtr node = make_node(kind, *input.peek());
  ParseStream inner = input.enter_group();
  if (Status s = body(inner, *node); !s) return std::move(s).error();
  if (Status end = inner.expect_end(); !end) return std::move(end).error();
  return node;
}

Result<TokenTree> ParseStream::parse_any_ident() {
  const TokenTree* t = peek();
  if (t && t->is_ident()) return next();
  return error_expected("identifier");
}

}  // namespace lk
