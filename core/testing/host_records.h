// The Rust side of the bridge, for the tests, fuzzers and benchmarks that call the entry point
// without a compiler: a stream written as its records, and the core's answer rebuilt from its
// frames the way that side rebuilds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/records.h"
#include "syntax/str.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace lk {

// A stream as the Rust side hands it over: records with every span and tree numbered in order.
class HostStream {
 public:
  explicit HostStream(const TokenVec& tokens);

  lk_stream view() const {
    return lk_stream{words_.data(), words_.size(), reinterpret_cast<const uint8_t*>(text_.data()),
                     text_.size()};
  }
  size_t bytes() const { return words_.size() * sizeof(uint32_t) + text_.size(); }
  const Vec<uint32_t>& words() const { return words_; }
  const std::string& text() const { return text_; }

 private:
  Vec<uint32_t> words_;
  std::string text_;
};

// The core's answer rebuilt tree by tree, with the span handles and host indices its records
// give; a host group comes back empty, as `Delimiter::None`, with its host index. `fault` names
// the first record the Rust side would refuse (and `tokens` is then incomplete).
struct ReadBack {
  std::string fault;
  TokenVec tokens;
};
ReadBack read_frames(const uint32_t* words, size_t word_count, Str text);
ReadBack read_frames(const lk_output& out);
ReadBack read_frames(const bridge::Records& records);

}  // namespace lk
