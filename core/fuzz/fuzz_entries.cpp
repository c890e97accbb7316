// libFuzzer harness over the macro entry points. The first byte picks the mode:
//   even: Rust source, `args` NUL `item` (no NUL: empty args), `$(…)` an invisible group. Both
//         are lexed and handed to lk::attribute, lk::derive and lk::pinned_drop, then through
//         latchkit_expand as the host would encode them; the output records must be what the
//         host can rebuild.
//   odd:  raw records: [mode][na][ni lo][ni hi] then na + ni little-endian words (args, then item),
//         then the text both streams share. latchkit_expand must answer, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "bridge/core_stack.h"
#include "bridge/records.h"
#include "fuzz_check.h"
#include "latchkit/mod.h"
#include "pinned_drop/mod.h"
#include "syntax/parser.h"
#include "syntax/vec.h"
#include "testing/drop_body_check.h"
#include "testing/lexer.h"
#include "testing/source_map.h"
#include "testing/token_dump.h"

namespace {

namespace bridge = lk::bridge;
using lk::Span;
using lk::TokenKind;
using lk::TokenTree;
using lk::TokenVec;

// What the host keeps of the trees it handed in: the tree and its kind, by host index.
struct HostTable {
  lk::Vec<TokenTree> trees;
  std::unordered_map<uint32_t, uint32_t> kinds;  // raw mode: host index -> record kinds seen
  std::unordered_set<uint32_t> spans;            // raw mode: span handles seen, and 0
};

// Encodes `tokens` as the Rust bridge does: every tree gets the next host index, spans pass as
// they are (the lexer's handles stand for the host's span table).
void host_encode(const TokenVec& tokens, HostTable& table, bridge::Records& out) {
  for (const TokenTree& t : tokens) {
    const uint32_t host = static_cast<uint32_t>(table.trees.size());
    table.trees.push_back(t);
    auto text = [&](const std::string& s) {
      out.words.push_back(static_cast<uint32_t>(out.text.size()));
      out.words.push_back(static_cast<uint32_t>(s.size()));
      out.text += s;
    };
    switch (t.kind()) {
      case TokenKind::Group:
        out.words.insert(
            out.words.end(),
            {bridge::kGroup | static_cast<uint32_t>(t.delimiter()) << 8, t.span().lo, t.span().hi,
             t.span_open().lo, t.span_open().hi, t.span_close().lo, t.span_close().hi, host});
        host_encode(t.stream(), table, out);  // the lexer bounds the depth
        out.words.push_back(bridge::kEnd);
        break;
      case TokenKind::Ident:
        out.words.insert(out.words.end(), {bridge::kIdent | static_cast<uint32_t>(t.is_raw()) << 8,
                                           t.span().lo, t.span().hi, host});
        text(t.text());
        break;
      case TokenKind::Punct:
        out.words.insert(
            out.words.end(),
            {bridge::kPunct | static_cast<uint32_t>(t.spacing()) << 8 |
                 static_cast<uint32_t>(static_cast<unsigned char>(t.punct_char())) << 16,
             t.span().lo, t.span().hi, host});
        break;
      case TokenKind::Literal:
        out.words.insert(out.words.end(), {bridge::kLiteral, t.span().lo, t.span().hi, host});
        text(t.text());
        break;
    }
  }
}

bool is_ident_text(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const bool alpha = c == '_' || (c | 0x20) >= 'a' && (c | 0x20) <= 'z' || c >= 0x80;
    if (!alpha && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// A literal the core may make afresh: a string literal or an unsuffixed integer.
bool is_fresh_literal_text(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return true;
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Rebuilds the output frames as the host does, checking everything the host would panic on:
// tags, texts in range, frames that place every group made once, host indices naming a tree of
// the same kind, spans the host handed in, and fresh leaves the host can make. `strict` adds the
// fresh-leaf checks, which only hold for input that a real host could have produced.
TokenVec host_decode(const lk_output& out, const HostTable& table, uint32_t span_limit,
                     bool strict) {
  auto known_span = [&](uint32_t handle) {
    return table.spans.empty() ? handle < span_limit : table.spans.count(handle) != 0;
  };
  const uint32_t* w = out.words;
  const size_t n = out.word_count;
  const std::string_view text(reinterpret_cast<const char*>(out.text), out.text_len);
  auto need = [&](size_t pos, size_t words) {
    LK_FUZZ_CHECK(n - pos >= words, "truncated output record");
  };
  auto span_ok = [&](uint32_t lo, uint32_t hi) {
    LK_FUZZ_CHECK(known_span(lo) && known_span(hi), "output span the host never gave");
    return Span{lo, hi};
  };
  auto text_at = [&](uint32_t offset, uint32_t length) {
    LK_FUZZ_CHECK(offset <= text.size() && length <= text.size() - offset,
                  "output text out of range");
    return text.substr(offset, length);
  };
  auto original = [&](uint32_t host, TokenKind kind) -> const TokenTree* {
    if (host == bridge::kFreshHost) return nullptr;
    if (!table.trees.empty() || table.kinds.empty()) {
      LK_FUZZ_CHECK(host < table.trees.size(), "output host index out of range");
      LK_FUZZ_CHECK(table.trees[host].kind() == kind, "output host index of another kind");
      return &table.trees[host];
    }
    auto it = table.kinds.find(host);
    LK_FUZZ_CHECK(it != table.kinds.end(), "output host index the input never had");
    LK_FUZZ_CHECK(it->second & (1u << static_cast<unsigned>(kind)),
                  "output host index of another kind");
    return nullptr;
  };
  TokenVec groups;  // made and not yet placed, the most recent last
  size_t pos = 0;
  for (;;) {
    need(pos, bridge::kFrameWords);
    const uint32_t head = w[pos];
    LK_FUZZ_CHECK((head & 0xFF) == bridge::kFrame, "bad output frame tag");
    LK_FUZZ_CHECK((head >> 8) <= bridge::kTopLevel, "bad output delimiter");
    const bool top = (head >> 8) == bridge::kTopLevel;
    const Span whole = top ? Span::call_site() : span_ok(w[pos + 1], w[pos + 2]);
    const uint32_t trees = w[pos + 3];
    const uint32_t refs = w[pos + 4];
    LK_FUZZ_CHECK(refs <= groups.size(), "output frame holds more groups than were made");
    const size_t first_group = groups.size() - refs;
    size_t next_group = first_group;
    pos += bridge::kFrameWords;
    TokenVec children;
    for (uint32_t k = 0; k < trees; ++k) {
      LK_FUZZ_CHECK(pos < n, "truncated output frame");
      const uint32_t tag = w[pos];
      TokenTree tree;
      switch (tag & 0xFF) {
        case bridge::kGroupRef: {
          LK_FUZZ_CHECK(tag == bridge::kGroupRef, "bad output group reference");
          LK_FUZZ_CHECK(next_group < groups.size(), "output group reference past the frame's");
          tree = std::move(groups[next_group++]);
          pos += bridge::kGroupRefWords;
          break;
        }
        case bridge::kHostGroup: {
          need(pos, bridge::kHostGroupWords);
          const Span s = span_ok(w[pos + 1], w[pos + 2]);
          LK_FUZZ_CHECK(w[pos + 3] != bridge::kFreshHost, "host group record without a host");
          const TokenTree* o = original(w[pos + 3], TokenKind::Group);
          pos += bridge::kHostGroupWords;
          if (o == nullptr) continue;
          tree = *o;
          if (s != o->span()) tree.set_span(s);
          break;
        }
        case bridge::kIdent: {
          need(pos, bridge::kIdentWords);
          LK_FUZZ_CHECK((tag >> 8) <= 1, "bad output raw flag");
          const Span s = span_ok(w[pos + 1], w[pos + 2]);
          const std::string_view t = text_at(w[pos + 4], w[pos + 5]);
          const TokenTree* o = original(w[pos + 3], TokenKind::Ident);
          if (o == nullptr && strict) {
            LK_FUZZ_CHECK(is_ident_text(t),
                          "fresh identifier the host cannot make: " + std::string(t));
          }
          tree = o ? *o : TokenTree::ident(t, s, (tag >> 8) == 1);
          if (o) tree.set_span(s);
          pos += bridge::kIdentWords;
          break;
        }
        case bridge::kPunct: {
          need(pos, bridge::kPunctWords);
          const uint32_t spacing = (tag >> 8) & 0xFF;
          const uint32_t ch = tag >> 16;
          LK_FUZZ_CHECK(spacing <= 1, "bad output spacing");
          LK_FUZZ_CHECK(ch != 0 && ch < 0x80 &&
                            std::strchr("=<>!~+-*/%^&|@.,;:#$?'", static_cast<int>(ch)) != nullptr,
                        "bad output punctuation");
          const Span s = span_ok(w[pos + 1], w[pos + 2]);
          (void)original(w[pos + 3], TokenKind::Punct);
          tree = TokenTree::punct(static_cast<char>(ch), static_cast<lk::Spacing>(spacing), s);
          pos += bridge::kPunctWords;
          break;
        }
        case bridge::kLiteral: {
          need(pos, bridge::kLiteralWords);
          LK_FUZZ_CHECK(tag == bridge::kLiteral, "bad output literal record");
          const Span s = span_ok(w[pos + 1], w[pos + 2]);
          const std::string_view t = text_at(w[pos + 4], w[pos + 5]);
          const TokenTree* o = original(w[pos + 3], TokenKind::Literal);
          if (o == nullptr && strict) {
            LK_FUZZ_CHECK(is_fresh_literal_text(t),
                          "fresh literal the host cannot make: " + std::string(t));
          }
          tree = o ? *o : TokenTree::literal(t, s);
          if (o) tree.set_span(s);
          pos += bridge::kLiteralWords;
          break;
        }
        default:
          lk::fuzz::fail("bad output record tag", std::to_string(tag));
      }
      children.push_back(std::move(tree));
    }
    LK_FUZZ_CHECK(next_group == groups.size(), "output frame holds fewer references than groups");
    groups.erase(groups.begin() + static_cast<ptrdiff_t>(first_group), groups.end());
    if (top) {
      LK_FUZZ_CHECK(pos == n && groups.empty(), "output past the top level's frame");
      return children;
    }
    groups.push_back(
        TokenTree::group(static_cast<lk::Delimiter>(head >> 8), std::move(children), whole));
  }
}

// Whether the host rebuilt `direct`: the same trees, but that a fresh group's open and close
// spans are the host's to make from its whole span, the only one its frame carries.
bool host_rebuilt(const TokenVec& rebuilt, const TokenVec& direct) {
  if (rebuilt.size() != direct.size()) return false;
  for (size_t i = 0; i < rebuilt.size(); ++i) {
    const TokenTree& r = rebuilt[i];
    const TokenTree& d = direct[i];
    if (!r.is_group()) {
      if (!(r == d)) return false;
      continue;
    }
    const bool made_by_host = r.span_open() == r.span() && r.span_close() == r.span();
    if (!d.is_group() || r.delimiter() != d.delimiter() || r.span() != d.span() ||
        (!made_by_host && (r.span_open() != d.span_open() || r.span_close() != d.span_close())) ||
        !host_rebuilt(r.stream(), d.stream())) {
      return false;
    }
  }
  return true;
}

// The output of an entry: never empty where it must say something, and whatever is not an error
// reads as items again.
void check_output(const TokenVec& out, bool may_be_empty, const char* where) {
  LK_FUZZ_CHECK(may_be_empty || !out.empty(), std::string(where) + " produced nothing");
  LK_FUZZ_CHECK(lk::fuzz::nesting(out) <= bridge::kMaxDepth + 1,
                std::string(where) + " produced too deep a tree");
  (void)lk::to_string(out);
}

// Generated code reads back as items whose nodes have their kinds' shapes.
void check_reads_as_items(const TokenVec& out, const char* where) {
  lk::Result<lk::NodePtr> file = lk::parse_file(out);
  LK_FUZZ_CHECK(file.ok(), std::string(where) + " output is no items: " + lk::to_string(out));
  if (std::optional<lk::ShapeFault> fault = lk::check_shapes(**file)) {
    lk::fuzz::fail("generated code read back leaves its kinds' shapes",
                   std::string(where) + ": " + fault->message);
  }
}

bool is_compile_error(const TokenVec& out) {
  return out.size() >= 5 && out[0].is_punct(':') && out[2].is_ident("core") &&
         out.back().is_group(lk::Delimiter::Brace);
}

void run_source(std::string_view source) {
  const size_t split = source.find('\0');
  const std::string_view args_text = split == std::string_view::npos ? "" : source.substr(0, split);
  const std::string_view item_text =
      split == std::string_view::npos ? source : source.substr(split + 1);
  lk::SourceMap map;
  lk::Result<TokenVec> args_lexed = lk::lex(args_text, map);
  if (!args_lexed) return;
  lk::Result<TokenVec> item_lexed = lk::lex(item_text, map);
  if (!item_lexed) return;
  const TokenVec args_tokens = lk::fuzz::with_invisible_groups(*args_lexed);
  const TokenVec item_tokens = lk::fuzz::with_invisible_groups(*item_lexed);
  const TokenVec* args = &args_tokens;
  const TokenVec* item = &item_tokens;

  const bool item_parses = static_cast<bool>(lk::parse_all(*item, lk::parse_item));
  const TokenVec attributed = lk::attribute(*args, *item);
  check_output(attributed, false, "attribute");
  if (item_parses && !is_compile_error(attributed)) {
    lk::Result<lk::NodePtr> again = lk::parse_all(attributed, lk::parse_item);
    LK_FUZZ_CHECK(again.ok(), "attribute output is no item: " + lk::to_string(attributed));
  }
  const TokenVec derived = lk::derive(*item);
  check_output(derived, true, "derive");
  if (!is_compile_error(derived)) {
    check_reads_as_items(derived, "derive");
  }
  // The derive as rustc calls it after the attribute: the item with the arguments' carrier.
  if (!is_compile_error(attributed)) {
    const TokenVec generated = lk::derive(attributed);
    check_output(generated, true, "derive after attribute");
    if (!is_compile_error(generated)) {
      check_reads_as_items(generated, "derive after attribute");
    }
  }
  const TokenVec dropped = lk::pinned_drop(*args, *item);
  check_output(dropped, false, "pinned_drop");
  if (!is_compile_error(dropped)) {
    check_reads_as_items(dropped, "pinned_drop");
  }
  // The item's tokens as the body of a destructor: whatever reads as statements must come out of
  // the rewrite with every token kept but the documented `Self`/`self` rewrites.
  const lk::DropBodyCheck body =
      lk::check_drop_body(TokenTree::group(lk::Delimiter::Brace, *item, Span::call_site()));
  LK_FUZZ_CHECK(body.fault.empty(),
                "drop body rewrite: " + body.fault + " in " + lk::to_string(*item));

  // The same calls through the C entry point, encoded and decoded as the host does.
  const TokenVec* direct[] = {&attributed, &dropped, &derived};
  for (uint32_t entry = 0; entry <= bridge::kEntryDerive; ++entry) {
    HostTable table;
    bridge::Records args_records, item_records;
    host_encode(*args, table, args_records);
    host_encode(*item, table, item_records);
    const lk_stream a{args_records.words.data(), args_records.words.size(),
                      reinterpret_cast<const uint8_t*>(args_records.text.data()),
                      args_records.text.size()};
    const lk_stream i{item_records.words.data(), item_records.words.size(),
                      reinterpret_cast<const uint8_t*>(item_records.text.data()),
                      item_records.text.size()};
    lk_output out;
    const int32_t status = latchkit_expand(entry, &a, &i, &out);
    if (status != bridge::kStatusOk) {
      lk::fuzz::fail("internal error from well-formed input",
                     std::string(reinterpret_cast<const char*>(out.text), out.text_len));
    }
    const TokenVec rebuilt = host_decode(out, table, static_cast<uint32_t>(map.size()), true);
    LK_FUZZ_CHECK(host_rebuilt(rebuilt, *direct[entry]),
                  "the bridge changed the output of entry " + std::to_string(entry) +
                      ":\n  direct:  " + lk::dump(*direct[entry]) +
                      "\n  rebuilt: " + lk::dump(rebuilt));
    latchkit_output_free(&out);
    LK_FUZZ_CHECK(out.owner == nullptr && out.words == nullptr, "output not emptied");
  }
}

uint32_t word_at(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Notes the host index and tag of every record that carries one, as far as the words parse.
void note_hosts(const lk::Vec<uint32_t>& words, HostTable& table) {
  size_t pos = 0;
  while (pos < words.size()) {
    const uint32_t tag = words[pos] & 0xFF;
    size_t size = 0, host_at = 0, spans = 2;
    TokenKind kind = TokenKind::Group;
    switch (tag) {
      case bridge::kGroup:
        size = bridge::kGroupWords, host_at = 7, spans = 6;
        break;
      case bridge::kIdent:
        size = bridge::kIdentWords, host_at = 3, kind = TokenKind::Ident;
        break;
      case bridge::kPunct:
        size = bridge::kPunctWords, host_at = 3, kind = TokenKind::Punct;
        break;
      case bridge::kLiteral:
        size = bridge::kLiteralWords, host_at = 3, kind = TokenKind::Literal;
        break;
      case bridge::kEnd:
        size = 1, spans = 0;
        break;
      default:
        return;
    }
    if (words.size() - pos < size) return;
    for (size_t k = 1; k <= spans; ++k) table.spans.insert(words[pos + k]);
    if (host_at != 0) table.kinds[words[pos + host_at]] |= 1u << static_cast<unsigned>(kind);
    pos += size;
  }
}

void run_raw(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const uint32_t entry = (data[0] >> 1) % 4;  // 3 is an unknown entry point
  const size_t na = data[1];
  const size_t ni = size_t{data[2]} | size_t{data[3]} << 8;
  data += 4, size -= 4;
  lk::Vec<uint32_t> args, item;
  for (size_t k = 0; k < na + ni && size >= 4; ++k, data += 4, size -= 4) {
    (k < na ? args : item).push_back(word_at(data));
  }
  const lk::Vec<uint8_t> text(data, data + size);  // own copy, so ASan sees overreads
  const lk_stream a{args.empty() ? nullptr : args.data(), args.size(),
                    text.empty() ? nullptr : text.data(), text.size()};
  const lk_stream i{item.empty() ? nullptr : item.data(), item.size(),
                    text.empty() ? nullptr : text.data(), text.size()};
  HostTable table;
  table.spans.insert(0);  // the call site, which the core may always use
  note_hosts(args, table);
  note_hosts(item, table);

  lk_output out;
  const int32_t status = latchkit_expand(entry, &a, &i, &out);
  if (status == bridge::kStatusOk) {
    LK_FUZZ_CHECK(entry != 3, "an unknown entry point answered");
    (void)host_decode(out, table, 0, false);
  } else {
    LK_FUZZ_CHECK(status == bridge::kStatusInternal, "unknown status");
    LK_FUZZ_CHECK(out.text_len > 0 && out.word_count == 0, "internal error without a message");
  }
  latchkit_output_free(&out);
  latchkit_output_free(&out);  // freeing twice is allowed on an emptied struct
  LK_FUZZ_CHECK(latchkit_expand(entry, &a, &i, nullptr) == bridge::kStatusInternal,
                "a null output was accepted");
}

}  // namespace

namespace {
void test_one_input(const uint8_t* data, size_t size) {
  if (size == 0) return;
  if ((data[0] & 1) == 0) {
    run_source(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else {
    run_raw(data, size);
  }
}

}  // namespace

// Each input runs on the stack the core gets in the compiler (bridge/core_stack.h): the nesting
// limits hold there, not on the fuzzer's own thread.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!lk::on_core_stack([&] { test_one_input(data, size); })) __builtin_trap();
  return 0;
}
