//! `rustfmt --emit stdout`, when asked for or when it is on PATH.

use std::io::Write;
use std::path::PathBuf;
use std::process::{Command, Stdio};

pub struct Formatter {
    /// None: leave the text as printed.
    rustfmt: Option<PathBuf>,
    /// Asked for on the command line: then a missing rustfmt is an error, not a quiet fallback.
    required: bool,
}

impl Formatter {
    /// `wanted`: false for `--no-format`. `required`: `--format` was given, so that a rustfmt
    /// missing from PATH is still tried, for its error; by default it is quietly not used.
    pub fn new(wanted: bool, required: bool) -> Formatter {
        let found = match std::env::var_os("RUSTFMT") {
            Some(path) if !path.is_empty() => Some(PathBuf::from(path)),
            _ => on_path("rustfmt"),
        };
        let rustfmt = match (wanted, found) {
            (false, _) => None,
            (true, Some(found)) => Some(found),
            (true, None) if required => Some(PathBuf::from("rustfmt")),
            (true, None) => None,
        };
        Formatter { rustfmt, required }
    }

    /// The formatted text, or the error to show (the caller prints the text unformatted).
    pub fn format(&self, text: &str, edition: u32) -> Result<String, String> {
        let Some(rustfmt) = &self.rustfmt else {
            return Ok(text.to_string());
        };
        let spawned = Command::new(rustfmt)
            .args(["--emit", "stdout", "--edition", &edition.to_string()])
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn();
        let mut child = match spawned {
            Ok(child) => child,
            Err(error) if !self.required => return Err(format!("warning: {error}")),
            Err(error) => {
                return Err(format!(
                    "error: could not run `{}`: {error} (install it with `rustup component add \
                     rustfmt`, or pass --no-format)",
                    rustfmt.display()
                ))
            }
        };
        // Written from a thread of its own: rustfmt may fill its output pipe before it has read
        // all of its input.
        let mut stdin = child.stdin.take().expect("piped stdin");
        let input = text.to_string();
        let writer = std::thread::spawn(move || stdin.write_all(input.as_bytes()));
        let output = child
            .wait_with_output()
            .map_err(|e| format!("error: rustfmt: {e}"))?;
        let _ = writer.join();
        if output.status.success() {
            return String::from_utf8(output.stdout)
                .map_err(|_| "error: rustfmt wrote no UTF-8".into());
        }
        let level = if self.required { "error" } else { "warning" };
        Err(format!(
            "{level}: `{} --emit stdout` failed ({}); the output is left unformatted:\n{}",
            rustfmt.display(),
            output.status,
            String::from_utf8_lossy(&output.stderr).trim_end()
        ))
    }
}

fn on_path(name: &str) -> Option<PathBuf> {
    let path = std::env::var_os("PATH")?;
    for dir in std::env::split_paths(&path) {
        for candidate in [dir.join(name), dir.join(format!("{name}.exe"))] {
            if candidate.is_file() {
                return Some(candidate);
            }
        }
    }
    None
}
