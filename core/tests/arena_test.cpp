// The call's arena: blocks of every size are aligned, distinct and keep their bytes, a block
// given back is taken again, slabs emptied and refilled stay sound, what a heap scope takes
// outlives the arena, and an expansion whose memory runs out at any allocation ends in the clean
// failure, with its output and templates intact for the next call; what a call lets go, large
// blocks included, goes back with its arena.
#include "syntax/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "bench/bench_inputs.h"
#include "bridge/records.h"
#include "syntax/node.h"
#include "syntax/token.h"
#include "syntax/vec.h"
#include "testing/global_new.h"

// Allocation that fails on request: the countdown is armed on this thread only, so every other
// test allocates as usual. Not under AddressSanitizer, whose own operators check every test's
// new and delete against each other, nor on Windows, whose C library frees aligned blocks with
// a function of their own.
#if !defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
#define LK_FAILING_NEW 1
namespace {
thread_local long t_allocations_left = -1;  // negative: never fail
thread_local long t_live_blocks = 0;        // taken on this thread and not given back

void* counted(size_t size, size_t align) {
  if (t_allocations_left == 0) return nullptr;
  if (t_allocations_left > 0) --t_allocations_left;
  if (size == 0) size = 1;
  void* block = align > alignof(std::max_align_t)
                    ? std::aligned_alloc(align, (size + align - 1) / align * align)
                    : std::malloc(size);
  if (block != nullptr) ++t_live_blocks;
  return block;
}

void released(void* block) {
  if (block != nullptr) --t_live_blocks;
  std::free(block);
}
}  // namespace

LK_GLOBAL_NEW(counted, released)
#endif

namespace lk {
namespace {

// Every size class and the sizes at their edges, up to past the largest the arena serves.
const size_t kSizes[] = {1,   7,   8,   9,   24,   40,   41,   255,  256,  257,  320,
                         321, 511, 512, 513, 1000, 2048, 3000, 4095, 4096, 4097, 10000};

TEST(Arena, BlocksOfEverySizeAreAlignedDistinctAndKeepTheirBytes) {
  CallArena arena;
  // Enough of each size to fill the first block and several slabs.
  constexpr size_t kEach = 200;
  Vec<void*> blocks;
  for (size_t size : kSizes) {
    for (size_t i = 0; i < kEach; ++i) {
      void* block = block_alloc(size);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % kBlockAlign, 0u) << size;
      std::memset(block, static_cast<int>(blocks.size() % 251), size);
      blocks.push_back(block);
    }
  }
  size_t at = 0;
  for (size_t size : kSizes) {
    for (size_t i = 0; i < kEach; ++i, ++at) {
      const auto* bytes = static_cast<const unsigned char*>(blocks[at]);
      const auto expected = static_cast<unsigned char>(at % 251);
      ASSERT_TRUE(bytes[0] == expected && bytes[size - 1] == expected) << size << " #" << i;
    }
  }
  at = 0;
  for (size_t size : kSizes) {
    for (size_t i = 0; i < kEach; ++i) block_free(blocks[at++], size);
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer blocks come from the heap, which reuses them as it likes.
TEST(Arena, ABlockGivenBackIsTakenAgainBySizeFromTheFirstBlockAndFromASlab) {
  CallArena arena;
  Vec<void*> taken;
  // Past the first block: 64 KiB of 40-byte blocks and more.
  for (size_t i = 0; i < 4000; ++i) taken.push_back(block_alloc(40));
  for (size_t at : {size_t{10}, size_t{3990}}) {
    block_free(taken[at], 40);
    EXPECT_EQ(block_alloc(36), taken[at]) << at;  // the same size class
  }
  for (void* block : taken) block_free(block, 40);
}
#endif

TEST(Arena, SlabsEmptiedAndRefilledKeepEveryBlockSound) {
  CallArena arena;
  for (int round = 0; round < 3; ++round) {
    Vec<Vec<uint32_t>> vectors;
    for (uint32_t i = 0; i < 3000; ++i) {
      vectors.emplace_back();
      for (uint32_t j = 0; j <= i % 70; ++j) vectors.back().push_back(i + j);
    }
    // Every other one given back, the rest grown: slabs empty, fill and take new sizes.
    for (size_t i = 0; i < vectors.size(); i += 2) Vec<uint32_t>().swap(vectors[i]);
    for (size_t i = 1; i < vectors.size(); i += 2) vectors[i].resize(vectors[i].size() * 3);
    for (uint32_t i = 1; i < 3000; i += 2) {
      ASSERT_EQ(vectors[i].size(), (i % 70 + 1) * 3u);
      for (uint32_t j = 0; j <= i % 70; ++j) ASSERT_EQ(vectors[i][j], i + j);
    }
  }
}

TEST(Arena, TreesBuiltInACallPrintAsTheyDoOnTheHeap) {
  auto build = [] {
    const Span s = Span::at(1);
    TokenVec body;
    for (int i = 0; i < 500; ++i) {
      body.push_back(TokenTree::ident("field" + decimal(static_cast<size_t>(i)), s));
      body.push_back(TokenTree::punct(',', Spacing::Alone, s));
    }
    NodePtr root = make_node(NodeKind::Block, TokenTree::group(Delimiter::Brace, body, s));
    for (const TokenTree& t : body) root->add(t);
    NodePtr copy = clone(*root);
    root.reset();
    return std::string(to_string(into_tokens(std::move(copy))));
  };
  const std::string on_heap = build();
  std::string in_call;
  {
    CallArena arena;
    in_call = build();
  }
  EXPECT_EQ(in_call, on_heap);
  EXPECT_EQ(in_call.substr(0, 20), "{field0 , field1 , f");
}

TEST(Arena, WhatAHeapScopeTakesOutlivesTheArena) {
  Vec<uint32_t> kept;
  {
    CallArena arena;
    Vec<uint32_t> scratch(100);
    HeapScope heap;
    for (uint32_t i = 0; i < 1000; ++i) kept.push_back(i);
  }
  kept.push_back(1000);
  for (uint32_t i = 0; i <= 1000; ++i) ASSERT_EQ(kept[i], i);
}

#if defined(LK_FAILING_NEW)
// A tree and tokens let go in a call, with vectors past the largest block size and a large block
// never given back, leave the heap as it was once the arena is gone; outside a call, what is let
// go is freed by its owner as usual.
TEST(Arena, WhatACallLetsGoGoesBackWithTheArena) {
  const Span s = Span::at(1);
  auto make = [&](TokenVec& tokens, NodePtr& tree) {
    tree = make_node(NodeKind::Block, TokenTree::group(Delimiter::Brace, {}, s));
    for (size_t i = 0; i < 3000; ++i) {
      tokens.push_back(TokenTree::ident("name" + decimal(i), s));
      tree->add(tokens.back());
    }
    tree->add(make_node(NodeKind::Block));
  };
  const long before = t_live_blocks;
  {
    CallArena arena;
    EXPECT_TRUE(in_call_arena());
    EXPECT_NE(block_alloc(100000), nullptr);
    TokenVec tokens;
    NodePtr tree;
    make(tokens, tree);
    ASSERT_GT(tokens.capacity() * sizeof(TokenTree), 4096u);
    {
      HeapScope heap;
      EXPECT_FALSE(in_call_arena());
    }
    let_go(std::move(tree));
    let_go(std::move(tokens));
    EXPECT_TRUE(tokens.empty());
  }
  EXPECT_EQ(t_live_blocks, before);
  EXPECT_FALSE(in_call_arena());
  {
    TokenVec tokens;
    NodePtr tree;
    make(tokens, tree);
    let_go(std::move(tree));
    let_go(std::move(tokens));
    EXPECT_TRUE(tree != nullptr && tokens.size() == 3000);
  }
  EXPECT_EQ(t_live_blocks, before);
}

// Each allocation of a call fails in turn: the call ends in the clean failure or succeeds, and
// the next call's output is what it was.
TEST(Arena, ACallOutOfMemoryAtAnyAllocationFailsCleanlyAndTheNextCallIsWhole) {
  bool ok = true;
  const bench::EntryCall call =
      bench::make_call(bridge::kEntryLatchkit, "project_replace",
                       "struct Wrapper<'a, T: ?Sized> { #[pin] inner: &'a mut T, other: u8, }", ok);
  ASSERT_TRUE(ok);
  const lk_stream args = call.args.view();
  const lk_stream item = call.item.view();
  auto expand = [&](std::string& text, long fail_at = -1) {
    lk_output out{};
    t_allocations_left = fail_at;
    const int32_t status = latchkit_expand(call.entry, &args, &item, &out);
    t_allocations_left = -1;
    text.assign(reinterpret_cast<const char*>(out.text), out.text_len);
    latchkit_output_free(&out);
    return status;
  };
  std::string whole;
  ASSERT_EQ(expand(whole), bridge::kStatusOk) << whole;
  size_t failed = 0;
  for (long fail_at = 0;; ++fail_at) {
    std::string text;
    const int32_t status = expand(text, fail_at);
    if (status == bridge::kStatusOk) {
      EXPECT_EQ(text, whole) << "failing allocation " << fail_at;
      break;
    }
    ASSERT_EQ(text, "latchkit internal error: out of memory") << fail_at;
    ++failed;
    std::string again;
    ASSERT_EQ(expand(again), bridge::kStatusOk);
    ASSERT_EQ(again, whole) << "after failing allocation " << fail_at;
  }
  // The call allocates: the first allocations of its arena and of its records fail.
  EXPECT_GE(failed, 2u);
}
#endif

}  // namespace
}  // namespace lk
