#!/usr/bin/env bash
# The hosts and build conventions of latchkit-macros/build.rs (its C++ build lives in
# latchkit-macros/build/cxx.rs; tests/build-script runs it outside cargo as `build-core`):
#   mingw         the core built by build.rs's own code for x86_64-pc-windows-gnu with MinGW-w64's
#                 g++, and the C++ test suite cross-built against that archive and run under Wine:
#                 the Windows thread and stack code of the core;
#   msvc          build.rs's MSVC path (`cl` and `lib` dialects) through stand-ins that check every
#                 argument and forward to clang-cl and llvm-lib, for x86_64-pc-windows-msvc;
#   memory-limit  a user crate of 50-, 100- and 400-field items builds under `ulimit -v 520000`.
# Each mode installs the Debian packages it needs. Environment: CARGO_TARGET_DIR, LATCHKIT_JOBS.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${LATCHKIT_JOBS:-$(nproc)}
target=${CARGO_TARGET_DIR:-$root/target}
if ! command -v cargo >/dev/null && [[ -x $HOME/.cargo/bin/cargo ]]; then
  PATH=$HOME/.cargo/bin:$PATH
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=need-packages.sh
source "$root/scripts/need-packages.sh"

# The driver that runs build.rs's C++ build for any target.
build_core_tool() {
  CARGO_TARGET_DIR=$target/build-script cargo build --quiet -j "$jobs" \
    --manifest-path "$root/tests/build-script/Cargo.toml"
  echo "$target/build-script/debug/build-core"
}

# build_core OUT TARGET VAR=VALUE...: the core's archive for TARGET in OUT, as build.rs makes it
# (cargo's variables set as cargo sets them for a build script); prints its cargo lines to
# OUT/lines.
build_core() {
  local out=$1 triple=$2 tool
  shift 2
  tool=$(build_core_tool)
  mkdir -p "$out"
  env -u CXX -u CXXFLAGS -u AR -u CXXSTDLIB -u RUSTC_WRAPPER -u CARGO_MAKEFLAGS \
    OUT_DIR="$out" TARGET="$triple" HOST=x86_64-unknown-linux-gnu OPT_LEVEL=0 DEBUG=false \
    NUM_JOBS="$jobs" CARGO_PKG_NAME=latchkit-macros "$@" \
    "$tool" "$root/core/src" latchkit_core_v0_1_0 LATCHKIT_ABI_TAG=v0_1_0 >"$out/lines"
}

mingw() {
  need_packages g++-mingw-w64-x86-64-posix wine64 libgtest-dev cmake
  local wine=/usr/lib/wine/wine64
  [[ -x $wine ]] || wine=$(command -v wine64)
  local core=$work/core
  build_core "$core" x86_64-pc-windows-gnu CXX=x86_64-w64-mingw32-g++-posix \
    AR=x86_64-w64-mingw32-ar
  grep -qx "cargo::rustc-link-lib=static=latchkit_core_v0_1_0" "$core/lines" || {
    echo "build.rs's lines for windows-gnu do not link the core:" >&2
    cat "$core/lines" >&2
    return 1
  }
  [[ -f $core/liblatchkit_core_v0_1_0.a ]] || {
    echo "no liblatchkit_core_v0_1_0.a for windows-gnu" >&2
    return 1
  }
  # The thread and stack functions of the Windows API are what the archive imports.
  local imports
  imports=$(x86_64-w64-mingw32-nm "$core/liblatchkit_core_v0_1_0.a" | grep -o '__imp_[A-Za-z]*' |
    sort -u | tr '\n' ' ')
  [[ $imports == "__imp_CloseHandle __imp_CreateThread __imp_GetCurrentThreadStackLimits __imp_WaitForSingleObject " ]] || {
    echo "unexpected Windows imports of the core: $imports" >&2
    return 1
  }

  local build=$work/tests
  cmake -S "$root/core" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" -DCMAKE_EXE_LINKER_FLAGS=-static \
    -DLATCHKIT_GTEST_SOURCE=/usr/src/googletest \
    -DLATCHKIT_CORE_LIBRARY="$core/liblatchkit_core_v0_1_0.a" -DLATCHKIT_CORE_ABI_TAG=v0_1_0 \
    >/dev/null
  cmake --build "$build" -j "$jobs" --target latchkit_tests >/dev/null
  export WINEPREFIX=$work/wine WINEDEBUG=-all
  local log=$work/tests.log
  (cd "$root" && "$wine" "$build/latchkit_tests.exe") >"$log" 2>&1 || {
    tail -n 60 "$log"
    echo "the C++ tests failed under Wine" >&2
    return 1
  }
  grep -E '^\[  PASSED  \]|tests ran' "$log"
  echo "the C++ suite, cross-built with MinGW-w64 against build.rs's archive, passes under Wine"
}

# Stand-ins for MSVC's `cl` and `lib` in DIR: each refuses any argument outside the dialect and
# the exact flags build.rs is to pass (the C runtime from $EXPECT_CRT), logs its call to
# DIR/calls, and hands the rest to clang-cl and llvm-lib for x86_64-pc-windows-msvc. MinGW-w64's
# headers stand in for MSVC's, whose library this machine lacks.
msvc_stand_ins() {
  local dir=$1 llvm
  llvm=$(ls -d /usr/lib/llvm-*/bin | sort -V | tail -n1)
  local cxx=/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
  mkdir -p "$dir"
  cat >"$dir/cl" <<EOF2
#!/usr/bin/env bash
set -euo pipefail
echo "cl \$*" >>"$dir/calls"
wrong() { echo "cl stand-in: \$1 in: \$*" >&2; exit 2; }
expected=(/nologo /std:c++17 /EHsc /utf-8 /Gy /Gw "\$EXPECT_CRT" /O1)
for ((i = 0; i < \${#expected[@]}; i++)); do
  arg=\${@:\$((i + 1)):1}
  [[ \$arg == "\${expected[i]}" ]] || wrong "expected \${expected[i]} at \$((i + 1)), found \$arg" "\$@"
done
sources=0 outputs=0 after_c=0
for arg in "\${@:\$((\${#expected[@]} + 1))}"; do
  if ((after_c)); then
    [[ \$arg == *.cpp && -f \$arg ]] || wrong "/c without a source" "\$@"
    after_c=0 sources=\$((sources + 1))
    continue
  fi
  case \$arg in
    /c) after_c=1 ;;
    /Fo*.obj) outputs=\$((outputs + 1)) ;;
    /I/*) [[ -d \${arg#/I} ]] || wrong "include directory \$arg missing" "\$@" ;;
    /DLATCHKIT_ABI_TAG=v0_1_0) ;;
    *) wrong "unexpected argument \$arg" "\$@" ;;
  esac
done
((sources == 1 && outputs == 1)) || wrong "one source and one /Fo expected" "\$@"
exec "$llvm/clang-cl" --target=x86_64-pc-windows-msvc -imsvc "$cxx" \
  -imsvc "$cxx/x86_64-w64-mingw32" -imsvc /usr/share/mingw-w64/include "\$@"
EOF2
  cat >"$dir/lib" <<EOF2
#!/usr/bin/env bash
set -euo pipefail
echo "lib \$*" >>"$dir/calls"
wrong() { echo "lib stand-in: \$1 in: \$*" >&2; exit 2; }
[[ \${1:-} == /nologo ]] || wrong "no /nologo first" "\$@"
[[ \${2:-} == /OUT:*.lib ]] || wrong "no /OUT:….lib second" "\$@"
for object in "\${@:3}"; do
  [[ \$object == *.obj && -f \$object ]] || wrong "not an object: \$object" "\$@"
done
((\$# > 2)) || wrong "no objects" "\$@"
exec "$llvm/llvm-lib" "\$@"
EOF2
  chmod +x "$dir/cl" "$dir/lib"
}

msvc() {
  need_packages clang clang-tools llvm g++-mingw-w64-x86-64-posix
  local bin=$work/bin core=$work/core
  msvc_stand_ins "$bin"
  # No CXX and no AR: on an MSVC target, build.rs is to find `cl` and `lib` by their names.
  PATH=$bin:$PATH EXPECT_CRT=/MD build_core "$core" x86_64-pc-windows-msvc || return 1
  local library=$core/latchkit_core_v0_1_0.lib
  [[ -f $library ]] || { echo "no latchkit_core_v0_1_0.lib" >&2; return 1; }
  local symbols
  symbols=$(llvm-nm "$library" 2>/dev/null)
  grep -q ' T latchkit_expand_v0_1_0$' <<<"$symbols" || {
    echo "the archive defines no latchkit_expand_v0_1_0" >&2
    return 1
  }
  local expected
  expected=$(printf '%s\n' "cargo::rustc-link-search=native=$core" \
    "cargo::rustc-link-lib=static=latchkit_core_v0_1_0")
  [[ $(grep '^cargo::rustc-link' "$core/lines") == "$expected" ]] || {
    echo "unexpected link lines (MSVC links its C++ runtime itself):" >&2
    cat "$core/lines" >&2
    return 1
  }
  local compiles
  compiles=$(grep -c '^cl ' "$bin/calls")
  # Unchanged sources: nothing compiled again, nothing archived again.
  : >"$bin/calls"
  PATH=$bin:$PATH EXPECT_CRT=/MD build_core "$core" x86_64-pc-windows-msvc || return 1
  [[ ! -s $bin/calls ]] || { echo "an unchanged core was built again:" >&2; cat "$bin/calls" >&2; return 1; }
  # crt-static: the static C runtime, every unit again.
  PATH=$bin:$PATH EXPECT_CRT=/MT build_core "$core" x86_64-pc-windows-msvc \
    CARGO_CFG_TARGET_FEATURE=crt-static,sse2 || return 1
  [[ $(grep -c '^cl ' "$bin/calls") == "$compiles" ]] || {
    echo "crt-static should rebuild all $compiles units" >&2
    return 1
  }
  echo "build.rs's MSVC path: $compiles units in cl's dialect (/MD, then /MT with crt-static), archived by lib; an unchanged core is not rebuilt"
}

# A user crate whose items need more stack than a small one: under an address-space limit that
# rustc alone survives, every one expands (a 128 MiB thread per call would not be mapped).
memory_limit() {
  local user=$work/memory-limit
  mkdir -p "$user/src"
  cat >"$user/Cargo.toml" <<EOF2
[package]
name = "memory-limit"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
latchkit = { path = "$root/latchkit" }

[workspace]
EOF2
  local n i main=$user/src/main.rs
  : >"$main"
  for n in 50 100 400; do
    {
      echo "#[latchkit::latchkit]"
      echo "pub struct Fields$n {"
      for ((i = 0; i < n / 2; i++)); do
        echo "    #[pin] pinned$i: u8,"
        echo "    plain$i: u16,"
      done
      echo "}"
    } >>"$main"
  done
  echo 'fn main() { println!("{}", std::mem::size_of::<Fields400>()); }' >>"$main"
  # Dependencies first, without the limit; then the crate itself, with it.
  (cd "$user" && CARGO_TARGET_DIR=$work/target cargo build --quiet -j "$jobs") || return 1
  touch "$main"
  local output
  output=$(cd "$user" && ulimit -v 520000 && CARGO_TARGET_DIR=$work/target cargo build -j 1 2>&1) || {
    echo "$output" >&2
    echo "the items did not expand under ulimit -v 520000" >&2
    return 1
  }
  echo "50-, 100- and 400-field items expand under ulimit -v 520000"
}

case ${1:-} in
  mingw) mingw ;;
  msvc) msvc ;;
  memory-limit) memory_limit ;;
  *)
    echo "usage: $0 mingw|msvc|memory-limit" >&2
    exit 2
    ;;
esac
