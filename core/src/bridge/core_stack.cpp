// A joinable thread per call, unless the caller's own stack is enough: nothing outlives the call.
// Every platform difference of the core is here: how a thread with a given stack is started, and
// how a thread finds the bounds of its own stack.
#include "bridge/core_stack.h"

#include <cstdint>

#if defined(_WIN32)
// The four functions of the Windows API this file uses, declared as the API does: <windows.h> is
// larger than all the core's other headers together and defines macros (`min`, `max`, …) that
// would reach every source compiled in the same unit.
extern "C" {
__declspec(dllimport) void* __stdcall CreateThread(void* attributes, size_t stack_bytes,
                                                   unsigned long(__stdcall* start)(void*),
                                                   void* argument, unsigned long flags,
                                                   unsigned long* thread_id);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void* handle,
                                                                  unsigned long milliseconds);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
__declspec(dllimport) void __stdcall GetCurrentThreadStackLimits(uintptr_t* low, uintptr_t* high);
}
#else
#include <pthread.h>
#endif

namespace lk {
namespace {

struct CoreStackCall {
  void (*body)(void*);
  void* context;
};

// The lowest address of the calling thread's stack and its size, or false when they cannot be
// told.
bool find_own_stack(uintptr_t& bottom, size_t& size);

#if defined(_WIN32)

unsigned long __stdcall core_thread_main(void* arg) {
  CoreStackCall* call = static_cast<CoreStackCall*>(arg);
  call->body(call->context);
  return 0;
}

bool start_and_join(CoreStackCall& call, size_t stack_bytes) {
  // The size is address space reserved, as on the other platforms, not memory committed.
  constexpr unsigned long kStackSizeIsReservation = 0x00010000;
  constexpr unsigned long kWaitForever = 0xFFFFFFFF;
  constexpr unsigned long kWaitDone = 0;
  void* thread =
      CreateThread(nullptr, stack_bytes, core_thread_main, &call, kStackSizeIsReservation, nullptr);
  if (thread == nullptr) return false;
  const bool joined = WaitForSingleObject(thread, kWaitForever) == kWaitDone;
  CloseHandle(thread);
  return joined;
}

bool find_own_stack(uintptr_t& bottom, size_t& size) {
  uintptr_t low = 0;
  uintptr_t high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  // The lowest pages are the guard pages and the room the system keeps for handling an overflow,
  // which a call must not reach.
  constexpr uintptr_t kGuard = uintptr_t{64} << 10;
  if (low == 0 || high <= low + kGuard) return false;
  bottom = low + kGuard;
  size = high - bottom;
  return true;
}

#else

void* core_thread_main(void* arg) {
  CoreStackCall* call = static_cast<CoreStackCall*>(arg);
  call->body(call->context);
  return nullptr;
}

bool start_and_join(CoreStackCall& call, size_t stack_bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                       pthread_create(&thread, &attr, core_thread_main, &call) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return false;
  return pthread_join(thread, nullptr) == 0;
}

#if defined(__APPLE__)

bool find_own_stack(uintptr_t& bottom, size_t& size) {
  // Darwin gives the top of the stack, the address it grows down from.
  const pthread_t self = pthread_self();
  const auto top = reinterpret_cast<uintptr_t>(pthread_get_stackaddr_np(self));
  const size_t bytes = pthread_get_stacksize_np(self);
  if (top == 0 || bytes == 0 || bytes > top) return false;
  bottom = top - bytes;
  size = bytes;
  return true;
}

#elif defined(__linux__) || defined(__GLIBC__)

// glibc and musl (whose main-thread answer is the part of the stack mapped so far, less than it
// may grow to, which only sends more inputs to the core's own stack).
bool find_own_stack(uintptr_t& bottom, size_t& size) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* low = nullptr;
  size_t bytes = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &bytes) == 0;
  pthread_attr_destroy(&attr);
  if (!known || low == nullptr) return false;
  bottom = reinterpret_cast<uintptr_t>(low);
  size = bytes;
  return true;
}

#else

bool find_own_stack(uintptr_t&, size_t&) { return false; }

#endif
#endif

}  // namespace

bool run_on_core_stack(void (*body)(void*), void* context) {
  CoreStackCall call{body, context};
  return start_and_join(call, kCoreStackBytes);
}

size_t caller_stack_left() {
  // A thread's stack never moves, and asking for it is costly where the thread library reads it
  // from /proc (glibc's main thread): each thread asks once. Trivially destructible, so no
  // thread-exit hook is registered inside the host.
  thread_local uintptr_t bottom = 0;
  thread_local size_t size = 0;
  if (bottom == 0 && !find_own_stack(bottom, size)) return 0;
  const volatile char here = 0;
  const auto at = reinterpret_cast<uintptr_t>(&here);
  if (at <= bottom || at - bottom > size) return 0;
  return at - bottom;
}

bool run_with_stack(size_t needed, void (*body)(void*), void* context) {
#ifndef LK_CORE_STACK_SANITIZED
  if (needed < caller_stack_left()) {
    body(context);
    return true;
  }
  // What the thread library takes from a thread's stack besides the frames: its guard page and,
  // with glibc, every loaded library's thread-local storage, which in the compiler's process is
  // tens of KiB.
  constexpr size_t kThreadShare = size_t{1} << 20;
  constexpr size_t kPage = size_t{64} << 10;
  if (needed < kCoreStackBytes - kThreadShare) {
    CoreStackCall call{body, context};
    return start_and_join(call, (needed + kThreadShare + kPage - 1) / kPage * kPage);
  }
#else
  (void)needed;
#endif
  return run_on_core_stack(body, context);
}

}  // namespace lk
