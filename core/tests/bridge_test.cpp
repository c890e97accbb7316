// The bridge's records: decoding what the Rust side writes, the frames it reads back, and the C
// entry point's answers to empty, malformed and deeply nested streams.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "bridge/boundary.h"
#include "bridge/records.h"
#include "syntax/quote.h"
#include "syntax/token.h"
#include "syntax/vec.h"
#include "testing/host_records.h"

namespace lk::bridge {
namespace {

// Writes records the way latchkit-bridge/src/bridge.rs does.
struct Builder {
  lk::Vec<uint32_t> words;
  std::string text;

  Builder& group(Delimiter d, uint32_t whole, uint32_t open, uint32_t close,
                 uint32_t host = kFreshHost) {
    words.insert(words.end(), {kGroup | static_cast<uint32_t>(d) << 8, whole, whole, open, open,
                               close, close, host});
    return *this;
  }
  Builder& end() {
    words.push_back(kEnd);
    return *this;
  }
  Builder& ident(std::string_view t, uint32_t span, uint32_t host, bool raw = false) {
    words.insert(words.end(), {kIdent | static_cast<uint32_t>(raw) << 8, span, span, host});
    return with_text(t);
  }
  Builder& punct(char c, Spacing s, uint32_t span, uint32_t host) {
    words.insert(words.end(),
                 {kPunct | static_cast<uint32_t>(s) << 8 | uint32_t(c) << 16, span, span, host});
    return *this;
  }
  Builder& literal(std::string_view t, uint32_t span, uint32_t host) {
    words.insert(words.end(), {kLiteral, span, span, host});
    return with_text(t);
  }
  Builder& with_text(std::string_view t) {
    words.insert(words.end(),
                 {static_cast<uint32_t>(text.size()), static_cast<uint32_t>(t.size())});
    text += t;
    return *this;
  }
  lk_stream stream() const {
    return {words.data(), words.size(), reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  }
};

Decoded decode_records(const Builder& b) {
  const lk_stream s = b.stream();
  return decode(&s);
}

Records encode_tokens(const TokenVec& tokens) {
  Records out;
  EXPECT_TRUE(encode(tokens, out));
  return out;
}

// The top level's frame header, for a stream of `trees` trees, `groups` of them fresh groups.
lk::Vec<uint32_t> top(uint32_t trees, uint32_t groups, std::initializer_list<uint32_t> body) {
  lk::Vec<uint32_t> words{kFrame | kTopLevel << 8, 0, 0, trees, groups};
  words.insert(words.end(), body);
  return words;
}

// Every host index in the tree, depth first, so that a round trip can compare them too.
void collect_hosts(const TokenVec& tokens, lk::Vec<int32_t>& out) {
  for (const TokenTree& t : tokens) {
    out.push_back(t.host());
    if (t.is_group()) collect_hosts(t.stream(), out);
  }
}

TEST(BridgeDecode, ReadsEveryKindWithSpansAndHosts) {
  // r#type: Vec<u8> = (None-group 1 + 2) [ 'x' ]
  Builder b;
  b.ident("type", 1, 0, /*raw=*/true)
      .punct(':', Spacing::Alone, 2, 1)
      .ident("Vec", 3, 2)
      .punct('<', Spacing::Alone, 4, 3)
      .ident("u8", 5, 4)
      .punct('>', Spacing::Joint, 6, 5)
      .punct('=', Spacing::Alone, 7, 6)
      .group(Delimiter::None, 8, 9, 10, 7)
      .literal("1", 11, 8)
      .punct('+', Spacing::Alone, 12, 9)
      .literal("2", 13, 10)
      .end()
      .group(Delimiter::Bracket, 14, 15, 16, 11)
      .literal("'x'", 17, 12)
      .end();
  Decoded d = decode_records(b);
  ASSERT_EQ(d.fault, "");
  ASSERT_TRUE(d.tokens.ok());
  const TokenVec& t = *d.tokens;
  EXPECT_EQ(to_string(t), "r#type : Vec < u8 >= 1 + 2 ['x']");
  ASSERT_EQ(t.size(), 9u);
  EXPECT_TRUE(t[0].is_ident() && t[0].is_raw() && t[0].text() == "type");
  EXPECT_FALSE(t[0].is_ident("type"));  // a raw identifier is never the keyword
  EXPECT_EQ(t[5].spacing(), Spacing::Joint);
  EXPECT_TRUE(t[7].is_group(Delimiter::None));
  EXPECT_EQ(t[7].span(), Span::at(8));
  EXPECT_EQ(t[7].span_open(), Span::at(9));
  EXPECT_EQ(t[7].span_close(), Span::at(10));
  EXPECT_EQ(t[8].stream()[0].span(), Span::at(17));
  lk::Vec<int32_t> hosts;
  collect_hosts(t, hosts);
  EXPECT_EQ(hosts, (lk::Vec<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// Leaves of one kind and text share one payload, each with its own span; the same text as a
// plain identifier, a raw one and a literal stays three kinds of leaf.
TEST(BridgeDecode, RepeatedTextsShareAPayloadOfTheirKindOnly) {
  Builder b;
  for (uint32_t round = 0; round < 2; ++round) {
    const uint32_t at = 10 * round;
    b.ident("x1", at + 1, kFreshHost).ident("x1", at + 2, kFreshHost, /*raw=*/true);
    b.literal("x1", at + 3, kFreshHost).ident("other", at + 4, kFreshHost);
  }
  const Decoded d = decode_records(b);
  ASSERT_EQ(d.fault, "");
  ASSERT_TRUE(d.tokens.ok());
  const TokenVec& t = d.tokens.value();
  ASSERT_EQ(t.size(), 8u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[i].kind(), t[i + 4].kind());
    EXPECT_EQ(t[i].is_raw(), t[i + 4].is_raw());
    EXPECT_EQ(t[i].text().data(), t[i + 4].text().data()) << "a repeat has a payload of its own";
    EXPECT_EQ(t[i + 4].span(), Span::at(static_cast<uint32_t>(i) + 11));
  }
  EXPECT_FALSE(t[0].is_raw());
  EXPECT_TRUE(t[1].is_raw());
  EXPECT_TRUE(t[2].is_literal());
  EXPECT_NE(t[0].text().data(), t[1].text().data());
  EXPECT_NE(t[0].text().data(), t[2].text().data());
}

TEST(BridgeDecode, EmptyAndNullStreamsAreEmpty) {
  EXPECT_TRUE(decode(nullptr).tokens->empty());
  const lk_stream empty{nullptr, 0, nullptr, 0};
  Decoded d = decode(&empty);
  EXPECT_EQ(d.fault, "");
  EXPECT_TRUE(d.tokens->empty());
  Decoded groups = decode_records(Builder().group(Delimiter::Brace, 1, 2, 3).end());
  ASSERT_EQ(groups.tokens->size(), 1u);
  EXPECT_TRUE((*groups.tokens)[0].stream().empty());
}

// The stack an expansion may take is bounded per record of its input, so the count must be the
// records', not the words' (a group is eight words, an identifier six), and never less than the
// truth where the words are not records at all.
TEST(BridgeRecords, CountIsOneARecordWhateverItsLength) {
  EXPECT_EQ(record_count(nullptr), 0u);
  const lk_stream empty{nullptr, 0, nullptr, 0};
  EXPECT_EQ(record_count(&empty), 0u);
  const Builder b = Builder()
                        .group(Delimiter::Brace, 1, 2, 3)
                        .ident("a", 4, 0)
                        .punct(':', Spacing::Alone, 5, 1)
                        .group(Delimiter::Parenthesis, 6, 7, 8)
                        .literal("1", 9, 2)
                        .end()
                        .end();
  const lk_stream s = b.stream();
  EXPECT_EQ(s.word_count, 8u + 6 + 4 + 8 + 6 + 1 + 1);
  EXPECT_EQ(record_count(&s), 7u);
  // As the entry point counts it, from what the host writes.
  const HostStream host(quote(Span::call_site(), "struct S { #[pin] a: Vec<(u8, [u16; 3])> }"));
  const lk_stream encoded = host.view();
  EXPECT_EQ(record_count(&encoded), 22u);
  // Past an unknown tag, every word is taken for a record.
  const uint32_t bad[] = {kPunct | uint32_t('+') << 16, 1, 1, 0, 99, 1, 1};
  const lk_stream malformed{bad, 7, nullptr, 0};
  EXPECT_EQ(record_count(&malformed), 4u);
}

TEST(BridgeRoundTrip, FramesReadBackAsTheSameTrees) {
  TokenTree host_ident = TokenTree::ident("match", Span::at(4), /*raw=*/true);
  host_ident.set_host(3);
  TokenTree host_literal = TokenTree::literal("b\"\\xff\\u{0}\"", Span::at(9));
  host_literal.set_host(7);
  auto ident = [](const char* text, uint32_t span) {
    return TokenTree::ident(text, Span::at(span));
  };
  auto group = [](Delimiter d, TokenVec trees, uint32_t span) {
    return TokenTree::group(d, std::move(trees), Span::at(span));
  };
  // `{ (a [b] c) [d] }`: a frame's references take the groups made last, not those made first.
  const TokenTree braces = group(
      Delimiter::Brace,
      {group(Delimiter::Parenthesis,
             {ident("a", 20), group(Delimiter::Bracket, {ident("b", 21)}, 22), ident("c", 23)}, 24),
       group(Delimiter::Bracket, {ident("d", 25)}, 26)},
      27);
  const TokenVec tokens = {
      host_ident,
      TokenTree::punct('\'', Spacing::Joint, Span::call_site()),
      TokenTree::ident("a", {2, 5}),  // taken together: the handles travel as they are
      TokenTree::group(Delimiter::None,
                       {host_literal, TokenTree::literal("\"fresh \\\"text\\\"\"", Span::at(1))},
                       Span::at(10), Span::at(11), Span::at(12)),
      TokenTree::group(Delimiter::Parenthesis,
                       {TokenTree::group(Delimiter::Bracket, {}, Span::at(13)),
                        TokenTree::punct('#', Spacing::Alone, Span::at(14)),
                        TokenTree::ident("über", Span::at(15))},
                       {3, 8}),
      braces,
  };
  const ReadBack back = read_frames(encode_tokens(tokens));
  ASSERT_EQ(back.fault, "");
  // A fresh group's open and close spans are the host's to make from the whole one's.
  TokenVec want = tokens;
  want[3] = TokenTree::group(Delimiter::None, tokens[3].stream(), Span::at(10));
  EXPECT_EQ(back.tokens, want);
  EXPECT_EQ(back.tokens[2].span(), (Span{2, 5}));
  EXPECT_EQ(back.tokens[4].span(), (Span{3, 8}));
  EXPECT_EQ(back.tokens[5].stream()[0].stream()[1].span(), Span::at(22));
  lk::Vec<int32_t> hosts, got;
  collect_hosts(tokens, hosts);
  collect_hosts(back.tokens, got);
  EXPECT_EQ(got, hosts);
}

// The writer sizes its first buffers from the top-level count and grows them as records come: an
// output of few top-level trees holding many must cross several growths, some in mid-group.
TEST(BridgeRoundTrip, OutputFarLargerThanItsFirstBufferComesBackWhole) {
  TokenVec body;
  for (uint32_t i = 0; i < 3000; ++i) {
    TokenVec inner = {TokenTree::ident("field" + std::to_string(i), Span::at(i)),
                      TokenTree::punct(':', Spacing::Alone, Span::at(i)),
                      TokenTree::literal(std::to_string(i), Span::at(i))};
    body.push_back(TokenTree::group(Delimiter::Parenthesis, std::move(inner), Span::at(i)));
    body.push_back(TokenTree::punct(',', Spacing::Alone, Span::call_site()));
  }
  const TokenVec tokens = {TokenTree::ident("list", Span::at(1)),
                           TokenTree::group(Delimiter::Brace, std::move(body), Span::at(2))};
  const Records records = encode_tokens(tokens);
  EXPECT_GT(records.words.size(), 8 * 1024u);
  const ReadBack back = read_frames(records);
  ASSERT_EQ(back.fault, "");
  EXPECT_EQ(back.tokens, tokens);
}

// Each group's body moves to the output when the group ends, while its parent's stays open: the
// writer keeps no more than a cursor a level, as deep as the core's trees go.
TEST(BridgeRoundTrip, DeepOutputComesBackWhole) {
  constexpr uint32_t kDepth = kMaxDepth + 2;
  TokenTree nest = TokenTree::ident("x", Span::at(0));
  for (uint32_t i = 0; i < kDepth; ++i) {
    nest = TokenTree::group(static_cast<Delimiter>(i % 4),
                            TokenVec{nest, TokenTree::punct(';', Spacing::Alone, Span::at(i + 1))},
                            Span::at(i + 1));
  }
  const Records records = encode_tokens({nest});
  EXPECT_EQ(records.words.size(), size_t{kDepth + 1} * kFrameWords +
                                      size_t{kDepth} * (kGroupRefWords + kPunctWords) +
                                      kIdentWords);
  // The innermost group's frame comes first, the top level's last.
  EXPECT_EQ(records.words[0], kFrame);
  EXPECT_EQ(records.words[records.words.size() - kFrameWords - 1], kFrame | kTopLevel << 8);
  ReadBack back = read_frames(records);
  ASSERT_EQ(back.fault, "");
  ASSERT_EQ(back.tokens.size(), 1u);
  EXPECT_TRUE(back.tokens[0] == nest);
}

TEST(BridgeEncode, KeptHostGroupIsOneShortRecord) {
  Builder b;
  b.group(Delimiter::Brace, 1, 2, 3, /*host=*/0).ident("a", 4, 1).punct(',', Spacing::Alone, 5, 2);
  b.end();
  Decoded d = decode_records(b);
  ASSERT_TRUE(d.tokens.ok());
  TokenTree group = (*d.tokens)[0];
  // An unchanged content keeps the host, and the record carries no children.
  TokenTree same = TokenTree::regroup(group, group.stream());
  EXPECT_EQ(encode_tokens({same}).words, top(1, 0, {kHostGroup, 1, 1, 0}));
  // Re-spanned, it stays the host's group; only the span word changes.
  same.set_span({6, 9});
  EXPECT_EQ(encode_tokens({same}).words, top(1, 0, {kHostGroup, 6, 9, 0}));
  // Changed content makes a fresh group, a frame of its own with every child spelled out, which
  // the top level then takes by reference.
  TokenVec fewer = {group.stream()[0]};
  Records changed = encode_tokens({TokenTree::regroup(group, fewer)});
  lk::Vec<uint32_t> want = {kFrame | 1 << 8, 1, 1, 1, 0, kIdent, 4, 4, 1, 0, 1};
  const lk::Vec<uint32_t> rest = top(1, 1, {kGroupRef});
  want.insert(want.end(), rest.begin(), rest.end());
  EXPECT_EQ(changed.words, want);
  EXPECT_EQ(changed.text, "a");
}

TEST(BridgeEncode, LiteralFragmentGoesBackAsItsLiteral) {
  // `⟦1⟧` (a `$l:literal`, also handed on as `⟦⟦1⟧⟧`) is written as the literal: rustc refuses
  // `N<-⟦1⟧>` from a macro. `⟦-1⟧` keeps its group, which `⟦-1⟧.abs()` needs.
  TokenTree literal = TokenTree::literal("1", Span::at(4));
  literal.set_host(2);
  const TokenTree once = TokenTree::group(Delimiter::None, {literal}, Span::at(3));
  const TokenTree twice = TokenTree::group(Delimiter::None, {once}, Span::at(5));
  for (const TokenTree& fragment : {once, twice}) {
    EXPECT_EQ(encode_tokens({fragment}).words, top(1, 0, {kLiteral, 4, 4, 2, 0, 1}));
  }
  const TokenTree negative = TokenTree::group(
      Delimiter::None, {TokenTree::punct('-', Spacing::Alone, Span::at(6)), literal}, Span::at(3));
  EXPECT_EQ(encode_tokens({negative}).words[0], kFrame | 3u << 8);
}

TEST(BridgeEncode, PunctRecordCarriesCharAndSpacing) {
  TokenTree p = TokenTree::punct('\'', Spacing::Joint, Span::at(3));
  p.set_host(5);
  EXPECT_EQ(encode_tokens({p}).words, top(1, 0, {kPunct | 1 << 8 | uint32_t('\'') << 16, 3, 3, 5}));
  EXPECT_EQ(encode_tokens({}).words, top(0, 0, {}));
}

// What the Rust side refuses in frames, read by the same rules here; the fuzzer holds the core's
// every answer to them.
TEST(BridgeFrames, MalformedFramesAreFaults) {
  const uint32_t top_frame = kFrame | kTopLevel << 8;
  struct Case {
    const char* name;
    lk::Vec<uint32_t> words;
    const char* fault;
  };
  const Case cases[] = {
      {"no frame", {}, "truncated frame"},
      {"leaf before any frame", {kIdent, 1, 1, kFreshHost, 0, 1}, "bad frame"},
      {"fewer trees than said",
       {top_frame, 0, 0, 2, 0, kPunct | '+' << 16, 1, 1, 0},
       "truncated frame"},
      {"reference to no group", {top_frame, 0, 0, 1, 1, kGroupRef}, "frame holds more groups"},
      {"reference beyond the count",
       {kFrame, 1, 1, 0, 0, top_frame, 0, 0, 1, 0, kGroupRef},
       "bad group reference"},
      {"group left unplaced", {kFrame, 1, 1, 0, 0, top_frame, 0, 0, 0, 1}, "frame holds fewer"},
      {"group never placed", {kFrame, 1, 1, 0, 0, top_frame, 0, 0, 0, 0}, "output past the top"},
      {"words past the top level",
       {top_frame, 0, 0, 0, 0, top_frame, 0, 0, 0, 0},
       "output past the top"},
      {"bad delimiter", {kFrame | 5 << 8, 1, 1, 0, 0}, "bad frame"},
      {"input group record",
       {top_frame, 0, 0, 1, 0, kGroup, 1, 1, 2, 2, 3, 3, kFreshHost, kEnd},
       "bad record tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadBack back = read_frames(c.words.data(), c.words.size(), "a");
    EXPECT_TRUE(starts_with(back.fault, c.fault)) << back.fault;
  }
}

struct MalformedCase {
  const char* name;
  lk::Vec<uint32_t> words;
  std::string text;
  const char* fault;  // the start of the expected fault message
};

TEST(BridgeDecode, MalformedRecordsAreFaultsNotCrashes) {
  const uint32_t g = kGroup | 1 << 8;
  const uint32_t p = kPunct | uint32_t('+') << 16;
  const MalformedCase cases[] = {
      {"bad tag zero", {0}, "", "bad record tag"},
      {"bad tag", {99, 1, 1, 0}, "", "bad record tag"},
      {"host group on input", {kHostGroup, 1, 1, 0}, "", "bad record tag"},
      {"truncated group", {g, 1, 1, 2, 2, 3, 3}, "", "truncated group"},
      {"truncated ident", {kIdent, 1, 1, 0, 0}, "a", "truncated ident"},
      {"truncated punct", {p, 1, 1}, "", "truncated punct"},
      {"truncated literal", {kLiteral, 1, 1, 0, 0}, "1", "truncated literal"},
      {"end at top level", {kEnd}, "", "end record without"},
      {"end with payload", {g, 1, 1, 2, 2, 3, 3, kFreshHost, kEnd | 1 << 8}, "", "bad end"},
      {"unclosed group", {g, 1, 1, 2, 2, 3, 3, kFreshHost}, "", "group without an end"},
      {"unclosed inner group",
       {g, 1, 1, 2, 2, 3, 3, kFreshHost, g, 1, 1, 2, 2, 3, 3, kFreshHost, kEnd},
       "",
       "group without an end"},
      {"bad delimiter", {kGroup | 4 << 8, 1, 1, 2, 2, 3, 3, kFreshHost, kEnd}, "", "bad delimiter"},
      {"text past the end", {kIdent, 1, 1, 0, 1, 3}, "abc", "ident text out of range"},
      {"text offset past the end", {kLiteral, 1, 1, 0, 4, 1}, "abc", "literal text out of range"},
      {"text offset overflow", {kIdent, 1, 1, 0, 0xFFFF'FFFF, 2}, "abc", "ident text out of range"},
      {"empty ident", {kIdent, 1, 1, 0, 0, 0}, "abc", "ident text out of range"},
      {"raw flag", {kIdent | 2 << 8, 1, 1, 0, 0, 1}, "a", "bad raw flag"},
      {"spacing", {kPunct | 2 << 8 | uint32_t('+') << 16, 1, 1, 0}, "", "bad spacing"},
      {"letter as punct", {kPunct | uint32_t('a') << 16, 1, 1, 0}, "", "bad punctuation"},
      {"nul punct", {kPunct, 1, 1, 0}, "", "bad punctuation"},
      {"wide punct", {kPunct | 0x2B00u << 16, 1, 1, 0}, "", "bad punctuation"},
      {"literal payload", {kLiteral | 1 << 8, 1, 1, 0, 0, 1}, "1", "bad literal"},
      {"host out of int range", {p, 1, 1, 0x8000'0000}, "", "bad host index"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const lk_stream s{c.words.data(), c.words.size(),
                      reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()};
    const Decoded d = decode(&s);
    EXPECT_TRUE(starts_with(d.fault, c.fault)) << d.fault;
  }
  const lk_stream null_words{nullptr, 3, nullptr, 0};
  EXPECT_NE(decode(&null_words).fault, "");
  const uint32_t one = kEnd;
  const lk_stream null_text{&one, 1, nullptr, 5};
  EXPECT_NE(decode(&null_text).fault, "");
}

Builder nested(size_t depth) {
  Builder b;
  for (size_t i = 0; i < depth; ++i) {
    const auto span = static_cast<uint32_t>(3 * i + 1);
    b.group(Delimiter::Parenthesis, span, span + 1, span + 2, static_cast<uint32_t>(i));
  }
  b.ident("x", 0, kFreshHost);
  for (size_t i = 0; i < depth; ++i) b.end();
  return b;
}

TEST(BridgeDecode, NestingDeeperThanTheLimitIsAnErrorAtTheFirstTooDeepGroup) {
  const Decoded ok = decode_records(nested(kMaxDepth));
  ASSERT_EQ(ok.fault, "");
  ASSERT_TRUE(ok.tokens.ok());

  const Decoded deep = decode_records(nested(100'000));
  ASSERT_EQ(deep.fault, "");
  ASSERT_FALSE(deep.tokens.ok());
  EXPECT_EQ(deep.tokens.error().text(), "too deeply nested");
  EXPECT_TRUE(deep.tokens.error().is(ErrorKind::TooDeep));
  // Group number kMaxDepth (counting from 0) is the first one too deep; its open span is 3i+2.
  EXPECT_EQ(deep.tokens.error().messages[0].start, Span::at(3 * kMaxDepth + 2));
}

// The C entry point, as the macro crate calls it.
class Expand : public ::testing::Test {
 protected:
  void TearDown() override { latchkit_output_free(&out_); }

  int32_t run(uint32_t entry, const lk_stream* args, const lk_stream* item) {
    latchkit_output_free(&out_);
    return latchkit_expand(entry, args, item, &out_);
  }

  std::string message() const {
    return std::string(reinterpret_cast<const char*>(out_.text), out_.text_len);
  }

  // The output as text, host groups shown by their index; fails the test on malformed output.
  std::string output_text() const {
    const ReadBack back = read_frames(out_);
    EXPECT_EQ(back.fault, "");
    std::string s;
    append_text(s, back.tokens);
    return s;
  }

  static void append_text(std::string& s, const TokenVec& tokens) {
    for (const TokenTree& t : tokens) {
      if (t.is_group() && t.host() != kFresh) {
        s += "<host " + std::to_string(t.host()) + ">";
      } else if (t.is_group()) {
        s += "(";
        append_text(s, t.stream());
        s += ")";
      } else if (t.is_punct()) {
        s += t.punct_char();
      } else {
        s += std::string(t.text()) + " ";
      }
    }
  }

  lk_output out_{};
};

TEST_F(Expand, EmptyAndNullStreamsExpandForEveryEntry) {
  const lk_stream empty{nullptr, 0, nullptr, 0};
  for (uint32_t entry : {kEntryLatchkit, kEntryPinnedDrop, kEntryDerive}) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(run(entry, &empty, &empty), kStatusOk) << message();
    output_text();
    EXPECT_EQ(run(entry, nullptr, nullptr), kStatusOk) << message();
    output_text();
  }
}

TEST_F(Expand, MalformedStreamsAreInternalFailuresWithAMessage) {
  const Builder good =
      Builder().ident("struct", 1, 0).ident("S", 2, 1).punct(';', Spacing::Alone, 3, 2);
  const Builder bad = Builder().group(Delimiter::Brace, 1, 2, 3);  // no end record
  const lk_stream g = good.stream(), b = bad.stream();
  for (uint32_t entry : {kEntryLatchkit, kEntryPinnedDrop}) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(run(entry, &b, &g), kStatusInternal);
    EXPECT_EQ(message().rfind("latchkit internal error: malformed argument records", 0), 0u)
        << message();
    EXPECT_EQ(out_.word_count, 0u);
  }
  for (uint32_t entry : {kEntryLatchkit, kEntryPinnedDrop, kEntryDerive}) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(run(entry, &g, &b), kStatusInternal);
    EXPECT_EQ(message().rfind("latchkit internal error: malformed item records", 0), 0u)
        << message();
  }
  // The derive has no arguments: whatever is passed is not read.
  EXPECT_EQ(run(kEntryDerive, &b, &g), kStatusOk) << message();
  EXPECT_EQ(run(3, &g, &g), kStatusInternal);
  EXPECT_EQ(message(), "latchkit internal error: unknown entry point 3");
  EXPECT_EQ(latchkit_expand(kEntryDerive, nullptr, &g, nullptr), kStatusInternal);
}

// The entry point runs every expansion behind this boundary: a generator's faulty template, like
// any broken invariant, leaves as an internal failure with its message, never as output.
TEST(Boundary, GeneratorFaultsLeaveAsInternalFailuresWithTheirMessage) {
  struct Case {
    int32_t (*step)();
    const char* message;
  };
  const Case cases[] = {
      {[] {
         (void)quote(Span::call_site(), "struct «name»;");
         return kStatusOk;
       },
       "token template has no argument for «name»"},
      {[] {
         (void)quote(Span::call_site(), "struct S { «fields,*» }",
                     {{"fields", TokenTree::ident("a", Span::call_site())}});
         return kStatusOk;
       },
       "token template slot «fields» repeats a non-list"},
      {[]() -> int32_t { throw std::runtime_error("boom"); }, "latchkit internal error: boom"},
  };
  for (const Case& c : cases) {
    lk_output out{};
    EXPECT_EQ(guarded(&out, c.step), kStatusInternal) << c.message;
    EXPECT_EQ(out.word_count, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.text), out.text_len), c.message);
    latchkit_output_free(&out);
  }
}

TEST_F(Expand, TooDeepInputBecomesACompileError) {
  const Builder deep = nested(100'000);
  const lk_stream empty{nullptr, 0, nullptr, 0};
  const lk_stream d = deep.stream();
  for (uint32_t entry : {kEntryLatchkit, kEntryPinnedDrop, kEntryDerive}) {
    SCOPED_TRACE(entry);
    ASSERT_EQ(run(entry, &empty, &d), kStatusOk) << message();
    EXPECT_EQ(output_text(), "::core ::compile_error !(\"too deeply nested\" )");
    // The error points at the first group too deep, at both ends of its range.
    const ReadBack back = read_frames(out_);
    ASSERT_FALSE(back.tokens.empty());
    EXPECT_EQ(back.tokens[0].span(), Span::at(3 * kMaxDepth + 2));
  }
  ASSERT_EQ(run(kEntryLatchkit, &d, &empty), kStatusOk) << message();
  EXPECT_NE(output_text().find("too deeply nested"), std::string::npos);
}

TEST_F(Expand, FreeEmptiesTheOutputAndIsSafeTwice) {
  const lk_stream empty{nullptr, 0, nullptr, 0};
  ASSERT_EQ(run(kEntryDerive, nullptr, &empty), kStatusOk);
  latchkit_output_free(&out_);
  EXPECT_EQ(out_.owner, nullptr);
  EXPECT_EQ(out_.word_count, 0u);
  latchkit_output_free(&out_);
  latchkit_output_free(nullptr);
}

}  // namespace
}  // namespace lk::bridge
