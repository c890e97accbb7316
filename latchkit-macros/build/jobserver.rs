//! Cargo's jobserver, so that the build script runs no more compilers at once than cargo's `-j`
//! allows beside its other jobs. The script runs on one job of cargo's already (its implicit
//! token): one compiler always runs without asking, and each further one takes a token first.
//!
//! Nothing here may block. A script that waits in `read` for a token while its own compilers
//! finish cannot hand their slots on: two such scripts, each holding what the other waits for,
//! stop the build for good. So tokens are read from a file description of this process's own,
//! opened non-blocking: for a named fifo (`--jobserver-auth=fifo:PATH`), the fifo itself; for an
//! inherited pipe (`--jobserver-auth=R,W`, which is what cargo passes), `/proc/self/fd/R` on
//! Linux, which opens the same pipe anew. Setting `O_NONBLOCK` on the inherited descriptor instead
//! would change the one file description that cargo, make and every other process of the build
//! share, and their blocking reads would start failing.
//!
//! Where neither is possible (an inherited pipe on a Unix without `/proc`, such as macOS; Windows,
//! whose jobserver is a named semaphore), no token is taken and every unit starts at once, as
//! before this module. Reading the shared descriptor only after `poll` says a token is there
//! would not do: another process may take that token first, and the read then blocks as above.
//!
//! Every token taken is written back, the very byte that was read (make gives the byte a
//! meaning): when its compiler ends and no unit waits for it, and when `Tokens` is dropped, which
//! the build does before it fails and which unwinding from a panic does too.

// `?`, `ok` and `map` are generic code that rustc instantiates for each type they meet; the
// script spells them out as `let … else` and `match`.
#![allow(clippy::question_mark, clippy::manual_map, clippy::manual_ok_err)]

use std::fs::File;
use std::io::{Read, Write};
use std::path::Path;
use std::time::Duration;

/// The jobserver `CARGO_MAKEFLAGS` names (compared only by the tests: see `cxx::Family`), in the
/// words of the flags (owning nothing, so that nothing is dropped: see `cxx`).
#[cfg_attr(test, derive(PartialEq, Eq, Debug))]
pub enum Auth<'a> {
    /// None is named: the build runs as many compilers as it has units.
    None,
    /// `--jobserver-auth=R,W` (or the older `--jobserver-fds=R,W`): an inherited pipe.
    Pipe(usize, usize),
    /// `--jobserver-auth=fifo:PATH`, as GNU make 4.4 may pass.
    Fifo(&'a Path),
    /// A form this script cannot use (a Windows semaphore's name, a negative descriptor), which
    /// only the tests read.
    Other(#[allow(dead_code)] &'a str),
}

/// The jobserver of a make-style flag string; the last one named counts, as in make.
pub fn parse(makeflags: &str) -> Auth<'_> {
    let mut found = Auth::None;
    let mut rest = makeflags;
    while let Some(word) = next_word(&mut rest, None) {
        let value = match word.strip_prefix("--jobserver-auth=") {
            Some(value) => value,
            None => match word.strip_prefix("--jobserver-fds=") {
                Some(value) => value,
                None => continue,
            },
        };
        found = if let Some(path) = value.strip_prefix("fifo:") {
            Auth::Fifo(Path::new(path))
        } else {
            let mut comma = 0;
            while comma < value.len() && value.as_bytes()[comma] != b',' {
                comma += 1;
            }
            let pipe = if comma < value.len() {
                match (decimal(&value[..comma]), decimal(&value[comma + 1..])) {
                    (Some(r), Some(w)) => Some(Auth::Pipe(r, w)),
                    _ => None,
                }
            } else {
                None
            };
            match pipe {
                Some(pipe) => pipe,
                None => Auth::Other(value),
            }
        };
    }
    found
}

/// A count as `str::parse::<usize>` reads it (digits after an optional `+`, no overflow), by hand:
/// the standard parser is generic code that compiling the script would instantiate.
pub fn decimal(text: &str) -> Option<usize> {
    let digits = match text.as_bytes() {
        [b'+', rest @ ..] => rest,
        all => all,
    };
    if digits.is_empty() {
        return None;
    }
    let mut value: usize = 0;
    for &digit in digits {
        if !digit.is_ascii_digit() {
            return None;
        }
        let Some(tens) = value.checked_mul(10) else {
            return None;
        };
        let Some(sum) = tens.checked_add(usize::from(digit - b'0')) else {
            return None;
        };
        value = sum;
    }
    Some(value)
}

/// The next non-empty word of `rest` between `separator`s (whitespace when `None`), `rest` moved
/// past it: `split_whitespace`, or `split` with empty words skipped, in a plain loop as `decimal`
/// is one (the build script's other lists split here too).
pub fn next_word<'a>(rest: &mut &'a str, separator: Option<u8>) -> Option<&'a str> {
    let text = *rest;
    let mut start = 0;
    loop {
        if start == text.len() {
            *rest = "";
            return None;
        }
        match separator_at(text, start, separator) {
            0 => break,
            width => start += width,
        }
    }
    let mut end = start;
    while end < text.len() && separator_at(text, end, separator) == 0 {
        end += 1;
    }
    *rest = &text[end..];
    Some(&text[start..end])
}

/// The length of the separator that starts at byte `at` of `text`, 0 for none. A continuation
/// byte of a longer character is none, so that a walk by byte only ever slices at boundaries.
fn separator_at(text: &str, at: usize, separator: Option<u8>) -> usize {
    let byte = text.as_bytes()[at];
    match separator {
        Some(separator) => usize::from(byte == separator),
        None if byte < 0x80 => usize::from(is_space(byte)),
        None if byte < 0xc0 => 0,
        None => match text[at..].chars().next() {
            Some(c) if c.is_whitespace() => c.len_utf8(),
            _ => 0,
        },
    }
}

/// ASCII whitespace as `char::is_whitespace` has it (with the vertical tab, which
/// `u8::is_ascii_whitespace` leaves out).
pub fn is_space(byte: u8) -> bool {
    matches!(byte, b' ' | b'\t' | b'\n' | b'\x0b' | b'\x0c' | b'\r')
}

/// The tokens this script takes from the jobserver, each given back when dropped.
pub struct Tokens {
    /// This process's own non-blocking description of the jobserver.
    reader: File,
    writer: File,
    /// The tokens taken and not yet given back.
    held: Vec<u8>,
    /// The jobserver's writers are all gone: no token will come.
    closed: bool,
}

impl Tokens {
    /// The jobserver of `CARGO_MAKEFLAGS`; `None` when there is none this script can use, and
    /// every unit may then start at once.
    pub fn from_env() -> Option<Tokens> {
        let Ok(makeflags) = std::env::var("CARGO_MAKEFLAGS") else {
            return None;
        };
        // Kept for the script's life, as everything it reads (see `cxx`).
        let makeflags: &'static str = makeflags.leak();
        let Some((reader, writer)) = open(&parse(makeflags)) else {
            return None;
        };
        Some(Tokens {
            reader,
            writer,
            held: Vec::new(),
            closed: false,
        })
    }

    /// Takes a token if one is there at once.
    pub fn try_acquire(&mut self) -> bool {
        if self.closed {
            return false;
        }
        let mut token = [0u8; 1];
        match self.reader.read(&mut token) {
            Ok(1) => {
                self.held.push(token[0]);
                true
            }
            Ok(_) => {
                self.closed = true;
                false
            }
            // Another process was first (or a signal came): the next round tries again.
            Err(_) => false,
        }
    }

    pub fn held(&self) -> usize {
        self.held.len()
    }

    /// How many compilers may run: one on the script's own job, and one per token held.
    pub fn slots(&self) -> usize {
        1 + self.held.len()
    }

    /// Gives one token back, if one is held.
    pub fn release(&mut self) {
        if let Some(token) = self.held.pop() {
            // A pipe's buffer holds far more bytes than there are tokens: this write cannot wait,
            // and a pipe takes a byte whole or not at all, so one `write` is all of it.
            let _ = self.writer.write(&[token]);
        }
    }

    pub fn release_all(&mut self) {
        while !self.held.is_empty() {
            self.release();
        }
    }

    /// Sleeps for at most `timeout`, less when a token becomes readable.
    pub fn wait(&self, timeout: Duration) {
        #[cfg(unix)]
        if !self.closed {
            use std::os::unix::io::AsRawFd;
            sys::poll_readable(self.reader.as_raw_fd(), timeout);
            return;
        }
        std::thread::sleep(timeout);
    }
}

impl Drop for Tokens {
    fn drop(&mut self) {
        self.release_all();
    }
}

/// The jobserver's reading and writing ends as files of this process's own, the reader
/// non-blocking.
#[cfg(unix)]
fn open(auth: &Auth) -> Option<(File, File)> {
    use std::mem::ManuallyDrop;
    use std::os::unix::fs::{FileTypeExt, MetadataExt, OpenOptionsExt};
    let (read_path, write_path): (&Path, &Path) = match *auth {
        Auth::Fifo(path) => (path, path),
        Auth::Pipe(r, w) if sys::PROC_FD => (
            Path::new(String::leak(format!("/proc/self/fd/{r}"))),
            Path::new(String::leak(format!("/proc/self/fd/{w}"))),
        ),
        _ => return None,
    };
    // The descriptors are only taken when both ends are one pipe: a make recipe not marked `+`
    // inherits the flags without the descriptors, whose numbers may then be reused for anything.
    // Each fallible step is a `let … else`: `?` and `ok` are one more generic instance per type.
    let Ok(read_meta) = std::fs::metadata(read_path) else {
        return None;
    };
    let Ok(write_meta) = std::fs::metadata(write_path) else {
        return None;
    };
    if !read_meta.file_type().is_fifo()
        || read_meta.dev() != write_meta.dev()
        || read_meta.ino() != write_meta.ino()
    {
        return None;
    }
    let Some(nonblocking) = sys::O_NONBLOCK else {
        return None;
    };
    let Ok(reader) = std::fs::OpenOptions::new()
        .read(true)
        .custom_flags(nonblocking)
        .open(read_path)
    else {
        return None;
    };
    // Closed by hand when the writer cannot be had, so that the open is no cleanup path.
    let reader = ManuallyDrop::new(reader);
    // Opened after the reader, so that the fifo has a reader and this open does not wait for one.
    match std::fs::OpenOptions::new().write(true).open(write_path) {
        Ok(writer) => Some((ManuallyDrop::into_inner(reader), writer)),
        Err(_) => {
            drop(ManuallyDrop::into_inner(reader));
            None
        }
    }
}

#[cfg(not(unix))]
fn open(_: &Auth) -> Option<(File, File)> {
    None
}

#[cfg(unix)]
mod sys {
    use std::os::raw::{c_int, c_short};
    use std::time::Duration;

    /// Whether `/proc/self/fd/N` opens the pipe anew rather than duplicating the descriptor.
    pub const PROC_FD: bool = cfg!(any(target_os = "linux", target_os = "android"));

    /// `O_NONBLOCK`, where its value is known.
    pub const O_NONBLOCK: Option<i32> = if cfg!(any(target_os = "linux", target_os = "android")) {
        if cfg!(any(
            target_arch = "mips",
            target_arch = "mips64",
            target_arch = "mips32r6"
        )) {
            Some(0o200)
        } else if cfg!(any(target_arch = "sparc", target_arch = "sparc64")) {
            Some(0x4000)
        } else {
            Some(0o4000)
        }
    } else if cfg!(any(
        target_vendor = "apple",
        target_os = "freebsd",
        target_os = "netbsd",
        target_os = "openbsd",
        target_os = "dragonfly"
    )) {
        Some(4)
    } else {
        None
    };

    #[repr(C)]
    struct PollFd {
        fd: c_int,
        events: c_short,
        revents: c_short,
    }

    const POLLIN: c_short = 1;

    // `unsigned long` in glibc, musl and uClibc; `unsigned int` in Bionic, Darwin and the BSDs.
    #[cfg(target_os = "linux")]
    type NfdsT = std::os::raw::c_ulong;
    #[cfg(not(target_os = "linux"))]
    type NfdsT = std::os::raw::c_uint;

    extern "C" {
        fn poll(fds: *mut PollFd, nfds: NfdsT, timeout: c_int) -> c_int;
    }

    /// Returns when `fd` is readable (or closed), or after `timeout`.
    pub fn poll_readable(fd: c_int, timeout: Duration) {
        let mut entry = PollFd {
            fd,
            events: POLLIN,
            revents: 0,
        };
        let millis = timeout.as_millis();
        let millis = if millis > c_int::MAX as u128 {
            c_int::MAX
        } else {
            millis as c_int
        };
        // A poll that fails (or a signal interrupts) would return at once each round: the wait
        // is slept instead.
        if unsafe { poll(&mut entry, 1, millis) } < 0 {
            std::thread::sleep(timeout);
        }
    }
}
