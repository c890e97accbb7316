// The stack the core runs on. The compiler calls a macro on whatever thread it chose, with the
// stack that thread has (rustc's main thread, a proc-macro server's worker), and the syntax layer
// recurses once per nesting level of its input. So the core takes a thread of its own whose stack
// is sized for the deepest input it accepts (kMaxParseDepth, kMaxNesting, the tree height bound),
// measured per form with core/fuzz/stack_depth.cpp; beyond those limits input is "too deeply
// nested", never a stack overflow.
#pragma once

#include <cstddef>

namespace lk {

#if defined(__SANITIZE_ADDRESS__)
#define LK_CORE_STACK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LK_CORE_STACK_SANITIZED 1
#endif
#endif

// Reserved address space, not memory: the pages a call does not reach are never touched. Under
// AddressSanitizer every frame is several times larger.
#ifdef LK_CORE_STACK_SANITIZED
inline constexpr size_t kCoreStackBytes = size_t{512} << 20;
#else
inline constexpr size_t kCoreStackBytes = size_t{128} << 20;
#endif

// Runs `body(context)` on a thread with kCoreStackBytes of stack and waits for it; false when no
// such thread could be started (then `body` has not run). `body` must not throw.
[[nodiscard]] bool run_on_core_stack(void (*body)(void*), void* context);

// A bound on the stack one expansion takes per token record of its input, and the fixed part on
// top of it: nesting, and with it recursion, is at most one level per record. The tests hold the
// entry points to it at g++ -O0, the largest frames outside the sanitizers (the worst nesting form
// takes about 5.4 KiB a level, and a level is at least one record).
inline constexpr size_t kStackPerRecord = size_t{8} << 10;
inline constexpr size_t kStackFixed = size_t{512} << 10;

// Bytes of stack left below the caller on its own thread, or 0 when that cannot be told (another
// platform, or a stack the thread library does not know, such as a segment a growing-stack
// library switched to).
size_t caller_stack_left();

// Runs `body(context)` right here when the caller's stack holds `needed` bytes more, else on a
// thread whose stack reserves `needed` and the thread library's own share of it (at most
// kCoreStackBytes); false when no such thread could be started. Starting a thread costs more than
// a small expansion itself, and more the larger its stack: beyond a few MiB the thread library
// keeps none for reuse. Sized to the input, a thread also starts where address space is limited
// (`ulimit -v`), which the full reservation does not. Under AddressSanitizer, whose frames the
// bound does not cover, always on a full core stack.
[[nodiscard]] bool run_with_stack(size_t needed, void (*body)(void*), void* context);

// The same for any callable: on_core_stack([&] { … }).
template <class F>
[[nodiscard]] bool on_core_stack(F&& f) {
  return run_on_core_stack([](void* p) { (*static_cast<F*>(p))(); }, &f);
}

template <class F>
[[nodiscard]] bool with_stack(size_t needed, F&& f) {
  return run_with_stack(
      needed, [](void* p) { (*static_cast<F*>(p))(); }, &f);
}

}  // namespace lk
