//! Builds the C++ core (`core/src`) together with the full lexer (`core/testing/lexer.cpp`) and
//! the tool's own C++ (`cxx/`: finding the attributed items of a file, driving the macros,
//! printing tokens and errors) into one static library, with the machinery the macro crate's
//! build script uses. The lexer and the tool's C++ stay out of `core/src`, which every user's
//! build of the macro crate compiles.

#[path = "../latchkit-macros/build/cxx.rs"]
mod cxx;

use std::env;
use std::path::PathBuf;

fn main() {
    let manifest_dir =
        PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let core = manifest_dir.join("../core");
    let core_src = core.join("src");
    let lexer = core.join("testing/lexer.cpp");
    let tool_src = manifest_dir.join("cxx");
    println!("cargo::rerun-if-changed=build.rs");
    println!("cargo::rerun-if-changed={}", core_src.display());
    println!("cargo::rerun-if-changed={}", lexer.display());
    println!(
        "cargo::rerun-if-changed={}",
        core.join("testing/lexer.h").display()
    );
    println!("cargo::rerun-if-changed={}", tool_src.display());

    let mut sources = cxx::cpp_sources(&core_src);
    if sources.is_empty() {
        cxx::fail(&format!(
            "no C++ sources found under {}",
            core_src.display()
        ));
    }
    sources.push(lexer);
    sources.extend(cxx::cpp_sources(&tool_src));
    cxx::build(
        &cxx::Library {
            name: "latchkit_expand_tool",
            sources: &sources,
            include_dirs: &[core_src, core, tool_src],
            defines: &[],
        },
        &mut || {},
    );
}
