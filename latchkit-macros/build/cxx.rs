//! How this project builds C++ into a static library for a Rust crate, shared by the build scripts
//! that compile the core (`#[path = "../latchkit-macros/build/cxx.rs"] mod cxx;`): the compiler and
//! its flag dialect as `cc`-based scripts find them (`CXX`, `CXXFLAGS`, `AR`, for the target first;
//! `RUSTC_WRAPPER`; `DEBUG`; GCC and Clang, or MSVC's `cl` and `clang-cl`), the sources compiled as
//! one unit per job, in parallel but no more at once than cargo's jobserver grants (`jobserver.rs`),
//! and incrementally, the archive, and the link lines of the library and of the C++ runtime. No
//! helper crate, no threads, few generics: the cold build of a crate that compiles the core is paid by every user, and compiling
//! its build script is on its critical path. So it is written in plain loops and matches: every
//! closure handed to an adapter (`map`, `unwrap_or_else`, `is_ok_and`…), every `collect` and the
//! standard sort are generic code that rustc instantiates and LLVM compiles there, which took about
//! a third of the script's compile time. So are, for each element type or length, a loop over an
//! array or over a vector by value (loops here borrow a slice), `vec![x; n]`, `extend`, `args` of
//! an array, and the standard substring search and integer parser (`find`, `replace`, `decimal`),
//! and the standard splitters and trimmers (`next_word`, `next_line`, `trim`).
//!
//! Rustc also pays, once per trait, for a trait's *provided* methods and for implementing a
//! standard trait here: either has it gather every impl of that trait in the standard library
//! (thousands for `PartialEq`, `PartialOrd`, `Ord`, `Iterator`, `Debug` or `Clone`). So the script
//! derives nothing outside its tests, compares with `==`, `cmp` and `matches!` (never `!=` on
//! strings, `>` on paths or times, `min`, `max`, `clamp`), and counts indices instead of calling
//! `enumerate`.
//!
//! And every call made while a value with a destructor is alive is an `invoke` with a path that
//! drops that value if the call unwinds, and LLVM's fast instruction selector gives each block
//! that holds one to the slow selector: that was two fifths of compiling the script. So what the
//! script makes it keeps until it exits, and never drops: texts are `&'static str` (`leak`, `cat`,
//! `text_of`), lists and strings being built are `&'static mut` (`keep`, `new_list`, `new_text`),
//! paths are `&'static Path` (`keep_path`). The few values that must be dropped (a child's stdin,
//! whose end the preprocessor waits for; the jobserver's tokens; a directory being read) live in a
//! function of their own or in a `ManuallyDrop` dropped by hand. The script runs once and ends a
//! moment later, with a few hundred kilobytes so kept.

// `?`, `ok` and `map` are generic code that rustc instantiates for each type they meet; the
// script spells them out as `let … else` and `match`, and counts indices (see above).
#![allow(
    clippy::question_mark,
    clippy::manual_map,
    clippy::manual_ok_err,
    clippy::needless_range_loop
)]

use std::borrow::Cow;
use std::cmp::Ordering;
use std::env;
use std::ffi::OsStr;
use std::fs::{self, DirEntry, File};
use std::io::{self, Write};
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::{Child, ChildStdin, Command, ExitStatus, Output, Stdio};
use std::time::{Duration, SystemTime};

#[path = "jobserver.rs"]
pub mod jobserver;

/// A static library to build from C++ sources.
pub struct Library<'a> {
    /// As rustc links it (`cargo::rustc-link-lib=static=<name>`); also the directory under
    /// `OUT_DIR` that holds its objects.
    pub name: &'a str,
    /// The translation units, in a stable order (as `cpp_sources` gives them).
    pub sources: &'a [PathBuf],
    /// Searched for `#include`s, in this order.
    pub include_dirs: &'a [PathBuf],
    /// Preprocessor definitions, each `NAME` or `NAME=VALUE`.
    pub defines: &'a [String],
}

/// Compiles `library` into `OUT_DIR`, reusing the objects whose inputs did not change, archives it
/// and prints the cargo lines that link it and the C++ runtime. `while_compiling` runs once, while
/// the compilers do (a script's own probes cost nothing there). Any failure ends the build script
/// with one error line.
pub fn build(library: &Library, while_compiling: &mut dyn FnMut()) {
    let out_dir = env_path("OUT_DIR");
    let settings = Settings::from_env();
    let family = detect_family(&settings);
    let tools = Toolchain::new(&settings, family, library);
    if library.sources.is_empty() {
        fail(cat("no C++ sources given for ", library.name));
    }
    let obj_dir = keep_path(out_dir.join(library.name));
    if let Err(e) = fs::create_dir_all(obj_dir) {
        fail(io_failure("create", obj_dir, e));
    }
    let units = write_units(library, obj_dir, tools.object_extension());

    // Objects built with other flags are not reused; an archive of another source list is not.
    let command = Stamp::new(keep_path(obj_dir.join("command.txt")), tools.stamp());
    let listings = new_text(0);
    for unit in units {
        if !listings.is_empty() {
            listings.push('\n');
        }
        listings.push_str(unit.listing);
    }
    let listing = Stamp::new(keep_path(obj_dir.join("sources.txt")), listings);

    let stale = new_list();
    for unit in units {
        if !command.matches || unit.is_stale() {
            stale.push(unit);
        }
    }
    let rebuilt = !stale.is_empty();
    let mut headers = None;
    let outputs = compile(&tools, stale, &mut || {
        while_compiling();
        headers = probe_std_headers(&tools, settings.target);
    });
    report_failures(&tools, outputs);
    if tools.family.is_msvc() {
        for &(unit, _) in outputs {
            unit.write_stamp_depfile(library.include_dirs);
        }
    }

    let archive_path = keep_path(out_dir.join(tools.archive_file(library.name)));
    if rebuilt || !listing.matches || !archive_path.exists() {
        archive(&tools, archive_path, units);
    }
    command.write();
    listing.write();

    let runtime = runtime_for(&settings, headers, tools.compiler);
    for &line in link_lines(out_dir, library.name, runtime) {
        cargo_line("", line);
    }
}

/// Each compiled unit and what its compiler said when it failed.
type Outputs = [(&'static Unit, Option<&'static str>)];

/// Runs the compilers of `units`, no more at once than cargo's jobserver grants: the first on the
/// job cargo gave this script, each further one on a token taken without waiting (`jobserver`).
/// A finished compiler's slot goes to the next unit, or back to the jobserver when none waits; no
/// unit starts once one has failed, and every token is back before this returns or fails.
/// `probes` (short runs of the compiler and of rustc) run once, in the first slot that no unit
/// needs, so that they stay off the critical path at full width. Returns each unit's output when
/// it failed, in the order of `units`.
fn compile(
    tools: &Toolchain,
    units: &[&'static Unit],
    probes: &mut dyn FnMut(),
) -> &'static Outputs {
    let mut tokens = None;
    if !units.is_empty() {
        tokens = jobserver::Tokens::from_env();
    }
    // The tokens are the one value of the build that is dropped, also when a panic unwinds (which
    // gives them back): the work is a function of its own, so that this is the one call that has
    // to drop them on its way out.
    let outputs = run_units(tools, units, probes, &mut tokens);
    drop(tokens);
    outputs
}

fn run_units(
    tools: &Toolchain,
    units: &[&'static Unit],
    probes: &mut dyn FnMut(),
    tokens: &mut Option<jobserver::Tokens>,
) -> &'static Outputs {
    let running: &mut Vec<(&'static Unit, Child)> = new_list();
    let done: &mut Vec<(&'static Unit, Option<&'static str>)> = new_list();
    let mut next = 0;
    let mut failed = false;
    let mut probed = false;
    loop {
        while next < units.len() && !failed {
            if let Some(tokens) = tokens {
                if running.len() >= tokens.slots() && !tokens.try_acquire() {
                    break;
                }
            }
            let unit = units[next];
            match unit.spawn(tools) {
                Ok(child) => running.push((unit, child)),
                Err(message) => {
                    give_back(tokens);
                    fail(message);
                }
            }
            next += 1;
        }
        let waiting = next < units.len() && !failed;
        let slot_free = match tokens {
            Some(tokens) => running.len() < tokens.slots(),
            None => true,
        };
        if !probed && !waiting && slot_free {
            probes();
            probed = true;
        }
        if let Some(tokens) = tokens {
            while tokens.held() > 0 && running.len() < tokens.slots() {
                tokens.release();
            }
        }
        if running.is_empty() && probed && !waiting {
            break;
        }
        // Compilers take seconds; noticing one's end a few milliseconds late costs nothing.
        let pause = Duration::from_millis(5);
        match tokens {
            Some(tokens) if waiting => tokens.wait(pause),
            _ => std::thread::sleep(pause),
        }
        let mut i = 0;
        while i < running.len() {
            // The result is taken apart at once: a `match` keeps its error alive through its arms.
            let ended = match running[i].1.try_wait() {
                Ok(ended) => ended,
                Err(error) => {
                    let message =
                        io_failure("wait for the C++ compiler on", running[i].0.source, error);
                    give_back(tokens);
                    fail(message);
                }
            };
            let Some(status) = ended else {
                i += 1;
                continue;
            };
            let (unit, child) = running.remove(i);
            // An ended child whose output went to files holds nothing to give back.
            std::mem::forget(child);
            let output = unit.finish(status);
            failed |= output.is_some();
            done.push((unit, output));
        }
    }
    // In the order of the units, which the order they ended in is not.
    let outputs = new_list();
    for &unit in units {
        for i in 0..done.len() {
            if std::ptr::eq(done[i].0, unit) {
                outputs.push(done.swap_remove(i));
                break;
            }
        }
    }
    outputs
}

/// Every token held back to the jobserver, before the build fails.
fn give_back(tokens: &mut Option<jobserver::Tokens>) {
    if let Some(tokens) = tokens {
        tokens.release_all();
    }
}

/// The generated units, one per job: each includes its share of the sources.
fn write_units(library: &Library, obj_dir: &Path, object_extension: &str) -> &'static [Unit] {
    // Each translation unit pays for parsing the standard headers again, which costs more than
    // most of our sources themselves: so the sources are compiled as one unit per job.
    let units: &mut Vec<Unit> = new_list();
    let group_of = unity_groups(library.sources, jobs());
    loop {
        let text = new_text(0);
        for i in 0..library.sources.len() {
            if group_of[i] == units.len() {
                text.push_str("#include \"");
                text.push_str(text_of(&library.sources[i]));
                text.push_str("\"\n");
            }
        }
        // Groups are numbered from 0, none of them empty.
        if text.is_empty() {
            break;
        }
        let source = keep_path(obj_dir.join(join(&["unity", decimal_text(units.len()), ".cpp"])));
        // Rewritten only when it changes, so that its age still says when it did.
        let listing: &'static str = text;
        let same = match read_text(source) {
            Some(old) => old == listing,
            None => false,
        };
        if !same {
            write_file(source, listing);
        }
        let object = keep_path(source.with_extension(object_extension));
        let depfile = keep_path(source.with_extension("d"));
        units.push(Unit {
            listing,
            source,
            object,
            depfile,
        });
    }
    units
}

/// What the build reads from its environment, looked up once: for the target first, then plain,
/// as C build tools do (`CXX_x86_64-pc-windows-msvc`, `CXX_x86_64_pc_windows_msvc`, `TARGET_CXX`
/// or `HOST_CXX`, `CXX`).
pub struct Settings {
    pub target: &'static str,
    /// `CXX` and the name it was found under.
    pub cxx: Option<(&'static str, &'static str)>,
    pub cxxflags: Option<&'static str>,
    pub ar: Option<&'static str>,
    /// `CXXSTDLIB` and the name it was found under.
    pub cxxstdlib: Option<(&'static str, &'static str)>,
    /// `RUSTC_WRAPPER` or `CARGO_BUILD_RUSTC_WRAPPER`.
    pub rustc_wrapper: Option<&'static str>,
    /// Cargo's `OPT_LEVEL`: `0`…`3`, `s` or `z`.
    pub opt_level: &'static str,
    /// Cargo's `DEBUG`: debug info asked for the build script's outputs.
    pub debug: bool,
    /// The target feature `crt-static`: the C runtime is linked statically.
    pub crt_static: bool,
}

impl Settings {
    fn from_env() -> Settings {
        let target = env_required("TARGET");
        let host = or_empty(env_var("HOST"));
        let lookup = EnvLookup { target, host };
        let cxx = lookup.get_named("CXX");
        let cxxflags = lookup.get("CXXFLAGS");
        // Looked up on every run, so that cargo watches `AR` even when nothing needs archiving.
        let ar = lookup.get("AR");
        let cxxstdlib = lookup.get_named("CXXSTDLIB");
        let mut rustc_wrapper = None;
        for &name in ["RUSTC_WRAPPER", "CARGO_BUILD_RUSTC_WRAPPER"].iter() {
            cargo_line("cargo::rerun-if-env-changed=", name);
            if rustc_wrapper.is_none() {
                if let Some(value) = env_var(name) {
                    if !value.is_empty() {
                        rustc_wrapper = Some(value);
                    }
                }
            }
        }
        let mut crt_static = false;
        let mut rest = or_empty(env_var("CARGO_CFG_TARGET_FEATURE"));
        while let Some(feature) = jobserver::next_word(&mut rest, Some(b',')) {
            crt_static |= feature == "crt-static";
        }
        Settings {
            target,
            cxx,
            cxxflags,
            ar,
            cxxstdlib,
            rustc_wrapper,
            opt_level: match env_var("OPT_LEVEL") {
                Some(level) => level,
                None => "0",
            },
            debug: matches!(env_var("DEBUG"), Some("true")),
            crt_static,
        }
    }
}

/// The flag dialects of the compilers the core is built with. Compared by `matches!`, and derives
/// only for the tests: an impl of a standard trait has rustc check it against every other impl of
/// that trait, which for `PartialEq`, `Debug` or `Clone` took 7 % of compiling the build script.
#[cfg_attr(test, derive(Clone, Copy, PartialEq, Eq, Debug))]
pub enum Family {
    Gnu,
    Clang,
    /// Microsoft's `cl`.
    Msvc,
    /// Clang in `cl`'s dialect.
    ClangCl,
}

impl Family {
    pub fn is_msvc(&self) -> bool {
        matches!(self, Family::Msvc | Family::ClangCl)
    }
}

/// Programs that take a compiler command line and run it, which `CXX` may name before the
/// compiler.
const LAUNCHERS: [&str; 5] = ["ccache", "sccache", "cachepot", "distcc", "buildcache"];

/// The file name of a program without its directory and `.exe`, lower-cased.
fn program_stem(program: &str) -> &'static str {
    let bytes = program.as_bytes();
    let mut start = bytes.len();
    while start > 0 && bytes[start - 1] != b'/' && bytes[start - 1] != b'\\' {
        start -= 1;
    }
    let name = leak(program[start..].to_ascii_lowercase());
    match name.strip_suffix(".exe") {
        Some(stem) => stem,
        None => name,
    }
}

/// The words of `CXX`, or the target's default compiler: `cl` where the target's environment is
/// MSVC's, `c++` elsewhere.
fn compiler_words(settings: &Settings) -> &'static [&'static str] {
    if let Some((_, cxx)) = settings.cxx {
        let words = words(cxx);
        if !words.is_empty() {
            return words;
        }
    }
    let default = if contains(settings.target, "-msvc") {
        "cl"
    } else {
        "c++"
    };
    words(default)
}

/// The compiler of `words`: the first that is not a launcher.
fn compiler_of(words: &[&'static str]) -> &'static str {
    for &word in words {
        let stem = program_stem(word);
        let mut launcher = false;
        for &name in LAUNCHERS.iter() {
            launcher |= stem == name;
        }
        if !launcher {
            return word;
        }
    }
    words[0]
}

/// The family by the compiler's name where it tells (`cl`, `clang-cl`, `*clang*`, `*g++*`), as
/// `cc` decides, else by what the compiler says of itself.
fn family_by_name(compiler: &str) -> Option<Family> {
    let stem = program_stem(compiler);
    if stem == "cl" {
        Some(Family::Msvc)
    } else if contains(stem, "clang-cl") {
        Some(Family::ClangCl)
    } else if contains(stem, "clang") {
        Some(Family::Clang)
    } else if contains(stem, "g++") || contains(stem, "gcc") {
        Some(Family::Gnu)
    } else {
        None
    }
}

/// The family where the compiler's name or the target tells it.
pub fn family_of_settings(settings: &Settings) -> Option<Family> {
    family_by_name(compiler_of(compiler_words(settings)))
}

fn detect_family(settings: &Settings) -> Family {
    if let Some(family) = family_of_settings(settings) {
        return family;
    }
    let words = compiler_words(settings);
    let version = new_command(OsStr::new(words[0]))
        .args(&words[1..])
        .arg("--version")
        .stdin(Stdio::null())
        .stderr(Stdio::null())
        .output();
    match ran(version) {
        Some(out) if contains(out.stdout, "clang") => Family::Clang,
        _ => Family::Gnu,
    }
}

/// The command lines of one build, for one compiler family and target.
pub struct Toolchain {
    pub family: Family,
    pub target: &'static str,
    /// The compiler, which the probes run without a launcher.
    pub compiler: &'static str,
    /// What runs a compile: a launcher (from `RUSTC_WRAPPER` or `CXX`), the compiler and the
    /// words of `CXX` after it.
    pub compile_prefix: &'static [&'static str],
    /// Every unit's flags: ours, the include directories, `CXXFLAGS` (last but the definitions,
    /// so that the user's win), the definitions.
    pub flags: &'static [&'static str],
    pub archiver: &'static str,
}

impl Toolchain {
    pub fn new(settings: &Settings, family: Family, library: &Library) -> Toolchain {
        let cxx = compiler_words(settings);
        let compiler = compiler_of(cxx);
        let compile_prefix = new_list();
        // As `cc` does: a wrapper of rustc that is a compiler cache caches the C++ too, unless
        // `CXX` already names a launcher.
        if let Some(wrapper) = settings.rustc_wrapper {
            let stem = program_stem(wrapper);
            if (stem == "sccache" || stem == "cachepot") && cxx[0] == compiler {
                compile_prefix.push(wrapper);
            }
        }
        for &word in cxx {
            compile_prefix.push(word);
        }
        let windows = contains(settings.target, "windows");
        let flags: &mut Vec<&'static str> = new_list();
        if family.is_msvc() {
            for &flag in ["/nologo", "/std:c++17", "/EHsc", "/utf-8", "/Gy", "/Gw"].iter() {
                flags.push(flag);
            }
            // The C runtime rustc links: the DLL's, or the static one with `crt-static`.
            flags.push(if settings.crt_static { "/MT" } else { "/MD" });
            flags.push(msvc_optimisation(&family, settings.opt_level));
            if settings.debug {
                flags.push("/Z7");
            }
        } else {
            flags.push("-std=c++17");
            if !windows {
                flags.push("-fPIC");
            }
            for &flag in [
                "-fvisibility=hidden",
                "-fvisibility-inlines-hidden",
                "-ffunction-sections",
                "-fdata-sections",
            ]
            .iter()
            {
                flags.push(flag);
            }
            flags.push(gnu_optimisation(&family, settings.opt_level));
            if settings.debug {
                flags.push("-g");
            }
        }
        let (include, define) = if family.is_msvc() {
            ("/I", "/D")
        } else {
            ("-I", "-D")
        };
        for dir in library.include_dirs {
            flags.push(cat(include, text_of(dir)));
        }
        if let Some(user) = settings.cxxflags {
            for &word in words(user) {
                flags.push(word);
            }
        }
        for name in library.defines {
            flags.push(cat(define, name));
        }
        let archiver = match settings.ar {
            Some(ar) => ar,
            None if matches!(family, Family::ClangCl) => "llvm-lib",
            None if matches!(family, Family::Msvc) => "lib",
            None => "ar",
        };
        Toolchain {
            family,
            target: settings.target,
            compiler,
            compile_prefix,
            flags,
            archiver,
        }
    }

    /// The command that compiles `source` into `object`, writing the headers it read into
    /// `depfile` where the compiler can (MSVC's cannot; see `Unit::write_stamp_depfile`).
    pub fn compile_command(
        &self,
        source: &Path,
        object: &Path,
        depfile: &Path,
    ) -> &'static [&'static str] {
        let command = new_list();
        for &word in self.compile_prefix {
            command.push(word);
        }
        for &flag in self.flags {
            command.push(flag);
        }
        if self.family.is_msvc() {
            command.push("/c");
            command.push(text_of(source));
            command.push(cat("/Fo", text_of(object)));
        } else {
            command.push("-MMD");
            command.push("-MF");
            command.push(text_of(depfile));
            command.push("-c");
            command.push(text_of(source));
            command.push("-o");
            command.push(text_of(object));
        }
        command
    }

    /// The command that makes a fresh archive of `objects`.
    pub fn archive_command(&self, library: &Path, objects: &[&Path]) -> &'static [&'static str] {
        let command = new_list();
        command.push(self.archiver);
        if self.family.is_msvc() {
            command.push("/nologo");
            command.push(cat("/OUT:", text_of(library)));
        } else {
            command.push("crs");
            command.push(text_of(library));
        }
        for &object in objects {
            command.push(text_of(object));
        }
        command
    }

    /// The archive's file name as rustc looks for it: `name.lib` with MSVC's linker.
    pub fn archive_file(&self, name: &str) -> &'static str {
        if contains(self.target, "-msvc") {
            cat(name, ".lib")
        } else {
            cat(cat("lib", name), ".a")
        }
    }

    fn object_extension(&self) -> &'static str {
        if contains(self.target, "-msvc") {
            "obj"
        } else {
            "o"
        }
    }

    /// What objects are reused under: the same command, launchers aside.
    fn stamp(&self) -> &'static str {
        let stamp = new_text(0);
        stamp.push_str(self.compiler);
        for &flag in self.flags {
            stamp.push('\n');
            stamp.push_str(flag);
        }
        stamp
    }
}

/// The level cargo asks for this crate, except that its default 0 becomes GCC's `-Og`: the core
/// then expands several times faster for a compile a tenth or so longer, where clang's `-Og` (its
/// `-O1`) would take several times as long to compile, so clang keeps `-O0`.
fn gnu_optimisation(family: &Family, level: &str) -> &'static str {
    match level {
        "0" if matches!(family, Family::Clang) => "-O0",
        "0" => "-Og",
        level => cat("-O", level),
    }
}

/// MSVC's levels for cargo's: `/O1` (optimised for size) where GCC takes `-Og`, since `cl`'s
/// unoptimised frames are several times larger and its code several times slower; clang-cl keeps
/// clang's `/Od` at level 0.
fn msvc_optimisation(family: &Family, level: &str) -> &'static str {
    match level {
        "0" if matches!(family, Family::ClangCl) => "/Od",
        "2" | "3" => "/O2",
        _ => "/O1",
    }
}

/// The lines that link the archive `name` in `out_dir` and the C++ runtime.
pub fn link_lines(out_dir: &Path, name: &str, runtime: Option<&str>) -> &'static [&'static str] {
    let lines = new_list();
    lines.push(cat("cargo::rustc-link-search=native=", text_of(out_dir)));
    lines.push(cat("cargo::rustc-link-lib=static=", name));
    if let Some(runtime) = runtime {
        lines.push(cat("cargo::rustc-link-lib=dylib=", runtime));
    }
    lines
}

/// The whitespace-separated words of a tool variable.
fn words(text: &'static str) -> &'static [&'static str] {
    let words = new_list();
    let mut rest = text;
    while let Some(word) = jobserver::next_word(&mut rest, None) {
        words.push(word);
    }
    words
}

/// Prints what the failed compilers said, each text once: flags the compiler refuses fail every
/// unit alike, and one copy says it. Then ends the script with one line naming the units.
fn report_failures(tools: &Toolchain, outputs: &Outputs) {
    let shown: &mut Vec<&'static str> = new_list();
    let mut failed = 0;
    let names = new_text(0);
    for &(unit, output) in outputs {
        let Some(output) = output else { continue };
        failed += 1;
        if !names.is_empty() {
            names.push_str(", ");
        }
        names.push_str(text_of(unit.source));
        // The unit's own name (which `cl` prints first) differs between otherwise equal texts.
        let text = without_unit_name(output, unit);
        let mut seen = false;
        for &other in shown.iter() {
            seen |= other == text;
        }
        if !seen {
            to_stderr(output);
            shown.push(text);
        }
    }
    if failed == 0 {
        return;
    }
    let compiler = tools.compiler;
    if failed == outputs.len() && shown.len() == 1 && failed > 1 {
        fail(join(&[
            "the C++ compiler `",
            compiler,
            "` refused every unit it ran on alike (its flags, from CXX and CXXFLAGS, or the \
             compiler itself): ",
            first_line(shown[0]),
        ]));
    }
    fail(join(&[
        "the C++ compiler `",
        compiler,
        "` failed on ",
        names,
    ]));
}

fn without_unit_name(output: &str, unit: &Unit) -> &'static str {
    let mut text = replace(output, text_of(unit.source), "");
    if let Some(name) = unit.source.file_name() {
        text = replace(text, os_text(name), "");
    }
    text
}

fn first_line(text: &str) -> &str {
    let mut rest = text;
    while let Some(line) = next_line(&mut rest) {
        let line = trim(line);
        if !line.is_empty() {
            return line;
        }
    }
    ""
}

/// How many compilers may run at once: cargo's `NUM_JOBS`, else one.
fn jobs() -> usize {
    match env_var("NUM_JOBS") {
        Some(n) => match jobserver::decimal(n) {
            Some(n) if n > 0 => n,
            _ => 1,
        },
        None => 1,
    }
}

/// The group of each of `sources`, at most `count` groups of about equal size: the
/// largest file first, each to the group that holds the least so far. Groups of neighbours in
/// source order, which this replaced, put up to four files where a large one fell alone elsewhere,
/// and at full width the build waits for its slowest unit (at 15 jobs, 3.77 to 3.48 s a cold build,
/// median of seven side by side). Sizes are taken in whole kilobytes so that an edit rarely moves a
/// file to another group.
fn unity_groups(sources: &[PathBuf], count: usize) -> &'static [usize] {
    let count = if count > sources.len() {
        sources.len()
    } else {
        count
    };
    let count = if count == 0 { 1 } else { count };
    // Kept lists (see `keep`), filled by pushes: `vec![0; n]` is one more generic fill per element
    // type to compile.
    let sizes: &mut Vec<usize> = new_list();
    for source in sources {
        let size = match fs::metadata(source) {
            Ok(m) => m.len(),
            Err(_) => 0,
        };
        sizes.push((size / 1024) as usize + 1);
    }
    let load: &mut Vec<usize> = new_list();
    #[allow(clippy::same_item_push)]
    for _ in 0..count {
        load.push(0);
    }
    let group_of: &mut Vec<usize> = new_list();
    #[allow(clippy::same_item_push)]
    for _ in 0..sources.len() {
        group_of.push(UNDEALT);
    }
    // By size, largest first; among equal sizes in source order: each round deals the largest
    // source left, found by a plain scan (a few dozen sources; a sort is more code to compile).
    for _ in 0..sources.len() {
        let mut next = UNDEALT;
        for i in 0..sources.len() {
            if group_of[i] == UNDEALT && (next == UNDEALT || sizes[i] > sizes[next]) {
                next = i;
            }
        }
        let mut least = 0;
        for g in 1..count {
            if load[g] < load[least] {
                least = g;
            }
        }
        load[least] += sizes[next];
        group_of[next] = least;
    }
    group_of
}

/// A source not dealt to a group yet.
const UNDEALT: usize = usize::MAX;

/// What the last successful build was made with, kept in a file beside the objects.
struct Stamp {
    path: &'static Path,
    content: &'static str,
    matches: bool,
}

impl Stamp {
    fn new(path: &'static Path, content: &'static str) -> Self {
        let matches = match read_text(path) {
            Some(old) => old == content,
            None => false,
        };
        Stamp {
            path,
            content,
            matches,
        }
    }

    fn write(&self) {
        if !self.matches {
            write_file(self.path, self.content);
        }
    }
}

/// A file opened, or why it could not be: a `Result` whose error is text, taken apart by field
/// (a `match` on a result with a file in it keeps the file alive through its arms).
struct Opened {
    file: Option<File>,
    failure: &'static str,
}

struct Unit {
    source: &'static Path,
    /// The sources it includes, one `#include` a line.
    listing: &'static str,
    object: &'static Path,
    depfile: &'static Path,
}

impl Unit {
    /// True unless the object is newer than its source and every header it included.
    fn is_stale(&self) -> bool {
        let Some(built) = mtime(self.object) else {
            return true;
        };
        let Some(deps) = read_text(self.depfile) else {
            return true;
        };
        let inputs = depfile_inputs(deps);
        if inputs.is_empty() {
            return true;
        }
        if newer(self.source, built) {
            return true;
        }
        for &input in inputs {
            if newer(Path::new(input), built) {
                return true;
            }
        }
        false
    }

    /// Starts the unit's compiler. What it prints goes to files beside the object, which no
    /// amount of output can fill as a pipe would while the build waits for its end.
    fn spawn(&self, tools: &Toolchain) -> Result<Child, &'static str> {
        let command = tools.compile_command(self.source, self.object, self.depfile);
        let mut process = new_command(OsStr::new(command[0]));
        process.args(&command[1..]).stdin(Stdio::null());
        // Each file goes to the command as soon as it is open, so that none is held by a call.
        let stdout = self.output_file("stdout");
        let Some(stdout) = stdout.file else {
            return Err(stdout.failure);
        };
        process.stdout(stdout);
        let stderr = self.output_file("stderr");
        let Some(stderr) = stderr.file else {
            return Err(stderr.failure);
        };
        process.stderr(stderr);
        let error = match process.spawn() {
            Ok(child) => return Ok(child),
            Err(error) => error_text(error),
        };
        let hint = if tools.family.is_msvc() {
            ", or build from a Visual Studio developer prompt, where `cl` and `lib` are found"
        } else {
            ""
        };
        Err(join(&[
            "could not run the C++ compiler `",
            command[0],
            "` for ",
            text_of(self.source),
            ": ",
            error,
            "\n(set CXX to a C++17 compiler",
            hint,
            ")",
        ]))
    }

    /// The file a stream of the unit's compiler goes to, made empty.
    fn output_file(&self, stream: &str) -> Opened {
        let path = keep_path(self.source.with_extension(stream));
        match File::create(path) {
            Ok(file) => Opened {
                file: Some(file),
                failure: "",
            },
            Err(e) => Opened {
                file: None,
                failure: io_failure("create", path, e),
            },
        }
    }

    /// What the unit's ended compiler said when it failed (`None` when it succeeded), and its
    /// warnings as cargo warnings when it did not.
    fn finish(&self, status: ExitStatus) -> Option<&'static str> {
        let stdout = self.read_output("stdout");
        let stderr = self.read_output("stderr");
        if !status.success() {
            return Some(cat(stdout, stderr));
        }
        let mut rest = stderr;
        while let Some(line) = next_line(&mut rest) {
            cargo_line("cargo::warning=", line);
        }
        None
    }

    fn read_output(&self, stream: &str) -> &'static str {
        match fs::read(self.source.with_extension(stream)) {
            Ok(bytes) => lossy(bytes),
            Err(_) => "",
        }
    }

    /// MSVC's compilers write no dependency file: the unit is taken to depend on every file under
    /// the include directories, which are the core's own sources.
    fn write_stamp_depfile(&self, include_dirs: &[PathBuf]) {
        let rule = new_text(0);
        rule.push_str(text_of(self.object));
        rule.push(':');
        for dir in include_dirs {
            for &file in files_under(dir) {
                rule.push(' ');
                rule.push_str(replace(text_of(file), " ", "\\ "));
            }
        }
        rule.push('\n');
        write_file(self.depfile, rule);
    }
}

/// A fresh archive of every object, so that objects of deleted sources do not linger in it.
fn archive(tools: &Toolchain, library: &Path, units: &[Unit]) {
    let _ = fs::remove_file(library);
    let objects = new_list();
    for unit in units {
        objects.push(unit.object);
    }
    let command = tools.archive_command(library, objects);
    let ar = command[0];
    let status = match new_command(OsStr::new(ar)).args(&command[1..]).status() {
        Ok(status) => status,
        Err(e) => fail(join(&[
            "could not run the archiver `",
            ar,
            "`: ",
            error_text(e),
        ])),
    };
    if !status.success() {
        fail(join(&[
            "the archiver `",
            ar,
            "` failed to build ",
            text_of(library),
        ]));
    }
}

fn mtime(path: &Path) -> Option<SystemTime> {
    let Ok(metadata) = fs::metadata(path) else {
        return None;
    };
    match metadata.modified() {
        Ok(time) => Some(time),
        Err(_) => None,
    }
}

/// True when `path` changed after `built`, or its age cannot be read.
fn newer(path: &Path, built: SystemTime) -> bool {
    match mtime(path) {
        Some(changed) => matches!(changed.cmp(&built), Ordering::Greater),
        None => true,
    }
}

/// The prerequisites of a make rule as compilers write it: `obj.o: a.cpp b.h \` and so on, with
/// `\ ` for a space inside a path.
pub fn depfile_inputs(text: &str) -> &'static [&'static str] {
    let inputs = new_list();
    let Some(colon) = find(text, ": ") else {
        return inputs;
    };
    let rest = &text[colon + 2..];
    let bytes = rest.as_bytes();
    // Walked by byte: every byte the rule gives a meaning is ASCII, so each piece between them
    // is whole UTF-8 and may be sliced out.
    let mut current = new_text(0);
    let mut start = 0;
    let mut at = 0;
    while at < bytes.len() {
        let byte = bytes[at];
        let next = if at + 1 < bytes.len() {
            bytes[at + 1]
        } else {
            0
        };
        if byte == b'\\' && (next == b' ' || next == b'\n' || next == b'\r') {
            current.push_str(&rest[start..at]);
            if next == b' ' {
                current.push(' ');
            }
            at += 2;
            start = at;
        } else if jobserver::is_space(byte) {
            current.push_str(&rest[start..at]);
            if !current.is_empty() {
                inputs.push(current.as_str());
                current = new_text(0);
            }
            at += 1;
            start = at;
        } else {
            at += 1;
        }
    }
    current.push_str(&rest[start..]);
    if !current.is_empty() {
        inputs.push(current.as_str());
    }
    inputs
}

/// Every `.cpp` under `root`, sorted, so that the tree itself is the source list.
pub fn cpp_sources(root: &Path) -> Vec<PathBuf> {
    let sources = new_list();
    for &path in files_under(root) {
        if path.extension() == Some(OsStr::new("cpp")) {
            sources.push(path.to_path_buf());
        }
    }
    std::mem::take(sources)
}

/// Every file under `root`, sorted. Sorted by insertion: a few dozen paths, where the standard
/// sort is much more code to compile.
fn files_under(root: &Path) -> &'static [&'static Path] {
    let files: &mut Vec<&'static Path> = new_list();
    let dirs = new_list();
    dirs.push(keep_path(root.to_path_buf()));
    while let Some(dir) = dirs.pop() {
        for &path in entries_of(dir) {
            if path.is_dir() {
                dirs.push(path);
            } else {
                files.push(path);
                let mut at = files.len() - 1;
                while at > 0 && matches!(files[at - 1].cmp(files[at]), Ordering::Greater) {
                    files.swap(at - 1, at);
                    at -= 1;
                }
            }
        }
    }
    files
}

/// The paths in `dir`, in the order the system lists them; entries it cannot read are skipped.
fn entries_of(dir: &Path) -> &'static [&'static Path] {
    let paths = new_list();
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) => fail(io_failure("read", dir, e)),
    };
    // Closed by hand once read, as every entry is dropped once its path is out.
    let mut entries = ManuallyDrop::new(entries);
    loop {
        let path = match entries.next() {
            Some(Ok(entry)) => entry_path(entry),
            Some(Err(_)) => continue,
            None => break,
        };
        paths.push(path);
    }
    drop(ManuallyDrop::into_inner(entries));
    paths
}

fn entry_path(entry: DirEntry) -> &'static Path {
    let entry = ManuallyDrop::new(entry);
    let path = keep_path(entry.path());
    drop(ManuallyDrop::into_inner(entry));
    path
}

/// Looks a tool variable up the way C build tools do: for the target first, then plain.
struct EnvLookup {
    target: &'static str,
    host: &'static str,
}

impl EnvLookup {
    fn get(&self, name: &str) -> Option<&'static str> {
        match self.get_named(name) {
            Some((_, value)) => Some(value),
            None => None,
        }
    }

    /// The value and the name of the variable it was found under.
    fn get_named(&self, name: &str) -> Option<(&'static str, &'static str)> {
        let kind = if self.target == self.host {
            "HOST"
        } else {
            "TARGET"
        };
        let names = [
            cat(cat(name, "_"), self.target),
            cat(cat(name, "_"), replace(self.target, "-", "_")),
            cat(cat(kind, "_"), name),
            cat(name, ""),
        ];
        let mut found = None;
        for &candidate in names.iter() {
            cargo_line("cargo::rerun-if-env-changed=", candidate);
            if found.is_none() {
                if let Some(value) = env_os(candidate) {
                    found = Some((candidate, os_text(value)));
                }
            }
        }
        found
    }
}

/// The two C++ standard libraries a Unix compiler may compile against (no derives, as `Family`).
pub enum StdLib {
    LibCxx,
    LibStdCxx,
}

impl StdLib {
    /// The library `name` (as in `-l name`) belongs to, when it is one of the known ones.
    fn of_link_name(name: &str) -> Option<StdLib> {
        match name {
            "c++" | "c++_shared" | "c++_static" => Some(StdLib::LibCxx),
            "stdc++" => Some(StdLib::LibStdCxx),
            _ => None,
        }
    }

    fn link_name(&self, target: &str) -> &'static str {
        match self {
            StdLib::LibCxx if contains(target, "android") => "c++_shared",
            StdLib::LibCxx => "c++",
            StdLib::LibStdCxx => "stdc++",
        }
    }

    fn title(&self) -> &'static str {
        match self {
            StdLib::LibCxx => "libc++",
            StdLib::LibStdCxx => "libstdc++",
        }
    }
}

/// Which standard library the compiler's headers belong to, with the build's own flags (so that
/// `-stdlib=libc++` in `CXXFLAGS`, or a compiler configured for libc++, is seen): the headers'
/// own macros tell. `None` where no Unix compiler is asked or it does not say.
fn probe_std_headers(tools: &Toolchain, target: &str) -> Option<StdLib> {
    if contains(target, "msvc") || tools.family.is_msvc() {
        return None;
    }
    // Without a launcher: a cache has nothing to keep of a preprocessor run.
    let command = new_list();
    let mut launcher = true;
    for &word in tools.compile_prefix {
        launcher &= !word.eq(tools.compiler);
        if !launcher {
            command.push(word);
        }
    }
    let probe = "#include <cstddef>\n\
                 #if defined(_LIBCPP_VERSION)\n\
                 latchkit_std_headers libc++\n\
                 #elif defined(__GLIBCXX__)\n\
                 latchkit_std_headers libstdc++\n\
                 #endif\n";
    let spawned = new_command(OsStr::new(command[0]))
        .args(&command[1..])
        .args(tools.flags)
        .arg("-E")
        .arg("-x")
        .arg("c++")
        .arg("-")
        .stdin(Stdio::piped())
        .stdout(Stdio::piped())
        .stderr(Stdio::null())
        .spawn();
    let Some(output) = feed(spawned, probe) else {
        return None;
    };
    if !output.success {
        return None;
    }
    let mut rest = output.stdout;
    while let Some(line) = next_line(&mut rest) {
        match trim(line).strip_prefix("latchkit_std_headers ") {
            Some("libc++") => return Some(StdLib::LibCxx),
            Some("libstdc++") => return Some(StdLib::LibStdCxx),
            _ => {}
        }
    }
    None
}

/// Writes `input` to a spawned child, closes its input and waits for its output; `None` when it
/// could not be spawned or fed. The child is by hand, so that its drop is no cleanup path of the
/// calls made while it runs.
fn feed(spawned: io::Result<Child>, input: &str) -> Option<Ran> {
    // `let … else` rather than `?` and `ok`, as in `jobserver::open`.
    let child = match spawned {
        Ok(child) => child,
        Err(_) => return None,
    };
    let mut child = ManuallyDrop::new(child);
    let stdin = child.stdin.take();
    let written = match stdin {
        Some(stdin) => write_and_close(stdin, input.as_bytes()),
        None => false,
    };
    let child = ManuallyDrop::into_inner(child);
    if !written {
        drop(child);
        return None;
    }
    ran(child.wait_with_output())
}

/// Writes `bytes` to a child's input and closes it, which is the end of the input for the child.
/// Far less than a pipe takes at once (`write_all` would bring `io::Write`'s provided methods
/// in): one write is all of it, and a short one is false.
fn write_and_close(mut stdin: ChildStdin, bytes: &[u8]) -> bool {
    let length = bytes.len();
    matches!(stdin.write(bytes), Ok(n) if n == length)
}

/// What a program that ran printed, and whether it succeeded.
pub struct Ran {
    pub success: bool,
    pub stdout: &'static str,
}

/// `output` of a program as `Ran`, `None` when the program could not be run.
pub fn ran(output: io::Result<Output>) -> Option<Ran> {
    let Ok(Output {
        status,
        stdout,
        stderr,
    }) = output
    else {
        return None;
    };
    drop(stderr);
    let stdout = lossy(stdout);
    Some(Ran {
        success: status.success(),
        stdout,
    })
}

/// The C++ runtime to link, as the `cc` crate chooses it: `CXXSTDLIB` when set (empty for none,
/// any other name for that library), else the library whose headers the core was compiled with,
/// else the platform's own. A `CXXSTDLIB` naming the other of the two known libraries than the
/// headers' is an error here: the link would only fail later, on the core's undefined symbols.
pub fn runtime_for(
    settings: &Settings,
    headers: Option<StdLib>,
    compiler: &str,
) -> Option<&'static str> {
    let target = settings.target;
    if let Some((variable, chosen)) = settings.cxxstdlib {
        if let (Some(linked), Some(compiled)) = (StdLib::of_link_name(chosen), headers) {
            let other = matches!(
                (&linked, &compiled),
                (StdLib::LibCxx, StdLib::LibStdCxx) | (StdLib::LibStdCxx, StdLib::LibCxx)
            );
            if other {
                fail(join(&[
                    variable,
                    "=",
                    chosen,
                    " links ",
                    linked.title(),
                    ", but `",
                    compiler,
                    "` compiles the core against ",
                    compiled.title(),
                    ", so the link would leave the core's C++ runtime symbols undefined: set ",
                    variable,
                    "=",
                    compiled.link_name(target),
                    " or unset it (the library of the compiler's headers is then linked), or \
                     make it empty to link none",
                ]));
            }
        }
        return if chosen.is_empty() {
            None
        } else {
            Some(chosen)
        };
    }
    if let Some(compiled) = headers {
        return Some(compiled.link_name(target));
    }
    if contains(target, "msvc") {
        None
    } else if contains(target, "android") {
        Some("c++_shared")
    } else if contains(target, "apple")
        || contains(target, "freebsd")
        || contains(target, "openbsd")
        || contains(target, "wasi")
        || contains(target, "ohos")
    {
        Some("c++")
    } else {
        Some("stdc++")
    }
}

/// Where `needle` first starts in `text`. Every search of the script is this one loop: the
/// standard substring search brings a two-way searcher and a SIMD scan into the crate, which
/// compiling the script paid for, and these strings are a few dozen bytes. A match of a whole
/// UTF-8 `needle` starts on a character boundary of `text`, so the offset may slice it.
pub fn find(text: &str, needle: &str) -> Option<usize> {
    let (text, needle) = (text.as_bytes(), needle.as_bytes());
    let mut at = 0;
    while at + needle.len() <= text.len() {
        if text[at..at + needle.len()] == *needle {
            return Some(at);
        }
        at += 1;
    }
    None
}

/// The next line of `rest` as `str::lines` gives it (without its `\n` or `\r\n`), `rest` moved
/// past it; a plain loop for the reason `find` is one.
pub fn next_line<'a>(rest: &mut &'a str) -> Option<&'a str> {
    if rest.is_empty() {
        return None;
    }
    let bytes = rest.as_bytes();
    let mut end = 0;
    while end < bytes.len() && bytes[end] != b'\n' {
        end += 1;
    }
    let line = &rest[..end];
    if end == bytes.len() {
        *rest = "";
        return Some(line);
    }
    *rest = &rest[end + 1..];
    // A `\r` goes with the `\n` after it, not alone.
    if end > 0 && bytes[end - 1] == b'\r' {
        return Some(&line[..end - 1]);
    }
    Some(line)
}

/// `text` without the ASCII whitespace around it.
fn trim(text: &str) -> &str {
    let bytes = text.as_bytes();
    let (mut start, mut end) = (0, bytes.len());
    while start < end && jobserver::is_space(bytes[start]) {
        start += 1;
    }
    while end > start && jobserver::is_space(bytes[end - 1]) {
        end -= 1;
    }
    &text[start..end]
}

pub fn contains(text: &str, needle: &str) -> bool {
    find(text, needle).is_some()
}

/// `text` with every `from` (never empty here) replaced by `to`, left to right.
pub fn replace(text: &str, from: &str, to: &str) -> &'static str {
    let out = new_text(text.len());
    let mut rest = text;
    while !from.is_empty() {
        let Some(at) = find(rest, from) else { break };
        out.push_str(&rest[..at]);
        out.push_str(to);
        rest = &rest[at + from.len()..];
    }
    out.push_str(rest);
    out
}

/// The command that runs `program`, which is never dropped: dropping a `Command` walks and frees
/// its environment's map, about a twentieth of compiling this script, and the few the script
/// runs are freed with it when it ends a moment later. The files a compile's output goes to stay
/// open in the script until then too (two descriptors a unit, closed on exec, so no later
/// program inherits them).
pub fn new_command(program: &OsStr) -> ManuallyDrop<Command> {
    ManuallyDrop::new(Command::new(program))
}

/// `a` and `b` as one string. Each `format!` is about 1.5 M instructions of compiling this script
/// (its arguments, their formatting and the string it builds), five times a call of this.
pub fn cat(a: &str, b: &str) -> &'static str {
    let text = new_text(a.len() + b.len());
    text.push_str(a);
    text.push_str(b);
    text
}

/// `parts` as one string: the script's messages are made by this instead of `format!`.
pub fn join(parts: &[&str]) -> &'static str {
    let text = new_text(0);
    for &part in parts {
        text.push_str(part);
    }
    text
}

/// Prints `a` and `b` as one line of output to cargo (the one `println!` of the script, as
/// `cat` is its `format!`).
pub fn cargo_line(a: &str, b: &str) {
    println!("{a}{b}");
}

/// `n` in decimal, as `Display` writes it.
fn decimal_text(n: usize) -> &'static str {
    let mut digits = [0u8; 20];
    let mut at = digits.len();
    let mut rest = n;
    loop {
        at -= 1;
        digits[at] = b'0' + (rest % 10) as u8;
        rest /= 10;
        if rest == 0 {
            break;
        }
    }
    let text = new_text(digits.len() - at);
    for &digit in &digits[at..] {
        text.push(char::from(digit));
    }
    text
}

/// The message of an I/O failure on `path` (`action` is "read", "write", "create"…).
fn io_failure(action: &str, path: &Path, error: io::Error) -> &'static str {
    join(&[
        "could not ",
        action,
        " ",
        text_of(path),
        ": ",
        error_text(error),
    ])
}

/// What an I/O error says, as text: the one place where the error is alive through a call.
fn error_text(error: io::Error) -> &'static str {
    leak(format!("{error}"))
}

fn read_text(path: &Path) -> Option<&'static str> {
    match fs::read_to_string(path) {
        Ok(text) => Some(leak(text)),
        Err(_) => None,
    }
}

fn write_file(path: &Path, text: &str) {
    if let Err(e) = fs::write(path, text) {
        fail(io_failure("write", path, e));
    }
}

/// `value` for the rest of the script's life, never dropped: a value's drop is a cleanup path
/// at every call made while it is alive (see the head of this file).
pub fn keep<T>(value: T) -> &'static mut T {
    Box::leak(Box::new(value))
}

/// A list to fill, kept (see `keep`).
pub fn new_list<T>() -> &'static mut Vec<T> {
    keep(Vec::new())
}

/// A string to fill, kept (see `keep`).
pub fn new_text(capacity: usize) -> &'static mut String {
    keep(String::with_capacity(capacity))
}

/// `text`, kept (see `keep`).
pub fn leak(text: String) -> &'static str {
    text.leak()
}

/// `path`, kept (see `keep`).
pub fn keep_path(path: PathBuf) -> &'static Path {
    Box::leak(path.into_boxed_path())
}

/// A path as text, as `display` shows it.
pub fn text_of(path: &Path) -> &'static str {
    os_text(path.as_os_str())
}

fn os_text(text: &OsStr) -> &'static str {
    leak(text.to_string_lossy().into_owned())
}

/// Bytes a program wrote, as text (invalid UTF-8 replaced).
fn lossy(bytes: Vec<u8>) -> &'static str {
    match String::from_utf8_lossy(bytes.leak()) {
        Cow::Borrowed(text) => text,
        Cow::Owned(text) => leak(text),
    }
}

/// The environment variable `name` when it is set and UTF-8, as `env::var` reads it.
pub fn env_var(name: &str) -> Option<&'static str> {
    match env::var(name) {
        Ok(value) => Some(leak(value)),
        Err(_) => None,
    }
}

/// `text`, or the empty string for none (`unwrap_or_default` is one more generic instance).
#[allow(clippy::manual_unwrap_or_default)]
pub fn or_empty(text: Option<&'static str>) -> &'static str {
    match text {
        Some(text) => text,
        None => "",
    }
}

/// The environment variable `name` as the system has it.
pub fn env_os(name: &str) -> Option<&'static OsStr> {
    match env::var_os(name) {
        Some(value) => Some(Box::leak(value.into_boxed_os_str())),
        None => None,
    }
}

/// A variable that cargo always sets for a build script.
pub fn env_required(name: &str) -> &'static str {
    match env_var(name) {
        Some(value) => value,
        None => fail(cat(name, " is not set: the build script runs under cargo")),
    }
}

/// A directory that cargo always names to a build script.
pub fn env_path(name: &str) -> &'static Path {
    match env_os(name) {
        Some(dir) => Path::new(dir),
        None => fail(cat(name, " is not set: the build script runs under cargo")),
    }
}

pub fn fail(message: &str) -> ! {
    let package = or_empty(env_var("CARGO_PKG_NAME"));
    to_stderr(join(&["error: ", package, ": ", message, "\n"]));
    std::process::exit(1);
}

/// Prints `text` to the script's error output as it stands (the one `eprint!` of the script).
fn to_stderr(text: &str) {
    eprint!("{text}");
}
