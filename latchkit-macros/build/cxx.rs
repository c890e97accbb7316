//! How this project builds C++ into a static library for a Rust crate, shared by the build scripts
//! that compile the core (`#[path = "../latchkit-macros/build/cxx.rs"] mod cxx;`): the compiler and
//! its flags as `cc`-based scripts find them (`CXX`, `CXXFLAGS`, `AR`, for the target first), the
//! sources compiled in parallel as one unit per job and incrementally, the archive, and the link
//! lines of the library and of the C++ runtime. No helper crate, no threads, few generics: the cold
//! build of a crate that compiles the core is paid by every user, and compiling its build script is
//! on its critical path. So it is written in plain loops and matches: every closure handed to an
//! adapter (`map`, `unwrap_or_else`, `is_ok_and`…), every `collect` and the standard sort are generic
//! code that rustc instantiates and LLVM compiles there, which took about a third of the script's
//! compile time.

use std::env;
use std::ffi::OsStr;
use std::fs;
use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};
use std::time::SystemTime;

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
    let target = env::var("TARGET").expect("TARGET");
    let host = env::var("HOST").unwrap_or_default();
    let env_lookup = EnvLookup {
        target: &target,
        host: &host,
    };
    let (compiler, mut flags) = compiler_and_flags(&env_lookup, library.include_dirs);
    for define in library.defines {
        flags.push(format!("-D{define}"));
    }
    // Looked up on every run, so that cargo watches `AR` even when nothing needs archiving.
    let ar = match env_lookup.get("AR") {
        Some(ar) => ar,
        None => "ar".to_string(),
    };
    if library.sources.is_empty() {
        fail(&format!("no C++ sources given for {}", library.name));
    }
    let obj_dir = out_dir.join(library.name);
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        fail(&format!("could not create {}: {e}", obj_dir.display()));
    }
    // Each translation unit pays for parsing the standard headers again, which costs more than
    // most of our sources themselves: so the sources are compiled as one unit per job.
    let mut units: Vec<Unit> = Vec::new();
    for group in unity_groups(library.sources, jobs()) {
        let source = obj_dir.join(format!("unity{}.cpp", units.len()));
        let mut text = String::new();
        for s in &group {
            text.push_str(&format!("#include \"{}\"\n", s.display()));
        }
        // Rewritten only when it changes, so that its age still says when it did.
        let same = match fs::read_to_string(&source) {
            Ok(old) => old == text,
            Err(_) => false,
        };
        if !same {
            if let Err(e) = fs::write(&source, &text) {
                fail(&format!("could not write {}: {e}", source.display()));
            }
        }
        let object = source.with_extension("o");
        let depfile = source.with_extension("d");
        units.push(Unit {
            listing: text,
            source,
            object,
            depfile,
        });
    }

    // Objects built with other flags are not reused; an archive of another source list is not.
    let command = Stamp::new(
        obj_dir.join("command.txt"),
        format!("{compiler}\n{}", flags.join("\n")),
    );
    let mut listings = String::new();
    for unit in &units {
        if !listings.is_empty() {
            listings.push('\n');
        }
        listings.push_str(&unit.listing);
    }
    let listing = Stamp::new(obj_dir.join("sources.txt"), listings);

    // As many units as jobs: every compiler starts at once, and the probes run beside them.
    let mut running: Vec<(&Unit, Child)> = Vec::new();
    for unit in &units {
        if !command.matches || unit.is_stale() {
            running.push((unit, unit.spawn(&compiler, &flags)));
        }
    }
    let rebuilt = !running.is_empty();
    while_compiling();
    let headers = probe_std_headers(&compiler, &flags, &target);
    let mut failed = Vec::new();
    for (unit, child) in running {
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

    let archive_path = out_dir.join(format!("lib{}.a", library.name));
    if rebuilt || !listing.matches || !archive_path.exists() {
        archive(&ar, &archive_path, &units);
    }
    command.write();
    listing.write();

    println!("cargo::rustc-link-search=native={}", out_dir.display());
    println!("cargo::rustc-link-lib=static={}", library.name);
    if let Some(runtime) = cxx_runtime(&env_lookup, &target, headers, &compiler) {
        println!("cargo::rustc-link-lib=dylib={runtime}");
    }
}

/// `$CXX` (whose extra words, such as a launcher's, lead the flags), then our flags and the
/// user's `$CXXFLAGS` last, so that theirs win.
fn compiler_and_flags(env_lookup: &EnvLookup, include_dirs: &[PathBuf]) -> (String, Vec<String>) {
    let cxx = env_lookup.get("CXX").unwrap_or_default();
    let mut flags = words(&cxx);
    let compiler = if flags.is_empty() {
        "c++".to_string()
    } else {
        flags.remove(0)
    };
    let level = optimisation(&compiler, &flags);
    for flag in [
        "-std=c++17",
        "-fPIC",
        "-fvisibility=hidden",
        "-fvisibility-inlines-hidden",
        "-ffunction-sections",
        "-fdata-sections",
    ] {
        flags.push(flag.to_string());
    }
    flags.push(level);
    for dir in include_dirs {
        flags.push(format!("-I{}", dir.display()));
    }
    if let Some(user) = env_lookup.get("CXXFLAGS") {
        flags.append(&mut words(&user));
    }
    (compiler, flags)
}

/// The whitespace-separated words of a tool variable.
fn words(text: &str) -> Vec<String> {
    let mut words = Vec::new();
    for word in text.split_whitespace() {
        words.push(word.to_string());
    }
    words
}

/// The level cargo asks for this crate, except that its default 0 becomes GCC's `-Og`: the core
/// then expands several times faster for a compile a tenth or so longer, where clang's `-Og` (its
/// `-O1`) would take several times as long to compile, so clang keeps `-O0`. `launcher` holds the
/// words of `CXX` after the first, which lead the flags.
fn optimisation(compiler: &str, launcher: &[String]) -> String {
    if let Ok(level) = env::var("OPT_LEVEL") {
        if level != "0" {
            return format!("-O{level}");
        }
    }
    let clang = match Command::new(compiler)
        .args(launcher)
        .arg("--version")
        .stdin(Stdio::null())
        .stderr(Stdio::null())
        .output()
    {
        Ok(out) => String::from_utf8_lossy(&out.stdout).contains("clang"),
        Err(_) => false,
    };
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
    match env::var("NUM_JOBS") {
        Ok(n) => match n.parse::<usize>() {
            Ok(n) if n > 0 => n,
            _ => 1,
        },
        Err(_) => 1,
    }
}

/// `sources` split into at most `count` groups of about equal size, each in source order: the
/// largest file first, each to the group that holds the least so far. Groups of neighbours in
/// source order, which this replaced, put up to four files where a large one fell alone elsewhere,
/// and at full width the build waits for its slowest unit (at 15 jobs, 3.77 to 3.48 s a cold build,
/// median of seven side by side). Sizes are taken in whole kilobytes so that an edit rarely moves a
/// file to another group.
fn unity_groups(sources: &[PathBuf], count: usize) -> Vec<Vec<PathBuf>> {
    let count = count.clamp(1, sources.len().max(1));
    let mut sizes: Vec<u64> = Vec::new();
    for source in sources {
        let size = match fs::metadata(source) {
            Ok(m) => m.len() / 1024 + 1,
            Err(_) => 1,
        };
        sizes.push(size);
    }
    // By size, largest first; among equal sizes in source order.
    let mut order: Vec<usize> = Vec::new();
    for i in 0..sources.len() {
        let mut at = order.len();
        while at > 0 && sizes[order[at - 1]] < sizes[i] {
            at -= 1;
        }
        order.insert(at, i);
    }
    let mut load = vec![0u64; count];
    let mut group_of = vec![0usize; sources.len()];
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
    let mut groups: Vec<Vec<PathBuf>> = Vec::new();
    for g in 0..count {
        let mut group = Vec::new();
        for (i, source) in sources.iter().enumerate() {
            if group_of[i] == g {
                group.push(source.clone());
            }
        }
        if !group.is_empty() {
            groups.push(group);
        }
    }
    groups
}

/// A fresh archive of every object, so that objects of deleted sources do not linger in it.
fn archive(ar: &str, library: &Path, units: &[Unit]) {
    let _ = fs::remove_file(library);
    let mut command = Command::new(ar);
    command.arg("crs").arg(library);
    for unit in units {
        command.arg(&unit.object);
    }
    let status = match command.status() {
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
                fail(&format!("could not write {}: {e}", self.path.display()));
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
        for input in inputs {
            if newer(Path::new(&input), built) {
                return true;
            }
        }
        false
    }

    fn spawn(&self, compiler: &str, flags: &[String]) -> Child {
        let spawned = Command::new(compiler)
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
            .spawn();
        match spawned {
            Ok(child) => child,
            Err(error) => fail(&format!(
                "could not run the C++ compiler `{compiler}` for {}: {error}\n\
                 (set CXX to a C++17 compiler)",
                self.source.display()
            )),
        }
    }
}

fn mtime(path: &Path) -> Option<SystemTime> {
    match fs::metadata(path) {
        Ok(m) => m.modified().ok(),
        Err(_) => None,
    }
}

/// True when `path` changed after `built`, or its age cannot be read.
fn newer(path: &Path, built: SystemTime) -> bool {
    match mtime(path) {
        Some(changed) => changed > built,
        None => true,
    }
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

/// Every `.cpp` under `root`, sorted, so that the tree itself is the source list. Sorted by
/// insertion: a few dozen paths, where the standard sort is much more code to compile.
pub fn cpp_sources(root: &Path) -> Vec<PathBuf> {
    let mut sources: Vec<PathBuf> = Vec::new();
    let mut dirs = vec![root.to_path_buf()];
    while let Some(dir) = dirs.pop() {
        let entries = match fs::read_dir(&dir) {
            Ok(entries) => entries,
            Err(e) => fail(&format!("could not read {}: {e}", dir.display())),
        };
        for entry in entries {
            let Ok(entry) = entry else { continue };
            let path = entry.path();
            if path.is_dir() {
                dirs.push(path);
            } else if path.extension() == Some(OsStr::new("cpp")) {
                let mut at = sources.len();
                while at > 0 && sources[at - 1] > path {
                    at -= 1;
                }
                sources.insert(at, path);
            }
        }
    }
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
                if let Some(value) = env::var_os(&candidate) {
                    found = Some((candidate.clone(), value.to_string_lossy().into_owned()));
                }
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
    for line in String::from_utf8_lossy(&output.stdout).lines() {
        match line.trim().strip_prefix("latchkit_std_headers ") {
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
        return if chosen.is_empty() {
            None
        } else {
            Some(chosen)
        };
    }
    if let Some(compiled) = headers {
        return Some(compiled.link_name(target).into());
    }
    if target.contains("msvc") {
        None
    } else if target.contains("android") {
        Some("c++_shared".into())
    } else if target.contains("apple")
        || target.contains("freebsd")
        || target.contains("openbsd")
        || target.contains("wasi")
        || target.contains("ohos")
    {
        Some("c++".into())
    } else {
        Some("stdc++".into())
    }
}

pub fn fail(message: &str) -> ! {
    eprintln!("error: latchkit-macros: {message}");
    std::process::exit(1);
}
