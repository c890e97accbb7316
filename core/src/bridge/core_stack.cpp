// A joinable thread per call, unless the caller's own stack is enough: nothing outlives the call.
#include "bridge/core_stack.h"

#include <pthread.h>

#include <cstdint>

namespace lk {
namespace {

struct CoreStackCall {
  void (*body)(void*);
  void* context;
};

void* core_thread_main(void* arg) {
  CoreStackCall* call = static_cast<CoreStackCall*>(arg);
  call->body(call->context);
  return nullptr;
}

}  // namespace

bool run_on_core_stack(void (*body)(void*), void* context) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  CoreStackCall call{body, context};
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, kCoreStackBytes) == 0 &&
                       pthread_create(&thread, &attr, core_thread_main, &call) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return false;
  return pthread_join(thread, nullptr) == 0;
}

size_t caller_stack_left() {
#if defined(__GLIBC__)
  // A thread's stack never moves, and asking for it is costly where the thread library reads it
  // from /proc (the main thread): each thread asks once. Trivially destructible, so no thread-exit
  // hook is registered inside the host.
  thread_local uintptr_t bottom = 0;
  thread_local size_t size = 0;
  if (bottom == 0) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;
    size_t bytes = 0;
    const bool known = pthread_attr_getstack(&attr, &low, &bytes) == 0;
    pthread_attr_destroy(&attr);
    if (!known || low == nullptr) return 0;
    bottom = reinterpret_cast<uintptr_t>(low);
    size = bytes;
  }
  const volatile char here = 0;
  const auto at = reinterpret_cast<uintptr_t>(&here);
  if (at <= bottom || at - bottom > size) return 0;
  return at - bottom;
#else
  return 0;
#endif
}

bool run_with_stack(size_t needed, void (*body)(void*), void* context) {
#ifndef LK_CORE_STACK_SANITIZED
  if (needed < caller_stack_left()) {
    body(context);
    return true;
  }
#else
  (void)needed;
#endif
  return run_on_core_stack(body, context);
}

}  // namespace lk
