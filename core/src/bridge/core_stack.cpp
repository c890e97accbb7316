// A joinable thread per call: creating one costs microseconds, and nothing outlives the call.
#include "bridge/core_stack.h"

#include <pthread.h>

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

}  // namespace lk
