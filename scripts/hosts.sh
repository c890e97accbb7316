#!/usr/bin/env bash
# The hosts and build conventions of latchkit-macros/build.rs (its C++ build lives in
# latchkit-macros/build/cxx.rs; tests/build-script runs it outside cargo as `build-core`):
#   mingw         the core built by build.rs's own code for x86_64-pc-windows-gnu with MinGW-w64's
#                 g++, and the C++ test suite cross-built against that archive and run under Wine:
#                 the Windows thread and stack code of the core;
#   msvc          build.rs's MSVC path (`cl` and `lib` dialects) through stand-ins that check every
#                 argument and forward to clang-cl and llvm-lib, for x86_64-pc-windows-msvc;
#   memory-limit  a user crate of 50-, 100- and 400-field items checks under `ulimit -v 560000`;
#   jobserver     no more C++ compilers at once than cargo's jobserver grants (cargo's own pipe, a
#                 fifo of this script's, make's pipe), every token given back, also when the
#                 compilers fail beside a second build script;
#   sccache       with RUSTC_WRAPPER=sccache, a second clean build takes the C++ units from
#                 sccache's cache (a private server and cache directory).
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
  local log=$work/tests.log status=0
  (cd "$root" && "$wine" "$build/latchkit_tests.exe") >"$log" 2>&1 || status=$?
  # Wine's server outlives the tests and still writes to the prefix for a while: stop it and wait
  # for it, or the removal of the work directory at exit races it and fails the step.
  local server=${wine%/*}/wineserver
  [[ -x $server ]] || server=$(command -v wineserver || echo true)
  "$server" -k 2>/dev/null || true
  "$server" -w 2>/dev/null || true
  ((status == 0)) || {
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
# rustc alone survives, every one expands (a 128 MiB thread per call would not be mapped). The
# crate is checked, not built: LLVM's worker threads took rustc itself to the edge of a limit this
# tight, which made the step fail for rustc's sake now and then. Measured here (15 cores): the
# items check under 540000 KiB and not under 500000; with a 128 MiB thread per call they needed
# 600000 and failed under 560000.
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
  (cd "$user" && CARGO_TARGET_DIR=$work/target cargo check --quiet -j "$jobs") || return 1
  touch "$main"
  local output limit=560000
  output=$(cd "$user" && ulimit -v $limit && CARGO_TARGET_DIR=$work/target cargo check -j 1 2>&1) || {
    echo "$output" >&2
    echo "the items did not expand under ulimit -v $limit" >&2
    return 1
  }
  echo "50-, 100- and 400-field items expand under ulimit -v $limit"
}

# A compiler for CXX that counts the C++ compilers running at once in DIR/log (each line the
# number running, its process and what it does), then runs g++.
counting_cxx() {
  local dir=$1
  mkdir -p "$dir"
  cat >"$dir/cxx" <<EOF2
#!/usr/bin/env bash
count() {
  {
    flock 9
    local n=\$(( \$(cat "$dir/now" 2>/dev/null || echo 0) \$1 1 ))
    echo "\$n" >"$dir/now"
    echo "\$n \$\$ \$2" >>"$dir/log"
  } 9>"$dir/lock"
}
count + start
g++ "\$@"
status=\$?
count - end
exit \$status
EOF2
  chmod +x "$dir/cxx"
  : >"$dir/log"
  echo 0 >"$dir/now"
}

# The most C++ compilers that ran at once, by the log of counting_cxx DIR.
most_at_once() {
  awk 'BEGIN { m = 0 } $1 > m { m = $1 } END { print m }' "$1/log"
}

# A workspace of two crates whose build scripts both compile the core with build.rs's code: a
# user of latchkit-macros, and a crate whose own build script includes build/cxx.rs.
two_build_scripts() {
  local ws=$1
  mkdir -p "$ws/user/src" "$ws/second/src"
  printf '[workspace]\nmembers = ["user", "second"]\nresolver = "2"\n' >"$ws/Cargo.toml"
  printf '[package]\nname = "user"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n[dependencies]\nlatchkit-macros = { path = "%s" }\n' \
    "$root/latchkit-macros" >"$ws/user/Cargo.toml"
  printf '[package]\nname = "second"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n' \
    >"$ws/second/Cargo.toml"
  : >"$ws/user/src/lib.rs"
  : >"$ws/second/src/lib.rs"
  cat >"$ws/second/build.rs" <<EOF2
#[path = "$root/latchkit-macros/build/cxx.rs"]
mod cxx;

fn main() {
    let core = std::path::PathBuf::from("$root/core/src");
    let sources = cxx::cpp_sources(&core);
    cxx::build(
        &cxx::Library {
            name: "second_core",
            sources: &sources,
            include_dirs: &[core],
            defines: &["LATCHKIT_ABI_TAG=second".to_string()],
        },
        &mut || {},
    );
}
EOF2
}

# tokens_left FD: reads every token of the fifo jobserver open on FD, and prints how many it held.
tokens_left() {
  local n=0
  while IFS= read -r -N 1 -t 0.5 -u "$1" _; do n=$((n + 1)); done
  echo "$n"
}

jobserver() {
  need_packages make util-linux
  local ws=$work/jobserver count=$work/count log=$work/jobserver.log most
  two_build_scripts "$ws"
  unset CARGO_MAKEFLAGS MAKEFLAGS MFLAGS RUSTC_WRAPPER CARGO_BUILD_RUSTC_WRAPPER CXXFLAGS

  # Cargo's own jobserver: two build scripts at -j2 have one job each, so two compilers in all
  # (each would run all of its units beside the other's otherwise).
  counting_cxx "$count"
  (cd "$ws" && CXX=$count/cxx CARGO_TARGET_DIR=$work/target-1 timeout 600 cargo build -j2) \
    >"$log" 2>&1 || { cat "$log" >&2; echo "the -j2 build failed" >&2; return 1; }
  most=$(most_at_once "$count")
  ((most <= 2)) || { echo "$most C++ compilers ran at once under cargo build -j2:" >&2; cat "$count/log" >&2; return 1; }
  echo "cargo build -j2, two build scripts: at most $most C++ compilers at once"

  # A fifo jobserver of this script's with one token: cargo -j8 and eight units, yet two at once,
  # since cargo's job is the other; and the token is back in the fifo afterwards.
  local fifo=$work/jobserver.fifo
  mkfifo "$fifo"
  exec 3<>"$fifo"
  printf '+' >&3
  counting_cxx "$count"
  (cd "$ws" && MAKEFLAGS="-j2 --jobserver-auth=fifo:$fifo" CXX=$count/cxx \
    CARGO_TARGET_DIR=$work/target-2 timeout 600 cargo build -j8 -p user) >"$log" 2>&1 ||
    { cat "$log" >&2; echo "the build under a fifo jobserver failed" >&2; return 1; }
  most=$(most_at_once "$count")
  ((most == 2)) || {
    echo "$most C++ compilers ran at once under a jobserver of two, not two:" >&2
    cat "$count/log" >&2
    return 1
  }
  local left
  left=$(tokens_left 3)
  ((left == 1)) || { echo "the fifo jobserver holds $left tokens after the build, not 1" >&2; return 1; }
  echo "cargo build -j8 under a fifo jobserver of two: $most C++ compilers at once, the token back"

  # Every unit fails (a flag no compiler knows) while two build scripts hold tokens (cargo goes on
  # to the second after the first failed): both end, and every token comes back, to the fifo
  # (three tokens) and to make, which counts its own at exit.
  printf '+++' >&3
  counting_cxx "$count"
  local status=0
  (cd "$ws" && MAKEFLAGS="-j4 --jobserver-auth=fifo:$fifo" CXX=$count/cxx \
    CXXFLAGS=-fno-such-flag CARGO_TARGET_DIR=$work/target-3 timeout 600 cargo build --keep-going -j4) \
    >"$log" 2>&1 || status=$?
  ((status != 124)) || { cat "$log" >&2; echo "the failing build under a fifo jobserver hung" >&2; return 1; }
  if ((status == 0)) || ! grep -q 'error: second: the C++ compiler' "$log" ||
    ! grep -q 'error: latchkit-macros: the C++ compiler' "$log"; then
    cat "$log" >&2
    echo "the build with CXXFLAGS=-fno-such-flag did not fail in both build scripts" >&2
    return 1
  fi
  left=$(tokens_left 3)
  ((left == 3)) || { echo "the fifo jobserver holds $left tokens after the failed build, not 3" >&2; return 1; }
  exec 3>&-
  printf 'all:\n\t+cargo build --keep-going\n' >"$ws/Makefile"
  status=0
  (cd "$ws" && CXX=$count/cxx CXXFLAGS=-fno-such-flag CARGO_TARGET_DIR=$work/target-4 \
    timeout 600 make -j4) >"$log" 2>&1 || status=$?
  ((status != 124)) || { cat "$log" >&2; echo "the failing build under make -j4 hung" >&2; return 1; }
  # make's own count at exit: "INTERNAL: Exiting with 1 jobserver tokens available; should be 4!"
  if ((status == 0)) || ! grep -q 'error: second: the C++ compiler' "$log" ||
    ! grep -q 'error: latchkit-macros: the C++ compiler' "$log" || grep -q 'jobserver tokens' "$log"; then
    cat "$log" >&2
    echo "the failed build under make -j4 did not fail as it should, or lost make's tokens" >&2
    return 1
  fi
  echo "a failing compile beside a second build script ends, and gives back every token (fifo, make's pipe)"
}

# RUSTC_WRAPPER=sccache: the second clean build of a user of latchkit-macros finds every C++
# unit in the cache the first one filled. The server is this script's own (a port and a cache
# directory under the build directory), stopped on the way out.
sccache_hits() {
  need_packages sccache
  local dir=$work/sccache user=$work/sccache/user
  mkdir -p "$user/src"
  printf '[package]\nname = "user"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n[dependencies]\nlatchkit-macros = { path = "%s" }\n\n[workspace]\n' \
    "$root/latchkit-macros" >"$user/Cargo.toml"
  : >"$user/src/lib.rs"
  unset CXX CXXFLAGS CARGO_BUILD_RUSTC_WRAPPER CARGO_MAKEFLAGS
  export SCCACHE_DIR=$dir/cache SCCACHE_IDLE_TIMEOUT=600
  local try
  for try in 1 2 3 4 5; do
    SCCACHE_SERVER_PORT=$((20000 + RANDOM % 20000))
    export SCCACHE_SERVER_PORT
    sccache --start-server >/dev/null 2>&1 && break
    ((try < 5)) || { echo "sccache's server did not start" >&2; return 1; }
  done
  trap 'sccache --stop-server >/dev/null 2>&1; rm -rf "$work"' EXIT
  # C/C++ hits and misses so far.
  cxx_stats() {
    sccache --show-stats | awk '/^Cache hits \(C\/C\+\+\)/ { h = $NF } /^Cache misses \(C\/C\+\+\)/ { m = $NF }
      END { print h + 0, m + 0 }'
  }
  local build units
  local -a stats
  for build in 1 2; do
    (cd "$user" && RUSTC_WRAPPER=sccache CARGO_TARGET_DIR=$dir/target-$build cargo build --quiet -j "$jobs") ||
      { echo "clean build $build with RUSTC_WRAPPER=sccache failed" >&2; return 1; }
    stats[build]=$(cxx_stats)
  done
  units=$(find "$dir/target-2" -path '*latchkit_core_*/unity*.o' | wc -l)
  local hits1 misses1 hits2 misses2
  read -r hits1 misses1 <<<"${stats[1]}"
  read -r hits2 misses2 <<<"${stats[2]}"
  ((units > 0 && hits1 == 0 && misses1 == units && hits2 == units && misses2 == misses1)) || {
    echo "sccache's C/C++ hits and misses: $hits1 $misses1 after the first build, $hits2 $misses2 after the second, for $units units" >&2
    return 1
  }
  echo "RUSTC_WRAPPER=sccache: the second clean build took all $units C++ units from sccache's cache"
}

case ${1:-} in
  mingw) mingw ;;
  msvc) msvc ;;
  memory-limit) memory_limit ;;
  jobserver) jobserver ;;
  sccache) sccache_hits ;;
  *)
    echo "usage: $0 mingw|msvc|memory-limit|jobserver|sccache" >&2
    exit 2
    ;;
esac
