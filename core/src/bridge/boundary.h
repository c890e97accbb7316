// The boundary between the core and its caller: whatever a step of the core throws ends here as an
// internal failure whose message the Rust side panics with. Nothing thrown gets past it: an
// exception unwinding into Rust would abort the compiler.
#pragma once

#include <cstdint>
#include <type_traits>

#include "bridge/records.h"
#include "syntax/str.h"

namespace lk::bridge {

// Hands `records` to the caller through `out`, which then owns them until latchkit_output_free.
void publish(lk_output* out, Records&& records);
// An internal failure "latchkit internal error: «message»".
int32_t fail(lk_output* out, Str message);
// For when even the message cannot be allocated: points at a constant, owns nothing.
int32_t fail_static(lk_output* out, Str message);

// Runs `step(context)`, which fills `out` and returns a status. A broken invariant
// (`internal_error`) comes back as its message alone, any other exception as an internal failure.
int32_t guarded(lk_output* out, int32_t (*step)(void*), void* context) noexcept;

template <class F>
int32_t guarded(lk_output* out, F&& step) noexcept {
  using Step = std::remove_reference_t<F>;
  void* context = const_cast<void*>(static_cast<const void*>(&step));
  return guarded(
      out, [](void* p) { return (*static_cast<Step*>(p))(); }, context);
}

}  // namespace lk::bridge
