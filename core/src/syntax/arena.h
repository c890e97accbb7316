// Memory for one expansion. The syntax layer's blocks (vector buffers, nodes, token payloads)
// come from an arena that belongs to the call and goes back in one piece when the call ends: at
// the level the core is compiled at, the heap's malloc and free were a third of an expansion's
// instructions. The arena is the call's own, reached through the thread it runs on, so that the
// containers stay one word smaller than an allocator pointer would make them, and the process's
// global `operator new`, which rustc's own code shares, is left alone.
#pragma once

#include <cstddef>

namespace lk {

// Blocks are aligned for any of the core's value types: words and pointers.
inline constexpr size_t kBlockAlign = 8;

// A block of `bytes` (at least one), from the arena of the call running on this thread, else
// from the heap. Throws std::bad_alloc when there is no memory.
void* block_alloc(size_t bytes);
// Gives back a block of `block_alloc` (null is ignored), with the size it was asked for; the
// size says where it came from. Under the scope it was taken in: a block the heap gave may not
// be given to an arena's scope, nor an arena's block outlive its scope.
void block_free(void* block, size_t bytes) noexcept;

// Whether blocks on this thread come from a call's arena, which takes every block it gave back
// when the call ends: a value whose memory is all such blocks (a syntax tree, a token sequence)
// need not then be freed piece by piece just before (`let_go`).
bool in_call_arena();

namespace detail {
struct Arena;
}

// While it lives, blocks on this thread come from an arena of their own, which its destructor
// gives back whole. Every value that holds such a block must be gone by then: the expansion's
// trees and vectors live inside the scope, its output outside (see `HeapScope`).
class CallArena {
 public:
  CallArena();
  ~CallArena();
  CallArena(const CallArena&) = delete;
  CallArena& operator=(const CallArena&) = delete;

 private:
  detail::Arena* arena_;
  detail::Arena* outer_;
};

// While it lives, blocks on this thread come from the heap again: for what outlives the call
// (the records handed to the caller, the token templates kept for the life of the process).
class HeapScope {
 public:
  HeapScope();
  ~HeapScope();
  HeapScope(const HeapScope&) = delete;
  HeapScope& operator=(const HeapScope&) = delete;

 private:
  detail::Arena* outer_;
};

}  // namespace lk
