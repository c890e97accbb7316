//! `latchkit-expand`: prints what `#[latchkit]` and `#[pinned_drop]` generate for the items of
//! Rust source files, on a stable toolchain, without building the crate.
//!
//! ```text
//! $ latchkit-expand --item Timer src/lib.rs
//! // src/lib.rs:1:1: #[latchkit] on Timer: the item as the attribute re-emits it
//! #[derive(::latchkit::__private::__LatchkitInternalDerive)]
//! #[pin(__private())]
//! pub struct Timer<F> {
//!     #[pin]
//!     future: F,
//!     ticks: u32,
//! }
//! // src/lib.rs:1:1: #[latchkit] on Timer: what its derive adds
//! #[allow(box_pointers)]
//! // … the lint allowances, then the constant scope with the projection types, the methods, the
//! // Unpin implementation, the drop guard and the packed check
//! ```
//!
//! The tool reads the files with the same C++ core as the macros (the Rust side here is the
//! command line, files, rustfmt and the terminal), so its output is exactly the tokens rustc
//! would receive from them.

mod core;
mod edition;
mod format;

use std::io::{IsTerminal, Write};
use std::path::PathBuf;
use std::process::ExitCode;

const HELP: &str = "\
latchkit-expand: prints what #[latchkit] and #[pinned_drop] generate

usage: latchkit-expand [OPTIONS] FILE.rs...

For every item under #[latchkit] (also #[latchkit(...)], #[latchkit::latchkit] and a `use ... as`
alias of it in the same file) and every #[pinned_drop] impl, prints where it is, the item as the
attribute re-emits it, and what the derive or the attribute generates: exactly the tokens rustc
would receive. Misuses are reported as the compiler reports them, with the same messages.

options:
  --item NAME       only the item named NAME (a #[pinned_drop] impl: its self type)
  --edition YEAR    2015, 2018, 2021 or 2024 (default: the nearest Cargo.toml's, else 2021)
  --format          format the output with `rustfmt --emit stdout` (the default when rustfmt
                    is on PATH; its error is shown when it is missing or fails)
  --no-format       print the tokens with the tool's own plain layout
  --color WHEN      auto, always or never: highlight the user's own tokens and the names the
                    macros invent (default auto: when the output is a terminal and NO_COLOR is
                    not set)
  -h, --help        this text
  -V, --version     the version

Items that macro_rules! macros produce are not in the source, so this tool cannot see them: for
those, expand the whole crate with a nightly compiler:
  cargo +nightly rustc -- -Zunpretty=expanded

exit status: 0 when every file was read and every item expanded, 1 when anything failed,
2 for a wrong command line.
";

#[derive(Clone, Copy, PartialEq, Eq)]
enum When {
    Auto,
    Always,
    Never,
}

struct Options {
    files: Vec<PathBuf>,
    item: Option<String>,
    edition: Option<u32>,
    format: When,
    color: When,
}

enum Command {
    Run(Options),
    Exit(ExitCode),
}

fn usage_error(message: &str) -> Command {
    eprintln!("latchkit-expand: {message}\n(see latchkit-expand --help)");
    Command::Exit(ExitCode::from(2))
}

fn parse_args(args: impl Iterator<Item = String>) -> Command {
    let mut options = Options {
        files: Vec::new(),
        item: None,
        edition: None,
        format: When::Auto,
        color: When::Auto,
    };
    let mut args = args.peekable();
    let mut only_files = false;
    while let Some(arg) = args.next() {
        if only_files || !arg.starts_with('-') || arg == "-" {
            options.files.push(PathBuf::from(arg));
            continue;
        }
        // `--name=value` and `--name value` alike.
        let (name, inline) = match arg.split_once('=') {
            Some((name, value)) => (name.to_string(), Some(value.to_string())),
            None => (arg.clone(), None),
        };
        let mut value = |what: &str| match inline.clone().or_else(|| args.next()) {
            Some(value) => Ok(value),
            None => Err(format!("{name} wants {what}")),
        };
        match name.as_str() {
            "-h" | "--help" => {
                print!("{HELP}");
                return Command::Exit(ExitCode::SUCCESS);
            }
            "-V" | "--version" => {
                println!("latchkit-expand {}", env!("CARGO_PKG_VERSION"));
                return Command::Exit(ExitCode::SUCCESS);
            }
            "--" => only_files = true,
            "--item" => match value("an item name") {
                Ok(item) => options.item = Some(item),
                Err(message) => return usage_error(&message),
            },
            "--edition" => match value("an edition") {
                Ok(text) => match edition::parse(&text) {
                    Some(edition) => options.edition = Some(edition),
                    None => return usage_error(&format!("unknown edition `{text}`")),
                },
                Err(message) => return usage_error(&message),
            },
            "--format" => options.format = When::Always,
            "--no-format" => options.format = When::Never,
            "--color" | "--colour" => match value("auto, always or never") {
                Ok(text) => match text.as_str() {
                    "auto" => options.color = When::Auto,
                    "always" => options.color = When::Always,
                    "never" => options.color = When::Never,
                    _ => {
                        return usage_error(&format!(
                            "--color wants auto, always or never, not `{text}`"
                        ))
                    }
                },
                Err(message) => return usage_error(&message),
            },
            _ => return usage_error(&format!("unknown option `{arg}`")),
        }
    }
    if options.files.is_empty() {
        return usage_error("no file given");
    }
    Command::Run(options)
}

fn colour_wanted(when: When, terminal: bool) -> bool {
    match when {
        When::Always => true,
        When::Never => false,
        When::Auto => terminal && std::env::var_os("NO_COLOR").map_or(true, |v| v.is_empty()),
    }
}

fn main() -> ExitCode {
    let options = match parse_args(std::env::args().skip(1)) {
        Command::Run(options) => options,
        Command::Exit(code) => return code,
    };
    let colour_out = colour_wanted(options.color, std::io::stdout().is_terminal());
    let colour_err = colour_wanted(options.color, std::io::stderr().is_terminal());
    let formatter = format::Formatter::new(
        options.format != When::Never,
        options.format == When::Always,
    );
    let mut failed = false;
    let mut found = 0;
    let mut stdout = std::io::stdout().lock();
    for path in &options.files {
        let source = match std::fs::read(path) {
            Ok(bytes) => match String::from_utf8(bytes) {
                Ok(source) => source,
                Err(_) => {
                    eprintln!("{}: error: not UTF-8 text", path.display());
                    failed = true;
                    continue;
                }
            },
            Err(error) => {
                eprintln!(
                    "{}: error: could not read the file: {error}",
                    path.display()
                );
                failed = true;
                continue;
            }
        };
        let edition = match options.edition {
            Some(edition) => edition,
            None => edition::of_file(path),
        };
        let expanded = core::expand(path, &source, edition, options.item.as_deref(), colour_err);
        eprint!("{}", expanded.diagnostics);
        failed |= expanded.failed > 0;
        found += expanded.expanded + expanded.failed;
        if expanded.text.is_empty() {
            continue;
        }
        let text = match formatter.format(&expanded.text, edition) {
            Ok(text) => text,
            Err(error) => {
                eprintln!("{error}");
                failed |= options.format == When::Always;
                expanded.text.clone()
            }
        };
        let text = if colour_out {
            core::highlight(&expanded.text, &expanded.classes, &text, edition)
        } else {
            text
        };
        if stdout.write_all(text.as_bytes()).is_err() {
            // The reader went away (`| head`): nothing more to say.
            return ExitCode::from(if failed { 1 } else { 0 });
        }
    }
    let _ = stdout.flush();
    if let Some(item) = &options.item {
        // A misspelt name would otherwise print nothing, as a file without the macros does.
        if found == 0 {
            eprintln!("error: no #[latchkit] item or #[pinned_drop] impl named `{item}`");
            failed = true;
        }
    }
    if failed {
        ExitCode::from(1)
    } else {
        ExitCode::SUCCESS
    }
}
