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

// The same for any callable: on_core_stack([&] { … }).
template <class F>
[[nodiscard]] bool on_core_stack(F&& f) {
  return run_on_core_stack([](void* p) { (*static_cast<F*>(p))(); }, &f);
}

}  // namespace lk
