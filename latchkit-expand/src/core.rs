//! The C++ side: expanding a file's items and highlighting a formatted expansion
//! (`cxx/tool_api.h`).

use std::os::raw::{c_char, c_void};
use std::path::Path;

#[repr(C)]
struct File {
    path: *const c_char,
    path_len: usize,
    source: *const c_char,
    source_len: usize,
    edition: u32,
    item: *const c_char,
    item_len: usize,
    flags: u32,
}

#[repr(C)]
struct Output {
    text: *const c_char,
    text_len: usize,
    classes: *const c_char,
    classes_len: usize,
    diagnostics: *const c_char,
    diagnostics_len: usize,
    expanded: u32,
    failed: u32,
    owner: *mut c_void,
}

const COLOUR_DIAGNOSTICS: u32 = 1;

extern "C" {
    fn lkx_expand_file(file: *const File, out: *mut Output) -> i32;
    fn lkx_colour(
        plain: *const c_char,
        plain_len: usize,
        classes: *const c_char,
        classes_len: usize,
        text: *const c_char,
        text_len: usize,
        edition: u32,
        out: *mut Output,
    ) -> i32;
    fn lkx_output_free(out: *mut Output);
}

/// What the macros made of one file.
pub struct Expanded {
    /// Rust source: each item's expansion under a comment saying where it is.
    pub text: String,
    /// The class of every token of `text`, for `highlight`.
    pub classes: String,
    /// The error reports, with their source lines.
    pub diagnostics: String,
    /// How many items were expanded without an error.
    pub expanded: u32,
    /// How many reports `diagnostics` holds.
    pub failed: u32,
}

impl Output {
    fn empty() -> Output {
        Output {
            text: std::ptr::null(),
            text_len: 0,
            classes: std::ptr::null(),
            classes_len: 0,
            diagnostics: std::ptr::null(),
            diagnostics_len: 0,
            expanded: 0,
            failed: 0,
            owner: std::ptr::null_mut(),
        }
    }

    /// Copies the bytes out and frees the C++ side's buffers.
    fn take(mut self) -> Expanded {
        let expanded = Expanded {
            text: string(self.text, self.text_len),
            classes: string(self.classes, self.classes_len),
            diagnostics: string(self.diagnostics, self.diagnostics_len),
            expanded: self.expanded,
            failed: self.failed,
        };
        // SAFETY: `self` was filled by an entry point of the C++ side, which owns its buffers.
        unsafe { lkx_output_free(&mut self) };
        expanded
    }
}

fn string(data: *const c_char, len: usize) -> String {
    if data.is_null() || len == 0 {
        return String::new();
    }
    // SAFETY: the C++ side hands out `len` bytes at `data`, alive until lkx_output_free.
    let bytes = unsafe { std::slice::from_raw_parts(data.cast::<u8>(), len) };
    String::from_utf8_lossy(bytes).into_owned()
}

/// Expands every `#[latchkit]` item and `#[pinned_drop]` impl of `source` (only those named
/// `item`, when given); `colour` puts ANSI colours into the error reports.
pub fn expand(
    path: &Path,
    source: &str,
    edition: u32,
    item: Option<&str>,
    colour: bool,
) -> Expanded {
    let path = path.display().to_string();
    let item = item.unwrap_or("");
    let file = File {
        path: path.as_ptr().cast(),
        path_len: path.len(),
        source: source.as_ptr().cast(),
        source_len: source.len(),
        edition,
        item: item.as_ptr().cast(),
        item_len: item.len(),
        flags: if colour { COLOUR_DIAGNOSTICS } else { 0 },
    };
    let mut out = Output::empty();
    // SAFETY: every pointer in `file` is valid for its length during the call.
    let status = unsafe { lkx_expand_file(&file, &mut out) };
    let mut expanded = out.take();
    if status != 0 {
        expanded
            .diagnostics
            .push_str(&format!("{path}: error: out of memory\n"));
        expanded.failed += 1;
    }
    expanded
}

/// `text` (a formatting of `plain`, whose token classes are `classes`) with ANSI colours on the
/// user's own tokens and on the names the macros invent.
pub fn highlight(plain: &str, classes: &str, text: &str, edition: u32) -> String {
    let mut out = Output::empty();
    // SAFETY: every pointer is valid for its length during the call.
    let status = unsafe {
        lkx_colour(
            plain.as_ptr().cast(),
            plain.len(),
            classes.as_ptr().cast(),
            classes.len(),
            text.as_ptr().cast(),
            text.len(),
            edition,
            &mut out,
        )
    };
    if status != 0 {
        return text.to_string();
    }
    out.take().text
}
