// How the entry points scale with the size of one item: a struct of 1k, 10k and 100k fields (with
// `PinnedDrop`), an enum of as many variants (with every named projection and `project_replace`),
// both through the derive, and a `#[pinned_drop]` impl with a statement per field.
// "per_field" must stay flat from one size to the next: a step that copies what it has appended so
// far on every append shows up here as a per-field time that grows tenfold with the item.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <thread>

#include "bench_inputs.h"

namespace {

using lk::bench::EntryCall;

std::string wide_struct(size_t fields) {
  std::string out = "#[pin(__private(PinnedDrop))] pub struct Wide<T, U> {";
  for (size_t i = 0; i < fields; ++i) {
    const std::string n = std::to_string(i);
    out += i % 2 == 0 ? " #[pin] f" + n + ": T," : " f" + n + ": Option<U>,";
  }
  return out + " }";
}

std::string wide_enum(size_t variants) {
  std::string out =
      "#[pin(__private(project = WideProj, project_ref = WideProjRef, "
      "project_replace = WideProjOwn))] enum Wide<T, U> {";
  for (size_t i = 0; i < variants; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 3) {
      case 0:
        out += " V" + n + " { #[pin] a: T, b: U },";
        break;
      case 1:
        out += " V" + n + "(#[pin] T, u8),";
        break;
      default:
        out += " V" + n + ",";
        break;
    }
  }
  return out + " }";
}

std::string wide_drop(size_t fields) {
  std::string out =
      "impl<T, U> PinnedDrop for Wide<T, U> { fn drop(self: Pin<&mut Self>) { "
      "let this = self.project();";
  for (size_t i = 0; i < fields; ++i) out += " let _ = &this.f" + std::to_string(i) + ";";
  return out + " } }";
}

void time_one(benchmark::State& state, uint32_t entry, const std::string& item) {
  bool ok = true;
  const EntryCall call = lk::bench::make_call(entry, "", item, ok);
  if (!ok) return state.SkipWithError("the item did not lex");
  // A thread of its own, as in expand_bench.cpp: rustc expands on one it started.
  std::thread worker([&] {
    for (auto _ : state) {
      if (!lk::bench::run(call)) {
        state.SkipWithError("the core refused the item");
        return;
      }
    }
  });
  worker.join();
  state.counters["per_field"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScaleStruct(benchmark::State& state) {
  time_one(state, lk::bridge::kEntryDerive, wide_struct(static_cast<size_t>(state.range(0))));
}
void BM_ScaleEnum(benchmark::State& state) {
  time_one(state, lk::bridge::kEntryDerive, wide_enum(static_cast<size_t>(state.range(0))));
}
void BM_ScalePinnedDrop(benchmark::State& state) {
  time_one(state, lk::bridge::kEntryPinnedDrop, wide_drop(static_cast<size_t>(state.range(0))));
}

// Wall time: the entry point may run the call on a thread of its own.
BENCHMARK(BM_ScaleStruct)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleEnum)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScalePinnedDrop)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
