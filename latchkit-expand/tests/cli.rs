//! The tool as users run it: the golden expansion of the fixture, the error reports of every
//! misuse the macros report (place, message, source line and carets), and the command line's
//! promises (files without our attributes, aliases, --item, editions, rustfmt, colour).

use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::sync::atomic::{AtomicUsize, Ordering};

fn tool() -> Command {
    let mut command = Command::new(env!("CARGO_BIN_EXE_latchkit-expand"));
    command.current_dir(env!("CARGO_MANIFEST_DIR"));
    command.env_remove("NO_COLOR").env_remove("RUSTFMT");
    command
}

fn run(command: &mut Command) -> (String, String, i32) {
    let Output {
        status,
        stdout,
        stderr,
    } = command.output().expect("the tool runs");
    (
        String::from_utf8(stdout).expect("UTF-8 output"),
        String::from_utf8(stderr).expect("UTF-8 errors"),
        status.code().expect("an exit status, not a signal"),
    )
}

/// A fresh directory with `files` in it, each `(name, text)`.
fn scratch(files: &[(&str, &str)]) -> PathBuf {
    static COUNT: AtomicUsize = AtomicUsize::new(0);
    let dir = std::env::temp_dir().join(format!(
        "latchkit-expand-test-{}-{}",
        std::process::id(),
        COUNT.fetch_add(1, Ordering::Relaxed)
    ));
    let _ = std::fs::remove_dir_all(&dir);
    for (name, text) in files {
        let path = dir.join(name);
        std::fs::create_dir_all(path.parent().unwrap()).unwrap();
        std::fs::write(path, text).unwrap();
    }
    dir
}

fn in_dir(dir: &Path, args: &[&str]) -> (String, String, i32) {
    let mut command = tool();
    command.current_dir(dir).args(args);
    run(&mut command)
}

#[test]
fn fixture_expands_to_the_golden_text() {
    let (stdout, stderr, status) =
        run(tool().args(["--no-format", "--color", "never", "tests/fixtures/items.rs"]));
    assert_eq!((stderr.as_str(), status), ("", 0));
    let golden = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/fixtures/items.expanded.rs");
    if std::env::var_os("LATCHKIT_BLESS").is_some() {
        std::fs::write(&golden, &stdout).unwrap();
    }
    let expected = std::fs::read_to_string(&golden).expect("the golden file");
    assert!(
        stdout == expected,
        "the expansion differs from {} (LATCHKIT_BLESS=1 rewrites it):\n{stdout}",
        golden.display()
    );
}

/// Each misuse the macros report, as `file:line:col: error: message` with its source lines and
/// the carets under the range rustc would underline.
#[test]
fn misuses_are_reported_where_rustc_reports_them() {
    let cases: &[(&str, &str)] = &[
        (
            "#[latchkit]\nunion U {\n    a: u8,\n}\n",
            "case.rs:2:1: error: #[latchkit] attribute may only be used on structs or enums\n\
             2 | union U {\n  | ^^^^^^^^^\n...\n4 | }\n  | ^\n",
        ),
        (
            "#[latchkit]\npub fn f() {}\n",
            "case.rs:2:1: error: #[latchkit] attribute may only be used on structs or enums\n\
             2 | pub fn f() {}\n  | ^^^^^^^^^^^^^\n",
        ),
        (
            "#[latchkit]\n#[pin]\nstruct S {\n    #[pin]\n    a: u8,\n}\n",
            "case.rs:2:1: error: #[pin] attribute may only be used on fields of structs or variants\n\
             2 | #[pin]\n  | ^^^^^^\n",
        ),
        (
            "#[latchkit]\n#[latchkit]\nstruct S {\n    #[pin]\n    a: u8,\n}\n",
            "case.rs:2:1: error: duplicate #[latchkit] attribute\n2 | #[latchkit]\n  | ^^^^^^^^^^^\n",
        ),
        (
            "#[latchkit(Foo)]\nstruct S {\n    #[pin]\n    a: u8,\n}\n",
            "case.rs:1:12: error: unexpected argument: Foo\n1 | #[latchkit(Foo)]\n  |            ^^^\n",
        ),
        (
            "#[latchkit(PinnedDrop, PinnedDrop)]\nstruct S {\n    #[pin]\n    a: u8,\n}\n",
            "case.rs:1:24: error: duplicate `PinnedDrop` argument\n\
             1 | #[latchkit(PinnedDrop, PinnedDrop)]\n  |                        ^^^^^^^^^^\n",
        ),
        (
            "#[latchkit(UnsafeUnpin, !Unpin)]\nstruct S {\n    #[pin]\n    a: u8,\n}\n",
            "case.rs:1:12: error: arguments `UnsafeUnpin` and `!Unpin` are mutually exclusive\n\
             1 | #[latchkit(UnsafeUnpin, !Unpin)]\n  |            ^^^^^^^^^^^\n",
        ),
        (
            "#[latchkit(project_replace)]\nenum E {\n    A(#[pin] u8),\n}\n",
            "case.rs:1:12: error: `project_replace` argument requires a value when used on enums\n\
             1 | #[latchkit(project_replace)]\n  |            ^^^^^^^^^^^^^^^\n",
        ),
        (
            "#[latchkit]\n#[repr(packed)]\nstruct S {\n    #[pin]\n    a: u8,\n}\n",
            "case.rs:2:8: error: #[latchkit] attribute may not be used on #[repr(packed)] types\n\
             2 | #[repr(packed)]\n  |        ^^^^^^\n",
        ),
        (
            "#[latchkit]\nstruct S {\n    #[pin(x)]\n    a: u8,\n}\n",
            "case.rs:3:10: error: unexpected token in attribute\n3 |     #[pin(x)]\n  |          ^\n",
        ),
        (
            "#[latchkit]\nenum E {}\n",
            "case.rs:2:8: error: #[latchkit] attribute may not be used on enums without variants\n\
             2 | enum E {}\n  |        ^^\n",
        ),
        (
            "#[pinned_drop(x)]\nimpl PinnedDrop for S {\n    fn drop(self: Pin<&mut Self>) {}\n}\n",
            "case.rs:1:15: error: unexpected argument: `x`\n1 | #[pinned_drop(x)]\n  |               ^\n",
        ),
        (
            "#[pinned_drop]\nimpl S {\n    fn drop(self: Pin<&mut Self>) {}\n}\n",
            "case.rs:2:6: error: #[pinned_drop] may only be used on implementation for the \
             `PinnedDrop` trait\n2 | impl S {\n  |      ^\n",
        ),
        (
            "#[pinned_drop]\nimpl PinnedDrop for S {\n    fn drop(&mut self) {}\n}\n",
            "case.rs:3:13: error: method `drop` must take an argument `self: Pin<&mut Self>`\n\
             3 |     fn drop(&mut self) {}\n  |             ^^^^^^^^^\n",
        ),
        (
            "#[pinned_drop]\nstruct S;\n",
            "case.rs:2:1: error: expected `impl`\n2 | struct S;\n  | ^^^^^^\n",
        ),
        // A tab shows as four spaces, and the carets follow it.
        (
            "#[latchkit]\nstruct S {\n\t#[pin(x)]\n\ta: u8,\n}\n",
            "case.rs:3:7: error: unexpected token in attribute\n3 |     #[pin(x)]\n  |          ^\n",
        ),
    ];
    let mut failures = Vec::new();
    for (source, expected) in cases {
        let dir = scratch(&[("case.rs", source)]);
        let (stdout, stderr, status) =
            in_dir(&dir, &["--no-format", "--color", "never", "case.rs"]);
        if stderr != *expected || status != 1 || !stdout.is_empty() {
            failures.push(format!(
                "--- {source}--- wanted (exit 1, no output):\n{expected}--- got (exit {status}):\n{stderr}{stdout}"
            ));
        }
        let _ = std::fs::remove_dir_all(dir);
    }
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}

#[test]
fn unreadable_files_are_reported_and_the_others_still_expand() {
    let dir = scratch(&[
        ("lex.rs", "fn main() { let s = \"open; }\n"),
        ("parse.rs", "struct S {\n    a: u8\n    b: u8,\n}\n"),
        (
            "good.rs",
            "#[latchkit]\nstruct S {\n    #[pin]\n    a: u8,\n}\n",
        ),
    ]);
    let (stdout, stderr, status) = in_dir(
        &dir,
        &[
            "--no-format",
            "--color",
            "never",
            "lex.rs",
            "missing.rs",
            "parse.rs",
            "good.rs",
        ],
    );
    assert_eq!(status, 1);
    assert_eq!(
        stderr,
        "lex.rs:1:21: error: unterminated double quote string\n\
         1 | fn main() { let s = \"open; }\n  |                     ^\n\
         missing.rs: error: could not read the file: No such file or directory (os error 2)\n\
         parse.rs:3:5: error: expected `,`\n3 |     b: u8,\n  |     ^\n"
    );
    assert!(stdout.starts_with("// good.rs:1:1: #[latchkit] on S: the item as the attribute"));
    let _ = std::fs::remove_dir_all(dir);
}

#[test]
fn files_without_our_attributes_print_nothing() {
    let dir = scratch(&[(
        "plain.rs",
        "#[derive(Debug)]\nstruct S { a: u8 }\n#[pin]\nfn f() {}\n#[other::latchkit]\nstruct T;\n\
         macro_rules! m { () => { #[latchkit] struct U; } }\n",
    )]);
    assert_eq!(
        in_dir(&dir, &["plain.rs"]),
        (String::new(), String::new(), 0)
    );
    let _ = std::fs::remove_dir_all(dir);
}

/// Headers of the items found: every way of naming the macros, nested items, and --item.
#[test]
fn macros_are_found_under_every_name_the_file_gives_them() {
    let source = "\
use latchkit::latchkit as project_me;
use latchkit as lk;
use lk::{pinned_drop as on_drop};
#[latchkit::latchkit]
struct A { #[pin] a: u8 }
#[::latchkit::latchkit]
struct B { #[pin] b: u8 }
#[project_me(PinnedDrop)]
struct C { #[pin] c: u8 }
mod inner {
    fn f() {
        #[lk::latchkit]
        struct D(#[pin] u8);
    }
}
#[on_drop]
impl PinnedDrop for C { fn drop(self: Pin<&mut Self>) {} }
";
    let dir = scratch(&[("names.rs", source)]);
    let (stdout, stderr, status) = in_dir(&dir, &["--no-format", "names.rs"]);
    assert_eq!((stderr.as_str(), status), ("", 0));
    let headers: Vec<&str> = stdout
        .lines()
        .filter(|line| {
            line.starts_with("// ") && line.ends_with("re-emits it") || line.contains("#[on_drop]")
        })
        .collect();
    assert_eq!(
        headers,
        [
            "// names.rs:4:1: #[latchkit::latchkit] on A: the item as the attribute re-emits it",
            "// names.rs:6:1: #[::latchkit::latchkit] on B: the item as the attribute re-emits it",
            "// names.rs:8:1: #[project_me(PinnedDrop)] on C: the item as the attribute re-emits it",
            "// names.rs:12:9: #[lk::latchkit] on D: the item as the attribute re-emits it",
            "// names.rs:16:1: #[on_drop] on C",
        ]
    );
    let (only_c, _, status) = in_dir(&dir, &["--no-format", "--item", "C", "names.rs"]);
    assert_eq!(status, 0);
    assert_eq!(
        only_c.lines().filter(|l| l.starts_with("// ")).count(),
        3,
        "{only_c}"
    );
    assert!(!only_c.contains(" on A") && !only_c.contains(" on D"));
    assert_eq!(
        in_dir(&dir, &["--item", "Missing", "names.rs"]),
        (
            String::new(),
            "error: no #[latchkit] item or #[pinned_drop] impl named `Missing`\n".to_string(),
            1
        )
    );
    let _ = std::fs::remove_dir_all(dir);
}

/// `c#x` is a reserved prefix from edition 2021 on, two tokens before: the file lexes only in
/// the edition its manifest gives (here through the workspace).
#[test]
fn the_edition_comes_from_the_nearest_manifest() {
    let source = "#[latchkit]\nstruct S { #[pin] a: u8 }\nmacro_rules! m { () => { c#x } }\n";
    let dir = scratch(&[
        (
            "Cargo.toml",
            "[workspace]\nmembers = [\"old\"]\n[workspace.package]\nedition = \"2018\"\n",
        ),
        (
            "old/Cargo.toml",
            "[package]\nname = \"old\"\nedition.workspace = true\n",
        ),
        ("old/src/lib.rs", source),
        (
            "new/Cargo.toml",
            "[package]\nname = \"new\"\nedition = \"2021\"\n",
        ),
        ("new/src/lib.rs", source),
    ]);
    let (_, stderr, status) = in_dir(&dir, &["--no-format", "old/src/lib.rs"]);
    assert_eq!((stderr.as_str(), status), ("", 0));
    let (_, stderr, status) = in_dir(&dir, &["--no-format", "new/src/lib.rs"]);
    assert_eq!(status, 1);
    assert!(
        stderr.starts_with("new/src/lib.rs:3:26: error: "),
        "{stderr}"
    );
    let (_, _, status) = in_dir(
        &dir,
        &["--no-format", "--edition", "2018", "new/src/lib.rs"],
    );
    assert_eq!(status, 0);
    let _ = std::fs::remove_dir_all(dir);
}

#[test]
fn help_points_to_the_nightly_way_for_macro_rules_items() {
    let (stdout, _, status) = run(tool().arg("--help"));
    assert_eq!(status, 0);
    assert!(stdout.contains("macro_rules!") && stdout.contains("-Zunpretty=expanded"));
    let (_, stderr, status) = run(tool().args(["--color", "sometimes", "x.rs"]));
    assert_eq!(status, 2);
    assert!(
        stderr.contains("--color wants auto, always or never"),
        "{stderr}"
    );
}

const SMALL: &str =
    "#[latchkit]\npub struct Timer<F> {\n    #[pin]\n    future: F,\n    ticks: u32,\n}\n";

fn rustfmt_works() -> bool {
    Command::new("rustfmt")
        .arg("--version")
        .output()
        .is_ok_and(|o| o.status.success())
}

#[test]
fn rustfmt_formats_the_output_and_its_failure_is_shown() {
    let dir = scratch(&[("small.rs", SMALL)]);
    if rustfmt_works() {
        let (stdout, stderr, status) = in_dir(&dir, &["--format", "small.rs"]);
        assert_eq!((stderr.as_str(), status), ("", 0));
        assert!(
            stdout.contains("pub struct Timer<F> {\n    #[pin]\n    future: F,"),
            "{stdout}"
        );
        assert!(stdout.contains("fn project<'pin>(\n"), "{stdout}");
    }
    let (plain, _, _) = in_dir(&dir, &["--no-format", "small.rs"]);
    // Missing, and present but failing: the error is shown, the output left as printed.
    for (rustfmt, wanted) in [
        ("/nonexistent/rustfmt", "could not run"),
        ("false", "failed"),
    ] {
        let mut command = tool();
        command
            .current_dir(&dir)
            .env("RUSTFMT", rustfmt)
            .args(["--format", "small.rs"]);
        let (stdout, stderr, status) = run(&mut command);
        assert_eq!(status, 1, "{stderr}");
        assert!(
            stderr.starts_with("error: ") && stderr.contains(wanted),
            "{stderr}"
        );
        assert_eq!(stdout, plain);
    }
    let _ = std::fs::remove_dir_all(dir);
}

/// The text without its ANSI codes, and the code in force at each of its bytes.
fn decode_colours(coloured: &str) -> (String, Vec<String>) {
    let mut text = String::new();
    let mut codes = Vec::new();
    let mut current = String::new();
    let mut rest = coloured;
    while let Some(c) = rest.chars().next() {
        if let Some(after) = rest.strip_prefix("\x1b[") {
            let end = after.find('m').expect("a code ends with m");
            current = if &after[..end] == "0" {
                String::new()
            } else {
                after[..end].to_string()
            };
            rest = &after[end + 1..];
            continue;
        }
        text.push(c);
        codes.extend(std::iter::repeat(current.clone()).take(c.len_utf8()));
        rest = &rest[c.len_utf8()..];
    }
    (text, codes)
}

/// The colour of every byte of the first `word` after `after` in `text`.
fn colour_of(text: &str, codes: &[String], after: &str, word: &str) -> Vec<String> {
    let from = text
        .find(after)
        .unwrap_or_else(|| panic!("`{after}` in:\n{text}"));
    let at = from + text[from..].find(word).expect("the word");
    codes[at..at + word.len()].to_vec()
}

#[test]
fn colour_tells_the_users_tokens_from_invented_names() {
    let dir = scratch(&[("small.rs", SMALL)]);
    let mut variants = vec!["--no-format"];
    if rustfmt_works() {
        variants.push("--format");
    }
    for format in variants {
        let (stdout, _, status) = in_dir(&dir, &[format, "--color", "always", "small.rs"]);
        assert_eq!(status, 0);
        let (text, codes) = decode_colours(&stdout);
        let all = |code: &str, colours: Vec<String>| colours.iter().all(|c| c == code);
        // The user's name, where the item is re-emitted and where the derive names its type.
        assert!(
            all("36", colour_of(&text, &codes, "pub struct", "Timer")),
            "{format}:\n{stdout}"
        );
        assert!(
            all("36", colour_of(&text, &codes, "impl", "Timer")),
            "{format}:\n{stdout}"
        );
        assert!(all(
            "1;35",
            colour_of(&text, &codes, "struct", "__TimerProjection")
        ));
        assert!(all(
            "1;35",
            colour_of(&text, &codes, "const _", "_latchkit")
        ));
        // The templates' own tokens stay plain.
        assert!(all(
            "",
            colour_of(
                &text,
                &codes,
                "what its derive adds",
                "extern crate latchkit"
            )
        ));
    }
    let (stdout, _, _) = in_dir(&dir, &["--color", "never", "small.rs"]);
    assert!(!stdout.contains('\x1b'));
    let _ = std::fs::remove_dir_all(dir);
}
