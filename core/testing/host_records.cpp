// Records written and frames read as latchkit-bridge/src/bridge.rs does.
#include "testing/host_records.h"

namespace lk {
namespace {

using namespace bridge;

// Writes the offset and the length of `piece` within `text`. The offset has to be taken before the
// append: with 2 bytes in `text`, the piece `foo` is written as 2, 3.
void text_of(Vec<uint32_t>& words, std::string& text, Str piece) {
  words.push_back(static_cast<uint32_t>(text.size()));
  words.push_back(static_cast<uint32_t>(piece.size()));
  text.append(piece.data(), piece.size());
}

// Does no range check. `read_frames` has refused words above `kTopLevel` and returned at
// `kTopLevel` itself before it calls this.
Delimiter delimiter_of(uint32_t word) { return static_cast<Delimiter>(word); }

}  // namespace

// Numbers spans from 1 and trees from 0, both in reading order, with a group ahead of its content.
// For `a (b)`, `a` gets span 1 and tree 0, the group spans 2, 3, 4 and tree 1, and `b` span 5 and
// tree 2; `kEnd` then closes the group.
HostStream::HostStream(const TokenVec& tokens) {
  uint32_t spans = 0;  // 0 is the call site, never a token's own
  uint32_t trees = 0;
  // A walk of its own rather than recursion: the tests hand in streams nested past the core's
  // limit.
  struct Cursor {
    const TokenVec* trees;
    size_t next;
  };
  Vec<Cursor> stack{{&tokens, 0}};
  while (!stack.empty()) {
    Cursor& top = stack.back();
    if (top.next == top.trees->size()) {
      stack.pop_back();
      // Only groups are closed by an end record; the outermost stream just stops.
      if (!stack.empty()) words_.push_back(kEnd);
      continue;
    }
    // The cursor moves on before a group is pushed, so that the walk resumes after the group and
    // not at it again.
    const TokenTree& t = (*top.trees)[top.next++];
    switch (t.kind()) {
      case TokenKind::Group: {
        const uint32_t whole = ++spans, open = ++spans, close = ++spans;
        words_.insert(words_.end(), {kGroup | static_cast<uint32_t>(t.delimiter()) << 8, whole,
                                     whole, open, open, close, close, trees++});
        // The push may move the cursors in memory and leave `top` dangling; `t` stays good, as it
        // lies in the input.
        stack.push_back({&t.stream(), 0});  // `top` is not used past this point
        break;
      }
      case TokenKind::Ident: {
        const uint32_t span = ++spans;
        words_.insert(words_.end(),
                      {kIdent | static_cast<uint32_t>(t.is_raw()) << 8, span, span, trees++});
        text_of(words_, text_, t.text());
        break;
      }
      case TokenKind::Punct: {
        const uint32_t span = ++spans;
        // The tag takes the low 8 bits, the spacing the next 8 and the character those from 16 up,
        // so `+` (0x2B) contributes 0x2B0000.
        words_.insert(words_.end(), {kPunct | static_cast<uint32_t>(t.spacing()) << 8 |
                                         static_cast<uint32_t>(t.punct_char()) << 16,
                                     span, span, trees++});
        break;
      }
      case TokenKind::Literal: {
        const uint32_t span = ++spans;
        words_.insert(words_.end(), {kLiteral, span, span, trees++});
        text_of(words_, text_, t.text());
        break;
      }
    }
  }
}

// Groups arrive before the frame that holds them: `a (b)` is a frame with `b`, which makes a
// group, then the top-level frame with `a` and a reference to that group. `tokens` is filled only
// on success, so a failed read returns a fault and no tokens.
ReadBack read_frames(const uint32_t* words, size_t word_count, Str text) {
  ReadBack out;
  size_t at = 0;
  auto fail = [&](const char* what) {
    out.fault = std::string(what) + " at word " + std::to_string(at);
    return out;
  };
  auto host_of = [](TokenTree& tree, uint32_t word) {
    // A tree marked `kFreshHost` has no counterpart on the host's side, so its host is left unset.
    if (word != kFreshHost) tree.set_host(static_cast<int32_t>(word));
  };
  TokenVec groups;  // made and not yet placed, the most recent last
  for (;;) {
    if (word_count - at < kFrameWords) return fail("truncated frame");
    const uint32_t* header = words + at;
    if ((header[0] & 0xFF) != kFrame || (header[0] >> 8) > kTopLevel) return fail("bad frame");
    const uint32_t trees = header[3];
    const uint32_t refs = header[4];
    if (refs > groups.size()) return fail("frame holds more groups than were made");
    // The newest `refs` groups belong to this frame, oldest first. With 3 groups waiting and
    // `refs` 2, it takes indices 1 and 2 and leaves index 0 for a later frame.
    size_t next_group = groups.size() - refs;
    const size_t end_group = groups.size();
    at += kFrameWords;
    TokenVec children;
    for (uint32_t i = 0; i < trees; ++i) {
      if (at == word_count) return fail("truncated frame");
      const uint32_t* w = words + at;
      auto need = [&](uint32_t length) { return word_count - at >= length; };
      auto piece = [&](Str& into) {
        // The offset is checked first and then subtracted, so no sum can wrap. With 10 bytes of
        // text, offset 8 and length 3 are refused because 3 is more than the 2 left.
        if (w[4] > text.size() || w[5] > text.size() - w[4]) return false;
        into = text.substr(w[4], w[5]);
        return true;
      };
      TokenTree tree;
      Str t;
      switch (w[0] & 0xFF) {
        case kGroupRef:
          // A reference beyond the count in the frame's header is refused here; too few are caught
          // after the loop.
          if (w[0] != kGroupRef || next_group == end_group) return fail("bad group reference");
          tree = std::move(groups[next_group++]);
          at += kGroupRefWords;
          break;
        case kIdent:
          // `need` has to come first, since the later tests read further words of the record.
          if (!need(kIdentWords) || (w[0] >> 8) > 1 || !piece(t)) return fail("bad ident");
          tree = TokenTree::ident(t, {w[1], w[2]}, (w[0] >> 8) == 1);
          host_of(tree, w[3]);
          at += kIdentWords;
          break;
        case kPunct:
          if (!need(kPunctWords) || ((w[0] >> 8) & 0xFF) > 1) return fail("bad punct");
          tree = TokenTree::punct(static_cast<char>(w[0] >> 16),
                                  static_cast<Spacing>((w[0] >> 8) & 0xFF), {w[1], w[2]});
          host_of(tree, w[3]);
          at += kPunctWords;
          break;
        case kLiteral:
          if (!need(kLiteralWords) || w[0] != kLiteral || !piece(t)) return fail("bad literal");
          tree = TokenTree::literal(t, {w[1], w[2]});
          host_of(tree, w[3]);
          at += kLiteralWords;
          break;
        case kHostGroup:
          // The group is built empty, so its host number is all that says which one it stands for;
          // a fresh one would stand for nothing.
          if (!need(kHostGroupWords) || w[0] != kHostGroup || w[3] == kFreshHost) {
            return fail("bad host group");
          }
          tree = TokenTree::group(Delimiter::None, {}, Span{w[1], w[2]});
          host_of(tree, w[3]);
          at += kHostGroupWords;
          break;
        default:
          return fail("bad record tag");
      }
      children.push_back(std::move(tree));
    }
    if (next_group != end_group) return fail("frame holds fewer group references than groups");
    // The groups taken above are moved-from shells by now, and they are the last `refs` entries.
    groups.erase(groups.begin() + static_cast<ptrdiff_t>(end_group - refs), groups.end());
    if ((header[0] >> 8) == kTopLevel) {
      // The top-level frame must end the words and use up the waiting groups; otherwise output
      // would be dropped unnoticed.
      if (at != word_count || !groups.empty()) return fail("output past the top level's frame");
      out.tokens = std::move(children);
      return out;
    }
    // The finished group becomes the newest one waiting, which keeps siblings in order for their
    // parent's frame.
    groups.push_back(TokenTree::group(delimiter_of(header[0] >> 8), std::move(children),
                                      Span{header[1], header[2]}));
  }
}

ReadBack read_frames(const lk_output& out) {
  return read_frames(out.words, out.word_count,
                     Str(reinterpret_cast<const char*>(out.text), out.text_len));
}

ReadBack read_frames(const Records& records) {
  return read_frames(records.words.data(), records.words.size(), records.text.view());
}

}  // namespace lk
