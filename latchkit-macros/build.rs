//! Builds the C++ core (every `.cpp` under `core/src`) into a static library with the system's C++
//! compiler (`build/cxx.rs`, which other crates that compile the core share), and probes what the
//! bridge may use of this compiler's `proc_macro`. What it makes it keeps to its end, as
//! `build/cxx.rs` explains: a value dropped is a cleanup path at every call made while it lives.

#[path = "build/cxx.rs"]
mod cxx;

use std::ffi::OsStr;
use std::fs;
use std::path::Path;

use cxx::{cargo_line, cat, fail, keep_path, text_of};

fn main() {
    let manifest_dir = cxx::env_path("CARGO_MANIFEST_DIR");
    let core_src = core_sources(manifest_dir);
    let out_dir = cxx::env_path("OUT_DIR");

    cargo_line("cargo::rerun-if-changed=build.rs", "");
    // The real directory, so that cargo's scan for changes need not follow the link.
    let watched = match fs::canonicalize(core_src) {
        Ok(real) => keep_path(real),
        Err(_) => core_src,
    };
    cargo_line("cargo::rerun-if-changed=", text_of(watched));
    cargo_line("cargo::rustc-check-cfg=cfg(latchkit_span_join)", "");
    cargo_line("cargo::rustc-check-cfg=cfg(latchkit_fresh_groups)", "");
    // For the lossless check only: hides every host group from the core, so that each token makes
    // the whole trip through records instead of coming back as the host's own group.
    cargo_line("cargo::rerun-if-env-changed=LATCHKIT_FRESH_GROUPS", "");
    if cxx::env_os("LATCHKIT_FRESH_GROUPS") == Some(OsStr::new("1")) {
        cargo_line("cargo::rustc-cfg=latchkit_fresh_groups", "");
    }

    let abi_tag = abi_tag();
    cargo_line("cargo::rustc-env=LATCHKIT_ABI_TAG=", abi_tag);
    let sources = cxx::cpp_sources(core_src).leak();
    if sources.is_empty() {
        fail(cat("no C++ sources found under ", text_of(core_src)));
    }
    let define = cxx::keep(String::from(cat("LATCHKIT_ABI_TAG=", abi_tag)));
    let mut span_join = false;
    cxx::build(
        &cxx::Library {
            name: cat("latchkit_core_", abi_tag),
            sources,
            include_dirs: std::slice::from_ref(cxx::keep(core_src.to_path_buf())),
            defines: std::slice::from_ref(define),
        },
        &mut || span_join = probe_span_join(out_dir),
    );
    if span_join {
        cargo_line("cargo::rustc-cfg=latchkit_span_join", "");
    }
}

/// The crate's version as an identifier (`0.1.0` is `v0_1_0`), which the core's entry points and
/// its archive are named with: copies of two versions never share a symbol or a library name.
fn abi_tag() -> &'static str {
    let version = cxx::env_required("CARGO_PKG_VERSION");
    let tag = cxx::new_text(version.len() + 1);
    tag.push('v');
    for c in version.chars() {
        tag.push(if c.is_ascii_alphanumeric() { c } else { '_' });
    }
    tag
}

/// Where the core's sources are: `core-src` inside the crate, which is how a packaged, vendored or
/// registry copy has them (in the repository it is a link to `../core/src`), else the repository's
/// own `core/src`. A checkout without symlinks leaves `core-src` a text file holding the link's target,
/// so only a directory counts.
fn core_sources(manifest_dir: &Path) -> &'static Path {
    let inside = keep_path(manifest_dir.join("core-src"));
    if inside.is_dir() {
        return inside;
    }
    let repository = keep_path(manifest_dir.join("../core/src"));
    if repository.is_dir() {
        return repository;
    }
    fail(cxx::join(&[
        "the C++ core's sources are missing: neither ",
        text_of(inside),
        " nor ",
        text_of(repository),
        " is a directory",
    ]))
}

/// Whether this compiler offers joining two spans (a nightly-only API): first asks for the
/// release channel, and only on nightly compiles a one-line probe with the build's flags.
fn probe_span_join(out_dir: &Path) -> bool {
    let rustc = match cxx::env_os("RUSTC") {
        Some(rustc) => rustc,
        None => OsStr::new("rustc"),
    };
    let Some(version) = cxx::ran(cxx::new_command(rustc).arg("-vV").output()) else {
        return false;
    };
    let mut nightly = false;
    let mut rest = version.stdout;
    while let Some(line) = cxx::next_line(&mut rest) {
        if let Some(release) = line.strip_prefix("release: ") {
            nightly = cxx::contains(release, "-nightly") || cxx::contains(release, "-dev");
            break;
        }
    }
    if !nightly {
        return false;
    }
    let probe = keep_path(out_dir.join("probe_span_join.rs"));
    let source = "#![feature(proc_macro_span)]\nextern crate proc_macro;\n\
                  pub fn f(a: proc_macro::Span, b: proc_macro::Span) -> Option<proc_macro::Span> \
                  { a.join(b) }\n";
    let Ok(()) = fs::write(probe, source) else {
        return false;
    };
    let mut rest = cxx::or_empty(cxx::env_var("CARGO_ENCODED_RUSTFLAGS"));
    let mut command = cxx::new_command(rustc);
    while let Some(flag) = cxx::jobserver::next_word(&mut rest, Some(b'\x1f')) {
        command.arg(flag);
    }
    let probed = command
        .arg("--edition")
        .arg("2021")
        .arg("--crate-type")
        .arg("lib")
        .arg("--emit")
        .arg("metadata")
        .arg("--out-dir")
        .arg(out_dir)
        .arg(probe)
        .output();
    match cxx::ran(probed) {
        Some(probed) => probed.success,
        None => false,
    }
}
