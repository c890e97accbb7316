//! Runs the C++ build of latchkit-macros/build.rs outside cargo: `build-core CORE_SRC NAME
//! [DEFINE...]` builds every `.cpp` under CORE_SRC into the static library NAME in `OUT_DIR`, for
//! the `TARGET`, `CXX`, `AR`, `CXXFLAGS`, `OPT_LEVEL`, `NUM_JOBS`… of the environment, and prints
//! the cargo lines as the build script does. The scripts use it for targets this machine has no
//! Rust standard library for, and for MSVC's tools.

#[allow(dead_code)]
#[path = "../../../latchkit-macros/build/cxx.rs"]
mod cxx;

#[cfg(test)]
mod table;

use std::path::PathBuf;

fn main() {
    let args: Vec<String> = std::env::args().collect();
    if args.len() < 3 {
        eprintln!("usage: build-core CORE_SRC NAME [DEFINE...]");
        std::process::exit(2);
    }
    let core = PathBuf::from(&args[1]);
    let sources = cxx::cpp_sources(&core);
    cxx::build(
        &cxx::Library {
            name: &args[2],
            sources: &sources,
            include_dirs: &[core],
            defines: &args[3..],
        },
        &mut || {},
    );
}
