//! The host side of the bridge: host token streams to flat records and back, around one call into
//! the core. The record layout mirrors `core/src/bridge/records.h`.
//!
//! Both walks keep an explicit stack: a macro's input may nest far deeper than the thread's stack
//! would take if we recursed.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::str::FromStr;

const TAG_GROUP: u32 = 1;
const TAG_END: u32 = 2;
const TAG_IDENT: u32 = 3;
const TAG_PUNCT: u32 = 4;
const TAG_LITERAL: u32 = 5;
const TAG_HOST_GROUP: u32 = 6;

const FRESH_HOST: u32 = 0xFFFF_FFFF;
const STATUS_OK: i32 = 0;

/// Which macro is running: the `entry` argument of the core's entry point.
#[derive(Clone, Copy)]
pub enum Entry {
    Latchkit = 0,
    PinnedDrop = 1,
    Derive = 2,
}

/// A stream as the core reads it (`lk_stream` in `core/src/bridge/records.h`).
#[repr(C)]
pub struct RawStream {
    words: *const u32,
    word_count: usize,
    text: *const u8,
    text_len: usize,
}

/// The core's answer (`lk_output` in `core/src/bridge/records.h`), freed by the core.
#[repr(C)]
pub struct RawOutput {
    words: *const u32,
    word_count: usize,
    text: *const u8,
    text_len: usize,
    owner: *mut std::ffi::c_void,
}

/// The core's entry points, `latchkit_expand` and `latchkit_output_free` of
/// `core/src/bridge/records.h`.
pub type ExpandFn =
    unsafe extern "C" fn(u32, *const RawStream, *const RawStream, *mut RawOutput) -> i32;
pub type FreeFn = unsafe extern "C" fn(*mut RawOutput);

/// What the macro crate links and knows that this crate cannot: the core's entry points, which
/// its build script builds with a tag of its own version, and what that build script found out
/// about the compiler and the environment.
pub struct Core {
    expand: ExpandFn,
    free: FreeFn,
    join: fn(Span, Span) -> Span,
    fresh_groups: bool,
}

impl Core {
    /// `join` takes two spans together where the compiler can (or returns the first);
    /// `fresh_groups` hands the core no host group, so that it rebuilds every group (a check of
    /// the bridge's fidelity, never set for users).
    ///
    /// # Safety
    /// `expand` and `free` must be the entry points of a core built from this crate's own
    /// version, whose record layout is the one this crate reads.
    pub const unsafe fn new(
        expand: ExpandFn,
        free: FreeFn,
        join: fn(Span, Span) -> Span,
        fresh_groups: bool,
    ) -> Core {
        Core {
            expand,
            free,
            join,
            fresh_groups,
        }
    }
}

/// What the core may point back at: every span and every tree the host handed in.
struct HostTables {
    /// Index 0 is `Span::call_site()`.
    spans: Vec<Span>,
    trees: Vec<TokenTree>,
    /// The span handle each tree had, so that a re-spanned tree can be told from an unchanged one.
    tree_spans: Vec<u32>,
    join: fn(Span, Span) -> Span,
    fresh_groups: bool,
}

/// A stream as records, ready to hand to the core.
struct Records {
    words: Vec<u32>,
    /// The texts the records point into. An identifier is written as the host prints it, and a
    /// raw one's record points past its `r#`.
    text: String,
}

impl Records {
    fn raw(&self) -> RawStream {
        RawStream {
            words: self.words.as_ptr(),
            word_count: self.words.len(),
            text: self.text.as_ptr(),
            text_len: self.text.len(),
        }
    }
}

/// Appends each word with its own push: unoptimised, that is cheaper than any slice or array
/// extension, which goes through several generic layers for a handful of words.
macro_rules! push_words {
    ($words:expr, $($word:expr),+) => {
        $($words.push($word);)+
    };
}

fn to_u32(n: usize) -> u32 {
    if n > u32::MAX as usize {
        panic!("latchkit: macro input too large for the bridge (over 4 GiB)");
    }
    n as u32
}

impl HostTables {
    fn new(core: &Core) -> Self {
        HostTables {
            spans: vec![Span::call_site()],
            trees: Vec::new(),
            tree_spans: Vec::new(),
            join: core.join,
            fresh_groups: core.fresh_groups,
        }
    }

    fn span(&mut self, span: Span) -> u32 {
        let handle = to_u32(self.spans.len());
        self.spans.push(span);
        handle
    }

    /// Writes the records of `stream`, adding its spans and trees to the tables.
    ///
    /// Like `decode`, this runs unoptimised for every input token: each word is pushed on its
    /// own, and texts are printed straight into the text buffer.
    fn encode(&mut self, stream: TokenStream) -> Records {
        use std::fmt::Write;
        let mut words: Vec<u32> = Vec::new();
        let mut text = String::new();
        let mut stack = vec![stream.into_iter()];
        while let Some(top) = stack.last_mut() {
            let Some(tree) = top.next() else {
                stack.pop();
                if !stack.is_empty() {
                    words.push(TAG_END);
                }
                continue;
            };
            let host = to_u32(self.trees.len());
            let span;
            match &tree {
                TokenTree::Group(group) => {
                    let delimiter = match group.delimiter() {
                        Delimiter::Parenthesis => 0,
                        Delimiter::Brace => 1,
                        Delimiter::Bracket => 2,
                        Delimiter::None => 3,
                    };
                    span = self.span(group.span());
                    let open = self.span(group.span_open());
                    let close = self.span(group.span_close());
                    stack.push(group.stream().into_iter());
                    // The lossless check's switch (latchkit-macros' build.rs): the core sees no host group.
                    let host = if self.fresh_groups { FRESH_HOST } else { host };
                    push_words!(
                        words,
                        TAG_GROUP | delimiter << 8,
                        span,
                        span,
                        open,
                        open,
                        close,
                        close,
                        host
                    );
                }
                TokenTree::Ident(ident) => {
                    span = self.span(ident.span());
                    let start = text.len();
                    // Writing to a `String` cannot fail.
                    let _ = write!(text, "{ident}");
                    let bytes = text.as_bytes();
                    let raw =
                        bytes.len() - start > 2 && bytes[start] == b'r' && bytes[start + 1] == b'#';
                    let offset = if raw { start + 2 } else { start };
                    push_words!(
                        words,
                        TAG_IDENT | (raw as u32) << 8,
                        span,
                        span,
                        host,
                        to_u32(offset),
                        to_u32(bytes.len() - offset)
                    );
                }
                TokenTree::Punct(punct) => {
                    let spacing = match punct.spacing() {
                        Spacing::Alone => 0,
                        Spacing::Joint => 1,
                    };
                    let ch = punct.as_char() as u32;
                    span = self.span(punct.span());
                    push_words!(words, TAG_PUNCT | spacing << 8 | ch << 16, span, span, host);
                }
                TokenTree::Literal(literal) => {
                    span = self.span(literal.span());
                    let start = text.len();
                    let _ = write!(text, "{literal}");
                    push_words!(
                        words,
                        TAG_LITERAL,
                        span,
                        span,
                        host,
                        to_u32(start),
                        to_u32(text.len() - start)
                    );
                }
            }
            self.trees.push(tree);
            self.tree_spans.push(span);
        }
        Records { words, text }
    }

    /// The host's tree `host` and the span handle it came with.
    #[inline(always)]
    fn host(&self, host: u32) -> (&TokenTree, u32) {
        let trees: &[TokenTree] = &self.trees;
        let tree_spans: &[u32] = &self.tree_spans;
        if host as usize >= trees.len() {
            internal(&format!("host index {host} out of range"));
        }
        (&trees[host as usize], tree_spans[host as usize])
    }

    /// Builds the host stream from the core's output records.
    ///
    /// This runs for every output token in a crate compiled without optimisation, as users build
    /// their proc macros: so it takes each record apart with a slice pattern (one length check,
    /// no call, where indexing checks every word), indexes slices (built into the language) rather
    /// than calling helpers, closures or iterator adapters, and keeps the children of all open
    /// groups in one vector, each group's run at its end, instead of a vector per group.
    fn decode(&self, words: &[u32], text: &[u8]) -> TokenStream {
        struct OpenGroup {
            delimiter: Delimiter,
            span: Span,
            first: usize,
        }
        // Checked as UTF-8 once; a piece must then only start and end on character boundaries.
        let text = match std::str::from_utf8(text) {
            Ok(text) => text,
            Err(_) => internal("output text is not UTF-8"),
        };
        let spans: &[Span] = &self.spans;
        let join = self.join;
        let mut open: Vec<OpenGroup> = Vec::new();
        // The smallest record is four words, but for the end of a group.
        let mut pending: Vec<TokenTree> = Vec::with_capacity(words.len() / 4);
        // The records not read yet.
        let mut rest: &[u32] = words;
        while let [head, ref after @ ..] = *rest {
            let payload = head >> 8;
            match head & 0xFF {
                TAG_END => {
                    rest = after;
                    let Some(done) = open.pop() else {
                        internal("unbalanced end record")
                    };
                    let stream = TokenStream::from_iter(Children::new(&mut pending, done.first));
                    let mut group = Group::new(done.delimiter, stream);
                    group.set_span(done.span);
                    pending.push(TokenTree::Group(group));
                }
                TAG_PUNCT => {
                    let [lo, hi, host, ref tail @ ..] = *after else {
                        truncated(words, rest)
                    };
                    rest = tail;
                    let spacing = match payload & 0xFF {
                        0 => Spacing::Alone,
                        1 => Spacing::Joint,
                        _ => internal("bad spacing"),
                    };
                    // Punctuation is ASCII; `Punct::new` refuses what is not punctuation.
                    if payload >> 8 > 0x7F {
                        internal("bad punctuation character");
                    }
                    let ch = (payload >> 8) as u8 as char;
                    if host != FRESH_HOST {
                        let (original, own_span) = self.host(host);
                        let TokenTree::Punct(punct) = original else {
                            internal("record kind differs from the host token it names")
                        };
                        if punct.spacing() == spacing {
                            let mut punct = punct.clone();
                            if lo != own_span || hi != own_span {
                                punct.set_span(resolve(spans, join, lo, hi));
                            }
                            pending.push(TokenTree::Punct(punct));
                            continue;
                        }
                        // A host punctuation mark with other spacing: `resolve` below checks the
                        // span handles as re-spanning the host's would have.
                        if lo != own_span || hi != own_span {
                            resolve(spans, join, lo, hi);
                        }
                    }
                    let mut punct = Punct::new(ch, spacing);
                    punct.set_span(resolve(spans, join, lo, hi));
                    pending.push(TokenTree::Punct(punct));
                }
                TAG_IDENT => {
                    let [lo, hi, host, offset, len, ref tail @ ..] = *after else {
                        truncated(words, rest)
                    };
                    rest = tail;
                    if payload > 1 {
                        internal("bad raw flag");
                    }
                    let ident = if host == FRESH_HOST {
                        let span = resolve(spans, join, lo, hi);
                        let piece = text_at(text, offset, len);
                        if payload == 1 {
                            Ident::new_raw(piece, span)
                        } else {
                            Ident::new(piece, span)
                        }
                    } else {
                        let (original, own_span) = self.host(host);
                        let TokenTree::Ident(ident) = original else {
                            internal("record kind differs from the host token it names")
                        };
                        let mut ident = ident.clone();
                        if lo != own_span || hi != own_span {
                            ident.set_span(resolve(spans, join, lo, hi));
                        }
                        ident
                    };
                    pending.push(TokenTree::Ident(ident));
                }
                TAG_LITERAL => {
                    let [lo, hi, host, offset, len, ref tail @ ..] = *after else {
                        truncated(words, rest)
                    };
                    rest = tail;
                    let literal = if host == FRESH_HOST {
                        let piece = text_at(text, offset, len);
                        let Ok(mut literal) = Literal::from_str(piece) else {
                            internal(&format!("the core made an invalid literal `{piece}`"))
                        };
                        literal.set_span(resolve(spans, join, lo, hi));
                        literal
                    } else {
                        let (original, own_span) = self.host(host);
                        let TokenTree::Literal(literal) = original else {
                            internal("record kind differs from the host token it names")
                        };
                        let mut literal = literal.clone();
                        if lo != own_span || hi != own_span {
                            literal.set_span(resolve(spans, join, lo, hi));
                        }
                        literal
                    };
                    pending.push(TokenTree::Literal(literal));
                }
                TAG_HOST_GROUP => {
                    let [lo, hi, host, ref tail @ ..] = *after else {
                        truncated(words, rest)
                    };
                    rest = tail;
                    let (original, own_span) = self.host(host);
                    let TokenTree::Group(group) = original else {
                        internal("host group record names a token that is not a group")
                    };
                    let mut group = group.clone();
                    if lo != own_span || hi != own_span {
                        group.set_span(resolve(spans, join, lo, hi));
                    }
                    pending.push(TokenTree::Group(group));
                }
                TAG_GROUP => {
                    // The open and close spans are the whole one's for a group the host makes.
                    let [lo, hi, _, _, _, _, host, ref tail @ ..] = *after else {
                        truncated(words, rest)
                    };
                    rest = tail;
                    let delimiter = match payload {
                        0 => Delimiter::Parenthesis,
                        1 => Delimiter::Brace,
                        2 => Delimiter::Bracket,
                        3 => Delimiter::None,
                        d => internal(&format!("bad delimiter {d}")),
                    };
                    if host != FRESH_HOST {
                        internal("a kept host group must come as a host group record");
                    }
                    open.push(OpenGroup {
                        delimiter,
                        span: resolve(spans, join, lo, hi),
                        first: pending.len(),
                    });
                }
                tag => internal(&format!(
                    "bad output record tag {tag} at word {}",
                    words.len() - rest.len()
                )),
            }
        }
        if !open.is_empty() {
            internal("output group without an end record");
        }
        TokenStream::from_iter(Children::new(&mut pending, 0))
    }
}

/// The span for a handle pair: one span, or the two taken together.
// Inlined even unoptimised: `decode` calls it for nearly every output token.
#[inline(always)]
fn resolve(spans: &[Span], join: fn(Span, Span) -> Span, lo: u32, hi: u32) -> Span {
    if lo as usize >= spans.len() {
        span_out_of_range(lo);
    }
    let first = spans[lo as usize];
    if lo == hi {
        return first;
    }
    if hi as usize >= spans.len() {
        span_out_of_range(hi);
    }
    join(first, spans[hi as usize])
}

fn truncated(words: &[u32], rest: &[u32]) -> ! {
    internal(&format!(
        "truncated output record at word {}",
        words.len() - rest.len()
    ))
}

/// The trees of `pending` from `first` on, moved out in order; `pending` keeps those before.
///
/// What `TokenStream: FromIterator` runs is the iterator's `for_each`, here a plain loop that calls
/// the host's closure itself: the standard library's `Drain` costs several calls a tree
/// unoptimised, and the provided `for_each` wraps the closure in one more for `fold`, and this runs
/// for every output tree.
struct Children<'a> {
    pending: &'a mut Vec<TokenTree>,
    next: usize,
    end: usize,
}

impl<'a> Children<'a> {
    fn new(pending: &'a mut Vec<TokenTree>, first: usize) -> Self {
        let end = pending.len();
        assert!(first <= end);
        // SAFETY: the trees from `first` on are now ours alone, each moved out at most once
        // (`next` only grows), and the rest are dropped with the iterator.
        unsafe { pending.set_len(first) };
        Children {
            pending,
            next: first,
            end,
        }
    }
}

impl Iterator for Children<'_> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        if self.next == self.end {
            return None;
        }
        // SAFETY: `next` is below `end`, within the vector's buffer, and not yet moved out.
        let tree = unsafe { self.pending.as_ptr().add(self.next).read() };
        self.next += 1;
        Some(tree)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        let left = self.end - self.next;
        (left, Some(left))
    }

    fn for_each<F: FnMut(TokenTree)>(mut self, mut f: F) {
        let trees = self.pending.as_ptr();
        while self.next < self.end {
            // SAFETY: as in `next`.
            let tree = unsafe { trees.add(self.next).read() };
            self.next += 1;
            f(tree);
        }
    }
}

impl Drop for Children<'_> {
    fn drop(&mut self) {
        while self.next < self.end {
            // SAFETY: as in `next`; the tree is dropped here instead of handed out.
            drop(unsafe { self.pending.as_ptr().add(self.next).read() });
            self.next += 1;
        }
    }
}

/// The piece of the output text at `offset`, `len` bytes long.
#[inline(always)]
fn text_at(text: &str, offset: u32, len: u32) -> &str {
    let start = offset as usize;
    let end = start + len as usize;
    match text.get(start..end) {
        Some(piece) => piece,
        None => internal("output text out of range"),
    }
}

fn span_out_of_range(handle: u32) -> ! {
    internal(&format!("span handle {handle} out of range"))
}

fn internal(message: &str) -> ! {
    panic!("latchkit internal error: {message}")
}

/// Frees the core's output however the decoding ends.
struct Output(RawOutput, FreeFn);

impl Drop for Output {
    fn drop(&mut self) {
        // SAFETY: the struct was filled by the core's `latchkit_expand` and is freed exactly once,
        // here, by the same core's `latchkit_output_free` (`Core::new`'s contract).
        unsafe { (self.1)(&mut self.0) }
    }
}

impl Output {
    fn words(&self) -> &[u32] {
        if self.0.word_count == 0 {
            return &[];
        }
        // SAFETY: the core points `words` at `word_count` initialised words that live until
        // `latchkit_output_free`, which only our `Drop` calls.
        unsafe { std::slice::from_raw_parts(self.0.words, self.0.word_count) }
    }

    fn text(&self) -> &[u8] {
        if self.0.text_len == 0 {
            return &[];
        }
        // SAFETY: as for `words`.
        unsafe { std::slice::from_raw_parts(self.0.text, self.0.text_len) }
    }
}

/// Runs one macro through the core. An internal failure of the core becomes a panic, which the
/// compiler reports as a failed macro; user errors come back as `compile_error!` tokens.
pub fn expand(
    core: &Core,
    entry: Entry,
    args: Option<TokenStream>,
    item: TokenStream,
) -> TokenStream {
    let mut tables = HostTables::new(core);
    let args = args.map(|args| tables.encode(args));
    let item = tables.encode(item);
    let raw_args = args.as_ref().map(Records::raw);
    let raw_item = item.raw();
    let mut output = Output(
        RawOutput {
            words: std::ptr::null(),
            word_count: 0,
            text: std::ptr::null(),
            text_len: 0,
            owner: std::ptr::null_mut(),
        },
        core.free,
    );
    let args_ptr = raw_args
        .as_ref()
        .map_or(std::ptr::null(), |raw| raw as *const RawStream);
    // SAFETY: both streams point into `args` and `item`, alive for the call; the core writes
    // only `output` and catches every exception before returning.
    let status = unsafe { (core.expand)(entry as u32, args_ptr, &raw_item, &mut output.0) };
    if status != STATUS_OK {
        let message = String::from_utf8_lossy(output.text()).into_owned();
        drop(output);
        panic!("{}", message);
    }
    tables.decode(output.words(), output.text())
}
