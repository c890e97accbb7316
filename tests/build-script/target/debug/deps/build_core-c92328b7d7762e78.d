/work/wt-hosts/tests/build-script/target/debug/deps/build_core-c92328b7d7762e78.d: src/main.rs src/../../../latchkit-macros/build/cxx.rs src/table.rs

/work/wt-hosts/tests/build-script/target/debug/deps/build_core-c92328b7d7762e78: src/main.rs src/../../../latchkit-macros/build/cxx.rs src/table.rs

src/main.rs:
src/../../../latchkit-macros/build/cxx.rs:
src/table.rs:
