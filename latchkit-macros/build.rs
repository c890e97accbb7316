//! Builds the C++ core (every `.cpp` under `core/src`) into a static library with the system's C++
//! compiler, in parallel and incrementally, and links it with the C++ runtime. No helper crate,
//! no threads, few generics: the cold build of this crate is paid by every user, and compiling this
//! script is on its critical path.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::io::Write;
use std::process::{Child, Command, Stdio};
use std::time::SystemTime;

fn main() {
    let manifest_dir =
        PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let core_src = core_sources(&manifest_dir);
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let target = env::var("TARGET").expect("TARGET");
    let host = env::var("HOST").unwrap_or_default();
    let env_lookup = EnvLookup {
        target: &target,
        host: &host,
    };

    println!("cargo::rerun-if-changed=build.rs");
    // The real directory, so that cargo's scan for changes need not follow the link.
    let watched = fs::canonicalize(&core_src).unwrap_or_else(|_| core_src.clone());
    println!("cargo::rerun-if-changed={}", watched.display());
    println!("cargo::rustc-check-cfg=cfg(latchkit_span_join)");
    println!("cargo::rustc-check-cfg=cfg(latchkit_fresh_groups)");
    // For the lossless check only: hides every host group from the core, so that each token makes
    // the whole trip through records instead of coming back as the host's own group.
    println!("cargo::rerun-if-env-changed=LATCHKIT_FRESH_GROUPS");
    if env::var_os("LATCHKIT_FRESH_GROUPS").is_some_and(|v| v == "1") {
        println!("cargo::rustc-cfg=latchkit_fresh_groups");
    }

    let abi_tag = abi_tag();
    println!("cargo::rustc-env=LATCHKIT_ABI_TAG={abi_tag}");
    let (compiler, mut flags) = compiler_and_flags(&env_lookup, &core_src);
    flags.push(format!("-DLATCHKIT_ABI_TAG={abi_tag}"));
    // Looked up on every run, so that cargo watches `AR` even when nothing needs archiving.
    let ar = env_lookup.get("AR").unwrap_or_else(|| "ar".into());
    let sources = cpp_sources(&core_src);
    if sources.is_empty() {
        fail(&format!(
            "no C++ sources found under {}",
            core_src.display()
        ));
    }
    let obj_dir = out_dir.join("core");
    fs::create_dir_all(&obj_dir)
        .unwrap_or_else(|e| fail(&format!("could not create {}: {e}", obj_dir.display())));
    // Each translation unit pays for parsing the standard headers again, which costs more than
    // most of our sources themselves: so the sources are compiled as one unit per job.
    let units: Vec<Unit> = unity_groups(&sources, jobs())
        .into_iter()
        .enumerate()
        .map(|(i, group)| {
            let source = obj_dir.join(format!("unity{i}.cpp"));
            let text: String = group
                .iter()
                .map(|s| format!("#include \"{}\"\n", s.display()))
                .collect();
            // Rewritten only when it changes, so that its age still says when it did.
            if fs::read_to_string(&source).ok().as_deref() != Some(text.as_str()) {
                fs::write(&source, &text)
                    .unwrap_or_else(|e| fail(&format!("could not write {}: {e}", source.display())));
            }
            let object = source.with_extension("o");
            let depfile = source.with_extension("d");
            Unit {
                listing: text,
                source,
                object,
                depfile,
            }
        })
        .collect();

    // Objects built with other flags are not reused; an archive of another source list is not.
    let command = Stamp::new(
        obj_dir.join("command.txt"),
        format!("{compiler}\n{}", flags.join("\n")),
    );
    let listing = Stamp::new(
        obj_dir.join("sources.txt"),
        units
            .iter()
            .map(|u| u.listing.clone())
            .collect::<Vec<_>>()
            .join("\n"),
    );
    let stale: Vec<&Unit> = units
        .iter()
        .filter(|u| !command.matches || u.is_stale())
        .collect();

    // As many units as jobs: every compiler starts at once, and the probes run beside them.
    let running: Vec<Child> = stale
        .iter()
        .map(|unit| unit.spawn(&compiler, &flags))
        .collect();
    let span_join = probe_span_join(&out_dir);
    let headers = probe_std_headers(&compiler, &flags, &target);
    let mut failed = Vec::new();
    for (unit, child) in stale.iter().zip(running) {
        if !finish(unit, child) {
            failed.push(unit.source.display().to_string());
        }
    }
    if !failed.is_empty() {
        fail(&format!(
            "the C++ compiler `{compiler}` failed on {}",
            failed.join(", ")
        ));
    }

    let library_name = format!("latchkit_core_{abi_tag}");
    let library = out_dir.join(format!("lib{library_name}.a"));
    if !stale.is_empty() || !listing.matches || !library.exists() {
        archive(&ar, &library, &units);
    }
    command.write();
    listing.write();

    println!("cargo::rustc-link-search=native={}", out_dir.display());
    println!("cargo::rustc-link-lib=static={library_name}");
    if let Some(runtime) = cxx_runtime(&env_lookup, &target, headers, &compiler) {
        println!("cargo::rustc-link-lib=dylib={runtime}");
    }
    if span_join {
        println!("cargo::rustc-cfg=latchkit_span_join");
    }
}

/// The crate's version as an identifier (`0.1.0` is `v0_1_0`), which the core's entry points and
/// its archive are named with: copies of two versions never share a symbol or a library name.
fn abi_tag() -> String {
    let version = env::var("CARGO_PKG_VERSION").expect("CARGO_PKG_VERSION");
    let tag: String = version
        .chars()
        .map(|c| if c.is_ascii_alphanumeric() { c } else { '_' })
        .collect();
    format!("v{tag}")
}

/// Where the core's sources are: `core-src` inside the crate, which is how a packaged, vendored or
/// registry copy has them (in the repository it is a link to `../core/src`), else the repository's
/// own `core/src`. A checkout without symlinks leaves `core-src` a text file holding the link's target,
/// so only a directory counts.
fn core_sources(manifest_dir: &Path) -> PathBuf {
    let inside = manifest_dir.join("core-src");
    if inside.is_dir() {
        return inside;
    }
    let repository = manifest_dir.join("../core/src");
    if repository.is_dir() {
        return repository;
    }
    fail(&format!(
        "the C++ core's sources are missing: neither {} nor {} is a directory",
        inside.display(),
        repository.display()
    ))
}

/// `$CXX` (whose extra words, such as a launcher's, lead the flags), then our flags and the
/// user's `$CXXFLAGS` last, so that theirs win.
fn compiler_and_flags(env_lookup: &EnvLookup, core_src: &Path) -> (String, Vec<String>) {
    let cxx = env_lookup.get("CXX").unwrap_or_else(|| "c++".into());
    let mut words = cxx.split_whitespace().map(String::from);
    let compiler = words.next().unwrap_or_else(|| "c++".into());
    let mut flags: Vec<String> = words.collect();
    let level = optimisation(&compiler, &flags);
    flags.extend(
        [
            "-std=c++17",
            "-fPIC",
            "-fvisibility=hidden",
            "-fvisibility-inlines-hidden",
            "-ffunction-sections",
            "-fdata-sections",
        ]
        .map(String::from),
    );
    flags.push(level);
    flags.push(format!("-I{}", core_src.display()));
    if let Some(user) = env_lookup.get("CXXFLAGS") {
        flags.extend(user.split_whitespace().map(String::from));
    }
    (compiler, flags)
}

/// The level cargo asks for this crate, except that its default 0 becomes GCC's `-Og`: the core
/// then expands several times faster for a compile a tenth or so longer, where clang's `-Og` (its
/// `-O1`) would take several times as long to compile, so clang keeps `-O0`. `launcher` holds the
/// words of `CXX` after the first, which lead the flags.
fn optimisation(compiler: &str, launcher: &[String]) -> String {
    let level = env::var("OPT_LEVEL").unwrap_or_else(|_| "0".into());
    if level != "0" {
        return format!("-O{level}");
    }
    let clang = Command::new(compiler)
        .args(launcher)
        .arg("--version")
        .stdin(Stdio::null())
        .stderr(Stdio::null())
        .output()
        .is_ok_and(|out| String::from_utf8_lossy(&out.stdout).contains("clang"));
    if clang { "-O0" } else { "-Og" }.to_string()
}

/// Waits for one unit's compiler: forwards its output in full when it failed, and its warnings
/// as cargo warnings when it did not. True when it succeeded.
fn finish(unit: &Unit, child: Child) -> bool {
    let output = match child.wait_with_output() {
        Ok(output) => output,
        Err(error) => fail(&format!(
            "could not wait for the C++ compiler on {}: {error}",
            unit.source.display()
        )),
    };
    let stderr = String::from_utf8_lossy(&output.stderr);
    if !output.status.success() {
        eprint!("{}", String::from_utf8_lossy(&output.stdout));
        eprint!("{stderr}");
        return false;
    }
    for line in stderr.lines() {
        println!("cargo::warning={line}");
    }
    true
}

/// How many compilers may run at once: cargo's `NUM_JOBS`, else one.
fn jobs() -> usize {
    match env::var("NUM_JOBS").map(|n| n.parse::<usize>()) {
        Ok(Ok(n)) if n > 0 => n,
        _ => 1,
    }
}

/// `sources` split into at most `count` groups of about equal size, each in source order. Sizes
/// are taken in whole kilobytes so that an edit rarely moves a file to another group.
fn unity_groups(sources: &[PathBuf], count: usize) -> Vec<Vec<PathBuf>> {
    let count = count.clamp(1, sources.len().max(1));
    let sizes: Vec<u64> = sources
        .iter()
        .map(|s| fs::metadata(s).map_or(1, |m| m.len() / 1024 + 1))
        .collect();
    let total: u64 = sizes.iter().sum();
    let mut groups = vec![Vec::new(); count];
    let mut filled = 0u64;
    for (source, size) in sources.iter().zip(&sizes) {
        // The group whose share of the total this file's middle falls into.
        let middle = filled * 2 + size;
        let index = ((middle * count as u64) / (total * 2)).min(count as u64 - 1) as usize;
        groups[index].push(source.clone());
        filled += size;
    }
    groups.retain(|g| !g.is_empty());
    groups
}

/// A fresh archive of every object, so that objects of deleted sources do not linger in it.
fn archive(ar: &str, library: &Path, units: &[Unit]) {
    let _ = fs::remove_file(library);
    let status = Command::new(ar)
        .arg("crs")
        .arg(library)
        .args(units.iter().map(|u| &u.object))
        .status()
        .unwrap_or_else(|e| fail(&format!("could not run the archiver `{ar}`: {e}")));
    if !status.success() {
        fail(&format!(
            "the archiver `{ar}` failed to build {}",
            library.display()
        ));
    }
}

/// What the last successful build was made with, kept in a file beside the objects.
struct Stamp {
    path: PathBuf,
    content: String,
    matches: bool,
}

impl Stamp {
    fn new(path: PathBuf, content: String) -> Self {
        let matches = fs::read_to_string(&path).is_ok_and(|old| old == content);
        Stamp {
            path,
            content,
            matches,
        }
    }

    fn write(&self) {
        if !self.matches {
            fs::write(&self.path, &self.content)
                .unwrap_or_else(|e| fail(&format!("could not write {}: {e}", self.path.display())));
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
        std::iter::once(self.source.clone())
            .chain(inputs.into_iter().map(PathBuf::from))
            .any(|input| mtime(&input).map_or(true, |changed| changed > built))
    }

    fn spawn(&self, compiler: &str, flags: &[String]) -> Child {
        Command::new(compiler)
            .args(flags)
            .arg("-MMD")
            .arg("-MF")
            .arg(&self.depfile)
            .arg("-c")
            .arg(&self.source)
            .arg("-o")
            .arg(&self.object)
            .stdin(Stdio::null())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
            .unwrap_or_else(|error| {
                fail(&format!(
                    "could not run the C++ compiler `{compiler}` for {}: {error}\n\
                     (set CXX to a C++17 compiler)",
                    self.source.display()
                ))
            })
    }
}

fn mtime(path: &Path) -> Option<SystemTime> {
    fs::metadata(path).and_then(|m| m.modified()).ok()
}

/// The prerequisites of a make rule as compilers write it: `obj.o: a.cpp b.h \` and so on, with
/// `\ ` for a space inside a path.
fn depfile_inputs(text: &str) -> Vec<String> {
    let Some((_, rest)) = text.split_once(": ") else {
        return Vec::new();
    };
    let mut inputs = Vec::new();
    let mut current = String::new();
    let mut chars = rest.chars().peekable();
    while let Some(c) = chars.next() {
        match c {
            '\\' if matches!(chars.peek(), Some(' ')) => {
                current.push(' ');
                chars.next();
            }
            '\\' if matches!(chars.peek(), Some('\n' | '\r')) => {}
            c if c.is_whitespace() => {
                if !current.is_empty() {
                    inputs.push(std::mem::take(&mut current));
                }
            }
            c => current.push(c),
        }
    }
    if !current.is_empty() {
        inputs.push(current);
    }
    inputs
}

/// Every `.cpp` under `root`, sorted, so that the tree itself is the source list.
fn cpp_sources(root: &Path) -> Vec<PathBuf> {
    let mut sources = Vec::new();
    let mut dirs = vec![root.to_path_buf()];
    while let Some(dir) = dirs.pop() {
        let entries = fs::read_dir(&dir)
            .unwrap_or_else(|e| fail(&format!("could not read {}: {e}", dir.display())));
        for entry in entries.flatten() {
            let path = entry.path();
            if path.is_dir() {
                dirs.push(path);
            } else if path.extension().is_some_and(|ext| ext == "cpp") {
                sources.push(path);
            }
        }
    }
    sources.sort();
    sources
}

/// Looks a tool variable up the way C build tools do: for the target first, then plain.
struct EnvLookup<'a> {
    target: &'a str,
    host: &'a str,
}

impl EnvLookup<'_> {
    fn get(&self, name: &str) -> Option<String> {
        self.get_named(name).map(|(_, value)| value)
    }

    /// The value and the name of the variable it was found under.
    fn get_named(&self, name: &str) -> Option<(String, String)> {
        let kind = if self.target == self.host {
            "HOST"
        } else {
            "TARGET"
        };
        let names = [
            format!("{name}_{}", self.target),
            format!("{name}_{}", self.target.replace('-', "_")),
            format!("{kind}_{name}"),
            name.to_string(),
        ];
        let mut found = None;
        for candidate in names {
            println!("cargo::rerun-if-env-changed={candidate}");
            if found.is_none() {
                found = env::var_os(&candidate)
                    .map(|v: OsString| (candidate.clone(), v.to_string_lossy().into_owned()));
            }
        }
        found
    }
}

/// The two C++ standard libraries a Unix compiler may compile against.
#[derive(Clone, Copy, PartialEq, Eq, Debug)]
enum StdLib {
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

    fn link_name(self, target: &str) -> &'static str {
        match self {
            StdLib::LibCxx if target.contains("android") => "c++_shared",
            StdLib::LibCxx => "c++",
            StdLib::LibStdCxx => "stdc++",
        }
    }

    fn title(self) -> &'static str {
        match self {
            StdLib::LibCxx => "libc++",
            StdLib::LibStdCxx => "libstdc++",
        }
    }
}

/// Which standard library the compiler's headers belong to, with the build's own flags (so that
/// `-stdlib=libc++` in `CXXFLAGS`, or a compiler configured for libc++, is seen): the headers'
/// own macros tell. `None` where no Unix compiler is asked or it does not say.
fn probe_std_headers(compiler: &str, flags: &[String], target: &str) -> Option<StdLib> {
    if target.contains("msvc") {
        return None;
    }
    let probe = "#include <cstddef>\n\
                 #if defined(_LIBCPP_VERSION)\n\
                 latchkit_std_headers libc++\n\
                 #elif defined(__GLIBCXX__)\n\
                 latchkit_std_headers libstdc++\n\
                 #endif\n";
    let mut child = Command::new(compiler)
        .args(flags)
        .args(["-E", "-x", "c++", "-"])
        .stdin(Stdio::piped())
        .stdout(Stdio::piped())
        .stderr(Stdio::null())
        .spawn()
        .ok()?;
    child.stdin.take()?.write_all(probe.as_bytes()).ok()?;
    let output = child.wait_with_output().ok()?;
    if !output.status.success() {
        return None;
    }
    String::from_utf8_lossy(&output.stdout)
        .lines()
        .find_map(|line| match line.trim().strip_prefix("latchkit_std_headers ")? {
            "libc++" => Some(StdLib::LibCxx),
            "libstdc++" => Some(StdLib::LibStdCxx),
            _ => None,
        })
}

/// The C++ runtime to link, as the `cc` crate chooses it: `CXXSTDLIB` when set (empty for none,
/// any other name for that library), else the library whose headers the core was compiled with,
/// else the platform's own. A `CXXSTDLIB` naming the other of the two known libraries than the
/// headers' is an error here: the link would only fail later, on the core's undefined symbols.
fn cxx_runtime(
    env_lookup: &EnvLookup,
    target: &str,
    headers: Option<StdLib>,
    compiler: &str,
) -> Option<String> {
    if let Some((variable, chosen)) = env_lookup.get_named("CXXSTDLIB") {
        if let (Some(linked), Some(compiled)) = (StdLib::of_link_name(&chosen), headers) {
            if linked != compiled {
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
        return (!chosen.is_empty()).then_some(chosen);
    }
    if let Some(compiled) = headers {
        return Some(compiled.link_name(target).into());
    }
    if target.contains("msvc") {
        None
    } else if target.contains("android") {
        Some("c++_shared".into())
    } else if ["apple", "freebsd", "openbsd", "wasi", "ohos"]
        .iter()
        .any(|t| target.contains(t))
    {
        Some("c++".into())
    } else {
        Some("stdc++".into())
    }
}

/// Whether this compiler offers joining two spans (a nightly-only API): first asks for the
/// release channel, and only on nightly compiles a one-line probe with the build's flags.
fn probe_span_join(out_dir: &Path) -> bool {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let Ok(version) = Command::new(&rustc).arg("-vV").output() else {
        return false;
    };
    let version = String::from_utf8_lossy(&version.stdout);
    let nightly = version
        .lines()
        .find_map(|line| line.strip_prefix("release: "))
        .is_some_and(|release| release.contains("-nightly") || release.contains("-dev"));
    if !nightly {
        return false;
    }
    let probe = out_dir.join("probe_span_join.rs");
    let source = "#![feature(proc_macro_span)]\nextern crate proc_macro;\n\
                  pub fn f(a: proc_macro::Span, b: proc_macro::Span) -> Option<proc_macro::Span> \
                  { a.join(b) }\n";
    if fs::write(&probe, source).is_err() {
        return false;
    }
    let rustflags = env::var("CARGO_ENCODED_RUSTFLAGS").unwrap_or_default();
    Command::new(&rustc)
        .args(rustflags.split('\x1f').filter(|f| !f.is_empty()))
        .args([
            "--edition",
            "2021",
            "--crate-type",
            "lib",
            "--emit",
            "metadata",
            "--out-dir",
        ])
        .arg(out_dir)
        .arg(&probe)
        .output()
        .is_ok_and(|output| output.status.success())
}

fn fail(message: &str) -> ! {
    eprintln!("error: latchkit-macros: {message}");
    std::process::exit(1);
}
