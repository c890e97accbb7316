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

// `?`, `ok` and `map` are generic code that rustc instantiates for each type they meet; the
// script spells them out as `let … else` and `match`, and counts indices (see above).
#![allow(
    clippy::question_mark,
    clippy::manual_map,
    clippy::manual_ok_err,
    clippy::needless_range_loop
)]

use std::cmp::Ordering;
use std::env;
use std::ffi::OsStr;
use std::fs::{self, File};
use std::io::Write;
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, ExitStatus, Stdio};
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
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let settings = Settings::from_env();
    let family = detect_family(&settings);
    let tools = Toolchain::new(&settings, family, library);
    if library.sources.is_empty() {
        fail(&cat("no C++ sources given for ", library.name));
    }
    let obj_dir = out_dir.join(library.name);
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        fail(&io_failure("create", &obj_dir, &e));
    }
    let units = write_units(library, &obj_dir, tools.object_extension());

    // Objects built with other flags are not reused; an archive of another source list is not.
    let command = Stamp::new(obj_dir.join("command.txt"), tools.stamp());
    let mut listings = String::new();
    for unit in &units {
        if !listings.is_empty() {
            listings.push('\n');
        }
        listings.push_str(&unit.listing);
    }
    let listing = Stamp::new(obj_dir.join("sources.txt"), listings);

    let mut stale: Vec<&Unit> = Vec::new();
    for unit in &units {
        if !command.matches || unit.is_stale() {
            stale.push(unit);
        }
    }
    let rebuilt = !stale.is_empty();
    let mut headers = None;
    let outputs = compile(&tools, &stale, &mut || {
        while_compiling();
        headers = probe_std_headers(&tools, settings.target);
    });
    report_failures(&tools, &outputs);
    for (unit, _) in &outputs {
        if tools.family.is_msvc() {
            unit.write_stamp_depfile(library.include_dirs);
        }
    }

    let archive_path = out_dir.join(tools.archive_file(library.name));
    if rebuilt || !listing.matches || !archive_path.exists() {
        archive(&tools, &archive_path, &units);
    }
    command.write();
    listing.write();

    let runtime = runtime_for(&settings, headers, &tools.compiler);
    for line in &link_lines(&out_dir, library.name, runtime.as_deref()) {
        cargo_line("", line);
    }
}

/// Runs the compilers of `units`, no more at once than cargo's jobserver grants: the first on the
/// job cargo gave this script, each further one on a token taken without waiting (`jobserver`).
/// A finished compiler's slot goes to the next unit, or back to the jobserver when none waits; no
/// unit starts once one has failed, and every token is back before this returns or fails.
/// `probes` (short runs of the compiler and of rustc) run once, in the first slot that no unit
/// needs, so that they stay off the critical path at full width. Returns each unit's output when
/// it failed, in the order of `units`.
fn compile<'a>(
    tools: &Toolchain,
    units: &[&'a Unit],
    probes: &mut dyn FnMut(),
) -> Vec<(&'a Unit, Option<String>)> {
    let mut tokens = None;
    if !units.is_empty() {
        tokens = jobserver::Tokens::from_env();
    }
    let mut running: Vec<(&Unit, Child)> = Vec::new();
    let mut done: Vec<(&Unit, Option<String>)> = Vec::new();
    let mut next = 0;
    let mut failed = false;
    let mut probed = false;
    loop {
        while next < units.len() && !failed {
            if let Some(tokens) = &mut tokens {
                if running.len() >= tokens.slots() && !tokens.try_acquire() {
                    break;
                }
            }
            match units[next].spawn(tools) {
                Ok(child) => running.push((units[next], child)),
                Err(message) => {
                    drop(tokens);
                    fail(&message);
                }
            }
            next += 1;
        }
        let waiting = next < units.len() && !failed;
        let slot_free = match &tokens {
            Some(tokens) => running.len() < tokens.slots(),
            None => true,
        };
        if !probed && !waiting && slot_free {
            probes();
            probed = true;
        }
        if let Some(tokens) = &mut tokens {
            while tokens.held() > 0 && running.len() < tokens.slots() {
                tokens.release();
            }
        }
        if running.is_empty() && probed && !waiting {
            break;
        }
        // Compilers take seconds; noticing one's end a few milliseconds late costs nothing.
        let pause = Duration::from_millis(5);
        match &tokens {
            Some(tokens) if waiting => tokens.wait(pause),
            _ => std::thread::sleep(pause),
        }
        let mut i = 0;
        while i < running.len() {
            match running[i].1.try_wait() {
                Ok(Some(status)) => {
                    let (unit, _) = running.remove(i);
                    let output = unit.finish(status);
                    failed |= output.is_some();
                    done.push((unit, output));
                }
                Ok(None) => i += 1,
                Err(error) => {
                    let source = text_of(&running[i].0.source);
                    drop(tokens);
                    fail(&format!(
                        "could not wait for the C++ compiler on {source}: {error}"
                    ));
                }
            }
        }
    }
    // In the order of the units, which the order they ended in is not.
    let mut outputs = Vec::new();
    for unit in units {
        for i in 0..done.len() {
            if std::ptr::eq(done[i].0, *unit) {
                outputs.push(done.swap_remove(i));
                break;
            }
        }
    }
    outputs
}

/// The generated units, one per job: each includes its share of the sources.
fn write_units(library: &Library, obj_dir: &Path, object_extension: &str) -> Vec<Unit> {
    // Each translation unit pays for parsing the standard headers again, which costs more than
    // most of our sources themselves: so the sources are compiled as one unit per job.
    let mut units: Vec<Unit> = Vec::new();
    // Every loop over a vector of the script borrows it: one that consumes it is a by-value
    // iterator, with its own drop code, to compile for each element type.
    let group_of = unity_groups(library.sources, jobs());
    loop {
        let mut text = String::new();
        for i in 0..library.sources.len() {
            if group_of[i] == units.len() {
                text.push_str("#include \"");
                text.push_str(&library.sources[i].to_string_lossy());
                text.push_str("\"\n");
            }
        }
        // Groups are numbered from 0, none of them empty.
        if text.is_empty() {
            break;
        }
        let source = obj_dir.join(format!("unity{}.cpp", units.len()));
        // Rewritten only when it changes, so that its age still says when it did.
        let same = match fs::read_to_string(&source) {
            Ok(old) => old == text,
            Err(_) => false,
        };
        if !same {
            if let Err(e) = fs::write(&source, &text) {
                fail(&io_failure("write", &source, &e));
            }
        }
        let object = source.with_extension(object_extension);
        let depfile = source.with_extension("d");
        units.push(Unit {
            listing: text,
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
///
/// Its texts live as long as the script (`leak`): with owned strings, every step of reading them
/// had an unwinding path that dropped those read before it, which was two thirds of the code of
/// reading the environment.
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
        let target = leak(env::var("TARGET").expect("TARGET"));
        let host = leak(env::var("HOST").unwrap_or_default());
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
                if let Ok(value) = env::var(name) {
                    if !value.is_empty() {
                        rustc_wrapper = Some(leak(value));
                    }
                }
            }
        }
        let features = env::var("CARGO_CFG_TARGET_FEATURE").unwrap_or_default();
        let mut crt_static = false;
        let mut rest = features.as_str();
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
            opt_level: match env::var("OPT_LEVEL") {
                Ok(level) => leak(level),
                Err(_) => "0",
            },
            debug: env::var("DEBUG").as_deref() == Ok("true"),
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
fn program_stem(program: &str) -> String {
    let bytes = program.as_bytes();
    let mut start = bytes.len();
    while start > 0 && bytes[start - 1] != b'/' && bytes[start - 1] != b'\\' {
        start -= 1;
    }
    let name = &program[start..];
    let name = name.to_ascii_lowercase();
    match name.strip_suffix(".exe") {
        Some(stem) => String::from(stem),
        None => name,
    }
}

/// The words of `CXX`, or the target's default compiler: `cl` where the target's environment is
/// MSVC's, `c++` elsewhere.
fn compiler_words(settings: &Settings) -> Vec<String> {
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
fn compiler_of(words: &[String]) -> &str {
    for word in words {
        let stem = program_stem(word);
        let mut launcher = false;
        for &name in LAUNCHERS.iter() {
            launcher |= stem == name;
        }
        if !launcher {
            return word;
        }
    }
    &words[0]
}

/// The family by the compiler's name where it tells (`cl`, `clang-cl`, `*clang*`, `*g++*`), as
/// `cc` decides, else by what the compiler says of itself.
fn family_by_name(compiler: &str) -> Option<Family> {
    let stem = program_stem(compiler);
    if stem == "cl" {
        Some(Family::Msvc)
    } else if contains(&stem, "clang-cl") {
        Some(Family::ClangCl)
    } else if contains(&stem, "clang") {
        Some(Family::Clang)
    } else if contains(&stem, "g++") || contains(&stem, "gcc") {
        Some(Family::Gnu)
    } else {
        None
    }
}

/// The family where the compiler's name or the target tells it.
pub fn family_of_settings(settings: &Settings) -> Option<Family> {
    family_by_name(compiler_of(&compiler_words(settings)))
}

fn detect_family(settings: &Settings) -> Family {
    if let Some(family) = family_of_settings(settings) {
        return family;
    }
    let words = compiler_words(settings);
    let version = new_command(OsStr::new(words[0].as_str()))
        .args(&words[1..])
        .arg("--version")
        .stdin(Stdio::null())
        .stderr(Stdio::null())
        .output();
    match version {
        Ok(out) if contains(&String::from_utf8_lossy(&out.stdout), "clang") => Family::Clang,
        _ => Family::Gnu,
    }
}

/// The command lines of one build, for one compiler family and target.
pub struct Toolchain {
    pub family: Family,
    pub target: String,
    /// The compiler, which the probes run without a launcher.
    pub compiler: String,
    /// What runs a compile: a launcher (from `RUSTC_WRAPPER` or `CXX`), the compiler and the
    /// words of `CXX` after it.
    pub compile_prefix: Vec<String>,
    /// Every unit's flags: ours, the include directories, `CXXFLAGS` (last but the definitions,
    /// so that the user's win), the definitions.
    pub flags: Vec<String>,
    pub archiver: String,
}

impl Toolchain {
    pub fn new(settings: &Settings, family: Family, library: &Library) -> Toolchain {
        let cxx = compiler_words(settings);
        let compiler = String::from(compiler_of(&cxx));
        let mut compile_prefix = Vec::new();
        // As `cc` does: a wrapper of rustc that is a compiler cache caches the C++ too, unless
        // `CXX` already names a launcher.
        if let Some(wrapper) = settings.rustc_wrapper {
            let stem = program_stem(wrapper);
            if (stem == "sccache" || stem == "cachepot") && cxx[0] == compiler {
                compile_prefix.push(String::from(wrapper));
            }
        }
        for word in &cxx {
            compile_prefix.push(word.clone());
        }
        let windows = contains(settings.target, "windows");
        let mut flags: Vec<String> = Vec::new();
        let mut push = |flag: &str| flags.push(String::from(flag));
        if family.is_msvc() {
            for &flag in ["/nologo", "/std:c++17", "/EHsc", "/utf-8", "/Gy", "/Gw"].iter() {
                push(flag);
            }
            // The C runtime rustc links: the DLL's, or the static one with `crt-static`.
            push(if settings.crt_static { "/MT" } else { "/MD" });
            push(msvc_optimisation(&family, settings.opt_level));
            if settings.debug {
                push("/Z7");
            }
        } else {
            push("-std=c++17");
            if !windows {
                push("-fPIC");
            }
            for &flag in [
                "-fvisibility=hidden",
                "-fvisibility-inlines-hidden",
                "-ffunction-sections",
                "-fdata-sections",
            ]
            .iter()
            {
                push(flag);
            }
            push(&gnu_optimisation(&family, settings.opt_level));
            if settings.debug {
                push("-g");
            }
        }
        let (include, define) = if family.is_msvc() {
            ("/I", "/D")
        } else {
            ("-I", "-D")
        };
        for dir in library.include_dirs {
            flags.push(cat(include, &dir.to_string_lossy()));
        }
        if let Some(user) = settings.cxxflags {
            flags.append(&mut words(user));
        }
        for name in library.defines {
            flags.push(cat(define, name));
        }
        let archiver = match settings.ar {
            Some(ar) => String::from(ar),
            None if matches!(family, Family::ClangCl) => String::from("llvm-lib"),
            None if matches!(family, Family::Msvc) => String::from("lib"),
            None => String::from("ar"),
        };
        Toolchain {
            family,
            target: String::from(settings.target),
            compiler,
            compile_prefix,
            flags,
            archiver,
        }
    }

    /// The command that compiles `source` into `object`, writing the headers it read into
    /// `depfile` where the compiler can (MSVC's cannot; see `Unit::write_stamp_depfile`).
    pub fn compile_command(&self, source: &Path, object: &Path, depfile: &Path) -> Vec<String> {
        let mut command = self.compile_prefix.clone();
        for flag in &self.flags {
            command.push(flag.clone());
        }
        if self.family.is_msvc() {
            command.push(String::from("/c"));
            command.push(text_of(source));
            command.push(cat("/Fo", &object.to_string_lossy()));
        } else {
            command.push(String::from("-MMD"));
            command.push(String::from("-MF"));
            command.push(text_of(depfile));
            command.push(String::from("-c"));
            command.push(text_of(source));
            command.push(String::from("-o"));
            command.push(text_of(object));
        }
        command
    }

    /// The command that makes a fresh archive of `objects`.
    pub fn archive_command(&self, library: &Path, objects: &[PathBuf]) -> Vec<String> {
        let mut command = Vec::new();
        command.push(self.archiver.clone());
        if self.family.is_msvc() {
            command.push(String::from("/nologo"));
            command.push(cat("/OUT:", &library.to_string_lossy()));
        } else {
            command.push(String::from("crs"));
            command.push(text_of(library));
        }
        for object in objects {
            command.push(text_of(object));
        }
        command
    }

    /// The archive's file name as rustc looks for it: `name.lib` with MSVC's linker.
    pub fn archive_file(&self, name: &str) -> String {
        if contains(&self.target, "-msvc") {
            cat(name, ".lib")
        } else {
            cat(&cat("lib", name), ".a")
        }
    }

    fn object_extension(&self) -> &'static str {
        if contains(&self.target, "-msvc") {
            "obj"
        } else {
            "o"
        }
    }

    /// What objects are reused under: the same command, launchers aside.
    fn stamp(&self) -> String {
        let mut stamp = self.compiler.clone();
        for flag in &self.flags {
            stamp.push('\n');
            stamp.push_str(flag);
        }
        stamp
    }
}

/// The level cargo asks for this crate, except that its default 0 becomes GCC's `-Og`: the core
/// then expands several times faster for a compile a tenth or so longer, where clang's `-Og` (its
/// `-O1`) would take several times as long to compile, so clang keeps `-O0`.
fn gnu_optimisation(family: &Family, level: &str) -> String {
    match level {
        "0" if matches!(family, Family::Clang) => String::from("-O0"),
        "0" => String::from("-Og"),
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
pub fn link_lines(out_dir: &Path, name: &str, runtime: Option<&str>) -> Vec<String> {
    let mut lines = Vec::new();
    lines.push(cat(
        "cargo::rustc-link-search=native=",
        &out_dir.to_string_lossy(),
    ));
    lines.push(cat("cargo::rustc-link-lib=static=", name));
    if let Some(runtime) = runtime {
        lines.push(cat("cargo::rustc-link-lib=dylib=", runtime));
    }
    lines
}

/// The whitespace-separated words of a tool variable.
fn words(text: &str) -> Vec<String> {
    let mut words = Vec::new();
    let mut rest = text;
    while let Some(word) = jobserver::next_word(&mut rest, None) {
        words.push(String::from(word));
    }
    words
}

/// Prints what the failed compilers said, each text once: flags the compiler refuses fail every
/// unit alike, and one copy says it. Then ends the script with one line naming the units.
fn report_failures(tools: &Toolchain, outputs: &[(&Unit, Option<String>)]) {
    let mut shown: Vec<String> = Vec::new();
    let mut failed = 0;
    let mut names = String::new();
    for (unit, output) in outputs {
        let Some(output) = output else { continue };
        failed += 1;
        if !names.is_empty() {
            names.push_str(", ");
        }
        names.push_str(&text_of(&unit.source));
        // The unit's own name (which `cl` prints first) differs between otherwise equal texts.
        let text = without_unit_name(output, unit);
        let mut seen = false;
        for other in &shown {
            seen |= *other == text;
        }
        if !seen {
            eprint!("{output}");
            shown.push(text);
        }
    }
    if failed == 0 {
        return;
    }
    let compiler = &tools.compiler;
    if failed == outputs.len() && shown.len() == 1 && failed > 1 {
        fail(&format!(
            "the C++ compiler `{compiler}` refused every unit it ran on alike (its flags, from CXX and \
             CXXFLAGS, or the compiler itself): {}",
            first_line(&shown[0])
        ));
    }
    fail(&format!("the C++ compiler `{compiler}` failed on {names}"));
}

fn without_unit_name(output: &str, unit: &Unit) -> String {
    let mut text = replace(output, &text_of(&unit.source), "");
    if let Some(name) = unit.source.file_name() {
        text = replace(&text, &name.to_string_lossy(), "");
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
    match env::var("NUM_JOBS") {
        Ok(n) => match jobserver::decimal(&n) {
            Some(n) if n > 0 => n,
            _ => 1,
        },
        Err(_) => 1,
    }
}

/// The group of each of `sources`, at most `count` groups of about equal size: the
/// largest file first, each to the group that holds the least so far. Groups of neighbours in
/// source order, which this replaced, put up to four files where a large one fell alone elsewhere,
/// and at full width the build waits for its slowest unit (at 15 jobs, 3.77 to 3.48 s a cold build,
/// median of seven side by side). Sizes are taken in whole kilobytes so that an edit rarely moves a
/// file to another group.
fn unity_groups(sources: &[PathBuf], count: usize) -> Vec<usize> {
    let count = if count > sources.len() {
        sources.len()
    } else {
        count
    };
    let count = if count == 0 { 1 } else { count };
    let mut sizes: Vec<usize> = Vec::new();
    for source in sources {
        let size = match fs::metadata(source) {
            Ok(m) => (m.len() / 1024) as usize + 1,
            Err(_) => 1,
        };
        sizes.push(size);
    }
    // By size, largest first; among equal sizes in source order.
    let mut order: Vec<usize> = Vec::new();
    for i in 0..sources.len() {
        // Sorted by swaps into place: `insert` is one more generic routine per element type.
        order.push(i);
        let mut at = order.len() - 1;
        while at > 0 && sizes[order[at - 1]] < sizes[i] {
            order.swap(at - 1, at);
            at -= 1;
        }
    }
    // Filled by pushes: `vec![0; n]` is one more generic fill per element type to compile.
    let mut load: Vec<usize> = Vec::new();
    #[allow(clippy::same_item_push)]
    for _ in 0..count {
        load.push(0);
    }
    let mut group_of: Vec<usize> = Vec::new();
    #[allow(clippy::same_item_push)]
    for _ in 0..sources.len() {
        group_of.push(0);
    }
    for &i in &order {
        let mut least = 0;
        for g in 1..count {
            if load[g] < load[least] {
                least = g;
            }
        }
        load[least] += sizes[i];
        group_of[i] = least;
    }
    group_of
}

/// What the last successful build was made with, kept in a file beside the objects.
struct Stamp {
    path: PathBuf,
    content: String,
    matches: bool,
}

impl Stamp {
    fn new(path: PathBuf, content: String) -> Self {
        let matches = match fs::read_to_string(&path) {
            Ok(old) => old == content,
            Err(_) => false,
        };
        Stamp {
            path,
            content,
            matches,
        }
    }

    fn write(&self) {
        if !self.matches {
            if let Err(e) = fs::write(&self.path, &self.content) {
                fail(&io_failure("write", &self.path, &e));
            }
        }
    }
}

struct Unit {
    source: PathBuf,
    /// The sources it includes, one `#include` a line.
    listing: String,
    object: PathBuf,
    depfile: PathBuf,
}

impl Unit {
    /// True unless the object is newer than its source and every header it included.
    fn is_stale(&self) -> bool {
        let Some(built) = mtime(&self.object) else {
            return true;
        };
        let Ok(deps) = fs::read_to_string(&self.depfile) else {
            return true;
        };
        let inputs = depfile_inputs(&deps);
        if inputs.is_empty() {
            return true;
        }
        if newer(&self.source, built) {
            return true;
        }
        for input in &inputs {
            if newer(Path::new(input), built) {
                return true;
            }
        }
        false
    }

    /// Starts the unit's compiler. What it prints goes to files beside the object, which no
    /// amount of output can fill as a pipe would while the build waits for its end.
    fn spawn(&self, tools: &Toolchain) -> Result<Child, String> {
        let command = tools.compile_command(&self.source, &self.object, &self.depfile);
        let stdout = match self.output_file("stdout") {
            Ok(file) => file,
            Err(message) => return Err(message),
        };
        let stderr = match self.output_file("stderr") {
            Ok(file) => file,
            Err(message) => return Err(message),
        };
        let spawned = new_command(OsStr::new(command[0].as_str()))
            .args(&command[1..])
            .stdin(Stdio::null())
            .stdout(stdout)
            .stderr(stderr)
            .spawn();
        match spawned {
            Ok(child) => Ok(child),
            Err(error) => Err(format!(
                "could not run the C++ compiler `{}` for {}: {error}\n\
                 (set CXX to a C++17 compiler{})",
                command[0],
                self.source.display(),
                if tools.family.is_msvc() {
                    ", or build from a Visual Studio developer prompt, where `cl` and `lib` are \
                     found"
                } else {
                    ""
                }
            )),
        }
    }

    fn output_file(&self, stream: &str) -> Result<File, String> {
        let path = self.source.with_extension(stream);
        match File::create(&path) {
            Ok(file) => Ok(file),
            Err(e) => Err(io_failure("create", &path, &e)),
        }
    }

    /// What the unit's ended compiler said when it failed (`None` when it succeeded), and its
    /// warnings as cargo warnings when it did not.
    fn finish(&self, status: ExitStatus) -> Option<String> {
        let stdout = self.read_output("stdout");
        let stderr = self.read_output("stderr");
        if !status.success() {
            return Some(cat(&stdout, &stderr));
        }
        let mut rest = stderr.as_str();
        while let Some(line) = next_line(&mut rest) {
            cargo_line("cargo::warning=", line);
        }
        None
    }

    fn read_output(&self, stream: &str) -> String {
        match fs::read(self.source.with_extension(stream)) {
            Ok(bytes) => String::from_utf8_lossy(&bytes).into_owned(),
            Err(_) => String::new(),
        }
    }

    /// MSVC's compilers write no dependency file: the unit is taken to depend on every file under
    /// the include directories, which are the core's own sources.
    fn write_stamp_depfile(&self, include_dirs: &[PathBuf]) {
        let mut rule = text_of(&self.object);
        rule.push(':');
        for dir in include_dirs {
            for file in &files_under(dir) {
                rule.push(' ');
                rule.push_str(&replace(&text_of(file), " ", "\\ "));
            }
        }
        rule.push('\n');
        if let Err(e) = fs::write(&self.depfile, rule) {
            fail(&io_failure("write", &self.depfile, &e));
        }
    }
}

/// A fresh archive of every object, so that objects of deleted sources do not linger in it.
fn archive(tools: &Toolchain, library: &Path, units: &[Unit]) {
    let _ = fs::remove_file(library);
    let mut objects = Vec::new();
    for unit in units {
        objects.push(unit.object.clone());
    }
    let command = tools.archive_command(library, &objects);
    let ar = &command[0];
    let status = match new_command(OsStr::new(ar.as_str()))
        .args(&command[1..])
        .status()
    {
        Ok(status) => status,
        Err(e) => fail(&format!("could not run the archiver `{ar}`: {e}")),
    };
    if !status.success() {
        fail(&format!(
            "the archiver `{ar}` failed to build {}",
            library.display()
        ));
    }
}

fn mtime(path: &Path) -> Option<SystemTime> {
    match fs::metadata(path) {
        Ok(m) => match m.modified() {
            Ok(time) => Some(time),
            Err(_) => None,
        },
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
pub fn depfile_inputs(text: &str) -> Vec<String> {
    let Some(colon) = find(text, ": ") else {
        return Vec::new();
    };
    let rest = &text[colon + 2..];
    let bytes = rest.as_bytes();
    let mut inputs = Vec::new();
    // Walked by byte: every byte the rule gives a meaning is ASCII, so each piece between them
    // is whole UTF-8 and may be sliced out.
    let mut current = String::new();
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
                inputs.push(std::mem::take(&mut current));
            }
            at += 1;
            start = at;
        } else {
            at += 1;
        }
    }
    current.push_str(&rest[start..]);
    if !current.is_empty() {
        inputs.push(current);
    }
    inputs
}

/// Every `.cpp` under `root`, sorted, so that the tree itself is the source list.
pub fn cpp_sources(root: &Path) -> Vec<PathBuf> {
    let mut sources = Vec::new();
    for path in &files_under(root) {
        if path.extension() == Some(OsStr::new("cpp")) {
            sources.push(path.clone());
        }
    }
    sources
}

/// Every file under `root`, sorted. Sorted by insertion: a few dozen paths, where the standard
/// sort is much more code to compile.
fn files_under(root: &Path) -> Vec<PathBuf> {
    let mut files: Vec<PathBuf> = Vec::new();
    let mut dirs = Vec::new();
    dirs.push(root.to_path_buf());
    while let Some(dir) = dirs.pop() {
        let entries = match fs::read_dir(&dir) {
            Ok(entries) => entries,
            Err(e) => fail(&io_failure("read", &dir, &e)),
        };
        for entry in entries {
            let Ok(entry) = entry else { continue };
            let path = entry.path();
            if path.is_dir() {
                dirs.push(path);
            } else {
                files.push(path);
                let mut at = files.len() - 1;
                while at > 0 && matches!(files[at - 1].cmp(&files[at]), Ordering::Greater) {
                    files.swap(at - 1, at);
                    at -= 1;
                }
            }
        }
    }
    files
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
            leak(cat(&cat(name, "_"), self.target)),
            leak(cat(&cat(name, "_"), &replace(self.target, "-", "_"))),
            leak(cat(&cat(kind, "_"), name)),
            leak(String::from(name)),
        ];
        let mut found = None;
        for &candidate in names.iter() {
            cargo_line("cargo::rerun-if-env-changed=", candidate);
            if found.is_none() {
                if let Some(value) = env::var_os(candidate) {
                    found = Some((candidate, leak(value.to_string_lossy().into_owned())));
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
    let mut command: Vec<String> = Vec::new();
    let mut launcher = true;
    for word in &tools.compile_prefix {
        launcher &= !word.eq(&tools.compiler);
        if !launcher {
            command.push(word.clone());
        }
    }
    let probe = "#include <cstddef>\n\
                 #if defined(_LIBCPP_VERSION)\n\
                 latchkit_std_headers libc++\n\
                 #elif defined(__GLIBCXX__)\n\
                 latchkit_std_headers libstdc++\n\
                 #endif\n";
    let child = new_command(OsStr::new(command[0].as_str()))
        .args(&command[1..])
        .args(&tools.flags[..])
        .arg("-E")
        .arg("-x")
        .arg("c++")
        .arg("-")
        .stdin(Stdio::piped())
        .stdout(Stdio::piped())
        .stderr(Stdio::null())
        .spawn();
    // `let … else` rather than `?` and `ok`, as in `jobserver::open`.
    let Ok(mut child) = child else {
        return None;
    };
    let Some(mut stdin) = child.stdin.take() else {
        return None;
    };
    // Far less than a pipe takes at once (`write_all` would bring `io::Write`'s provided methods
    // in): one write is all of it, and a short one makes the probe say nothing.
    let written = stdin.write(probe.as_bytes());
    drop(stdin);
    if !matches!(written, Ok(n) if n == probe.len()) {
        return None;
    }
    let Ok(output) = child.wait_with_output() else {
        return None;
    };
    if !output.status.success() {
        return None;
    }
    let stdout = String::from_utf8_lossy(&output.stdout);
    let mut rest: &str = &stdout;
    while let Some(line) = next_line(&mut rest) {
        match trim(line).strip_prefix("latchkit_std_headers ") {
            Some("libc++") => return Some(StdLib::LibCxx),
            Some("libstdc++") => return Some(StdLib::LibStdCxx),
            _ => {}
        }
    }
    None
}

/// The C++ runtime to link, as the `cc` crate chooses it: `CXXSTDLIB` when set (empty for none,
/// any other name for that library), else the library whose headers the core was compiled with,
/// else the platform's own. A `CXXSTDLIB` naming the other of the two known libraries than the
/// headers' is an error here: the link would only fail later, on the core's undefined symbols.
pub fn runtime_for(settings: &Settings, headers: Option<StdLib>, compiler: &str) -> Option<String> {
    let target = settings.target;
    if let Some((variable, chosen)) = settings.cxxstdlib {
        let chosen = String::from(chosen);
        if let (Some(linked), Some(compiled)) = (StdLib::of_link_name(&chosen), headers) {
            let other = matches!(
                (&linked, &compiled),
                (StdLib::LibCxx, StdLib::LibStdCxx) | (StdLib::LibStdCxx, StdLib::LibCxx)
            );
            if other {
                fail(&format!(
                    "{variable}={chosen} links {}, but `{compiler}` compiles the core against {}, \
                     so the link would leave the core's C++ runtime symbols undefined: set \
                     {variable}={} or unset it (the library of the compiler's headers is then \
                     linked), or make it empty to link none",
                    linked.title(),
                    compiled.title(),
                    compiled.link_name(target),
                ));
            }
        }
        return if chosen.is_empty() {
            None
        } else {
            Some(chosen)
        };
    }
    if let Some(compiled) = headers {
        return Some(compiled.link_name(target).into());
    }
    if contains(target, "msvc") {
        None
    } else if contains(target, "android") {
        Some("c++_shared".into())
    } else if contains(target, "apple")
        || contains(target, "freebsd")
        || contains(target, "openbsd")
        || contains(target, "wasi")
        || contains(target, "ohos")
    {
        Some("c++".into())
    } else {
        Some("stdc++".into())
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
pub fn replace(text: &str, from: &str, to: &str) -> String {
    let mut out = String::with_capacity(text.len());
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
pub fn cat(a: &str, b: &str) -> String {
    let mut text = String::with_capacity(a.len() + b.len());
    text.push_str(a);
    text.push_str(b);
    text
}

/// Prints `a` and `b` as one line of output to cargo (the one `println!` of the script, as
/// `cat` is its `format!`).
pub fn cargo_line(a: &str, b: &str) {
    println!("{a}{b}");
}

/// The message of an I/O failure on `path` (`action` is "read", "write", "create"…).
fn io_failure(action: &str, path: &Path, error: &std::io::Error) -> String {
    format!("could not {action} {}: {error}", path.display())
}

/// `text` for the rest of the script's life. What the script reads once and keeps to its end
/// is not dropped: a value's drop is an unwinding path in every function that holds it.
fn leak(text: String) -> &'static str {
    text.leak()
}

/// A path as text (`display`, without the generic `to_string` that takes it there).
fn text_of(path: &Path) -> String {
    path.to_string_lossy().into_owned()
}

pub fn fail(message: &str) -> ! {
    let package = env::var("CARGO_PKG_NAME").unwrap_or_default();
    eprintln!("error: {package}: {message}");
    std::process::exit(1);
}
