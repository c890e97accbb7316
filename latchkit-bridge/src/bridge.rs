//! The host side of the bridge: host token streams to flat records and back, around one call into
//! the core. The record layout mirrors `core/src/bridge/records.h`.
//!
//! Neither walk recurses: a macro's input may nest far deeper than the thread's stack would take.
//! The input walk keeps an explicit stack; the output needs none, since the core writes each group
//! as a frame of its own before the frame that holds it.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::str::FromStr;

const TAG_GROUP: u32 = 1;
const TAG_END: u32 = 2;
const TAG_IDENT: u32 = 3;
const TAG_PUNCT: u32 = 4;
const TAG_LITERAL: u32 = 5;
const TAG_HOST_GROUP: u32 = 6;
const TAG_FRAME: u32 = 7;
const TAG_GROUP_REF: u32 = 8;

/// The delimiter word of the top level's frame.
const TOP_LEVEL: u32 = 4;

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

/// The core's `latchkit_expand` (`core/src/bridge/records.h`).
pub type ExpandFn =
    unsafe extern "C" fn(u32, *const RawStream, *const RawStream, *mut RawOutput) -> i32;
/// The core's `latchkit_output_free` (`core/src/bridge/records.h`).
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
                    // The lossless check's switch (latchkit-macros' build.rs): the core sees no
                    // host group.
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

    /// Builds the host stream from the core's output frames.
    ///
    /// This runs for every output token in a crate compiled without optimisation, as users build
    /// their proc macros: so each frame's trees go from their records straight to the host's
    /// stream builder (`Frame::for_each`), with no vector in between but for the groups made and
    /// not yet placed, and no stack, since a frame comes after the groups it holds.
    fn decode(&self, words: &[u32], text: &[u8]) -> TokenStream {
        // Checked as UTF-8 once; a piece must then only start and end on character boundaries.
        let text = match std::str::from_utf8(text) {
            Ok(text) => text,
            Err(_) => internal("output text is not UTF-8"),
        };
        let mut decoder = Decoder {
            tables: self,
            spans: &self.spans,
            join: self.join,
            text,
            words,
            rest: words,
            // Every group is a frame of five words at least.
            groups: Vec::with_capacity(words.len() / 5),
        };
        loop {
            let [head, lo, hi, trees, groups, ref body @ ..] = *decoder.rest else {
                truncated(words, decoder.rest)
            };
            if head & 0xFF != TAG_FRAME {
                internal(&format!(
                    "bad frame tag {} at word {}",
                    head & 0xFF,
                    words.len() - decoder.rest.len()
                ));
            }
            decoder.rest = body;
            let stream = TokenStream::from_iter(Frame::new(&mut decoder, trees, groups));
            let delimiter = match head >> 8 {
                0 => Delimiter::Parenthesis,
                1 => Delimiter::Brace,
                2 => Delimiter::Bracket,
                3 => Delimiter::None,
                TOP_LEVEL => {
                    if !decoder.rest.is_empty() || !decoder.groups.is_empty() {
                        internal("output past the top level's frame");
                    }
                    return stream;
                }
                d => internal(&format!("bad delimiter {d}")),
            };
            let mut group = Group::new(delimiter, stream);
            group.set_span(resolve(decoder.spans, decoder.join, lo, hi));
            decoder.groups.push(TokenTree::Group(group));
        }
    }
}

/// The state of one `decode`.
struct Decoder<'a> {
    tables: &'a HostTables,
    // Copies of the tables' own, which nearly every record reads: unoptimised, one load each
    // instead of two.
    spans: &'a [Span],
    join: fn(Span, Span) -> Span,
    text: &'a str,
    words: &'a [u32],
    /// The records not read yet.
    rest: &'a [u32],
    /// The groups made and not yet placed in a frame, the most recent last.
    groups: Vec<TokenTree>,
}

/// The trees of one frame, read from its records as the host's stream builder asks for them.
///
/// What `TokenStream: FromIterator` runs is the iterator's `for_each`, here a plain loop that calls
/// the host's closure itself: the provided `for_each` wraps the closure in one more for `fold`, and
/// this runs for every output tree. The frame's groups are moved out of `groups` in order.
struct Frame<'d, 'a> {
    decoder: &'d mut Decoder<'a>,
    /// Trees not read yet.
    left: u32,
    next_group: usize,
    end_group: usize,
}

impl<'d, 'a> Frame<'d, 'a> {
    fn new(decoder: &'d mut Decoder<'a>, trees: u32, groups: u32) -> Self {
        let end_group = decoder.groups.len();
        if groups as usize > end_group {
            internal("frame holds more groups than were made");
        }
        let first = end_group - groups as usize;
        // SAFETY: the groups from `first` on are now ours alone, each moved out at most once
        // (`next_group` only grows), and the rest are dropped with the frame.
        unsafe { decoder.groups.set_len(first) };
        Frame {
            decoder,
            left: trees,
            next_group: first,
            end_group,
        }
    }

    /// The next tree, of the `left` still to come.
    fn tree(&mut self) -> TokenTree {
        let decoder = &mut *self.decoder;
        let spans = decoder.spans;
        let join = decoder.join;
        let rest = decoder.rest;
        let [head, ..] = *rest else {
            truncated(decoder.words, rest)
        };
        let payload = head >> 8;
        match head & 0xFF {
            TAG_GROUP_REF => {
                decoder.rest = &rest[1..];
                if payload != 0 || self.next_group == self.end_group {
                    internal("group reference past the frame's groups");
                }
                // SAFETY: `next_group` is below `end_group`, within the vector's buffer, and not
                // yet moved out.
                let group = unsafe { decoder.groups.as_ptr().add(self.next_group).read() };
                self.next_group += 1;
                group
            }
            TAG_PUNCT => {
                let [_, lo, hi, host, ref tail @ ..] = *rest else {
                    truncated(decoder.words, rest)
                };
                decoder.rest = tail;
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
                    let (original, own_span) = decoder.tables.host(host);
                    let TokenTree::Punct(punct) = original else {
                        internal("record kind differs from the host token it names")
                    };
                    if punct.spacing() == spacing {
                        let mut punct = punct.clone();
                        if lo != own_span || hi != own_span {
                            punct.set_span(resolve(spans, join, lo, hi));
                        }
                        return TokenTree::Punct(punct);
                    }
                    // A host punctuation mark with other spacing: `resolve` below checks the
                    // span handles as re-spanning the host's would have.
                    if lo != own_span || hi != own_span {
                        resolve(spans, join, lo, hi);
                    }
                }
                let mut punct = Punct::new(ch, spacing);
                punct.set_span(resolve(spans, join, lo, hi));
                TokenTree::Punct(punct)
            }
            TAG_IDENT => {
                let [_, lo, hi, host, offset, len, ref tail @ ..] = *rest else {
                    truncated(decoder.words, rest)
                };
                decoder.rest = tail;
                if payload > 1 {
                    internal("bad raw flag");
                }
                if host == FRESH_HOST {
                    let span = resolve(spans, join, lo, hi);
                    let piece = text_at(decoder.text, offset, len);
                    return TokenTree::Ident(if payload == 1 {
                        Ident::new_raw(piece, span)
                    } else {
                        Ident::new(piece, span)
                    });
                }
                let (original, own_span) = decoder.tables.host(host);
                let TokenTree::Ident(ident) = original else {
                    internal("record kind differs from the host token it names")
                };
                let mut ident = ident.clone();
                if lo != own_span || hi != own_span {
                    ident.set_span(resolve(spans, join, lo, hi));
                }
                TokenTree::Ident(ident)
            }
            TAG_LITERAL => {
                let [_, lo, hi, host, offset, len, ref tail @ ..] = *rest else {
                    truncated(decoder.words, rest)
                };
                decoder.rest = tail;
                if host == FRESH_HOST {
                    let piece = text_at(decoder.text, offset, len);
                    let Ok(mut literal) = Literal::from_str(piece) else {
                        internal(&format!("the core made an invalid literal `{piece}`"))
                    };
                    literal.set_span(resolve(spans, join, lo, hi));
                    return TokenTree::Literal(literal);
                }
                let (original, own_span) = decoder.tables.host(host);
                let TokenTree::Literal(literal) = original else {
                    internal("record kind differs from the host token it names")
                };
                let mut literal = literal.clone();
                if lo != own_span || hi != own_span {
                    literal.set_span(resolve(spans, join, lo, hi));
                }
                TokenTree::Literal(literal)
            }
            TAG_HOST_GROUP => {
                let [_, lo, hi, host, ref tail @ ..] = *rest else {
                    truncated(decoder.words, rest)
                };
                decoder.rest = tail;
                let (original, own_span) = decoder.tables.host(host);
                let TokenTree::Group(group) = original else {
                    internal("host group record names a token that is not a group")
                };
                let mut group = group.clone();
                if lo != own_span || hi != own_span {
                    group.set_span(resolve(spans, join, lo, hi));
                }
                TokenTree::Group(group)
            }
            tag => internal(&format!(
                "bad output record tag {tag} at word {}",
                decoder.words.len() - rest.len()
            )),
        }
    }

    /// Ends the frame: every group it holds must have been placed.
    fn finish(&self) {
        if self.next_group != self.end_group {
            internal("frame holds fewer group references than groups");
        }
    }
}

impl Iterator for Frame<'_, '_> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        if self.left == 0 {
            self.finish();
            return None;
        }
        self.left -= 1;
        Some(self.tree())
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (self.left as usize, Some(self.left as usize))
    }

    fn for_each<F: FnMut(TokenTree)>(mut self, mut f: F) {
        while self.left != 0 {
            self.left -= 1;
            f(self.tree());
        }
        self.finish();
    }
}

impl Drop for Frame<'_, '_> {
    fn drop(&mut self) {
        let groups = self.decoder.groups.as_ptr();
        while self.next_group < self.end_group {
            // SAFETY: as in `tree`; the group is dropped here instead of handed out.
            drop(unsafe { groups.add(self.next_group).read() });
            self.next_group += 1;
        }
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

/// The piece of the output text at `offset`, `len` bytes long.
///
/// The text is UTF-8 as a whole, so a piece is a `str` when it starts and ends on character
/// boundaries: its first byte, and the byte after it, are not continuation bytes. Checked here
/// with plain indexing, which unoptimised costs a fraction of `str::get`'s calls; this runs for
/// every fresh identifier.
fn text_at(text: &str, offset: u32, len: u32) -> &str {
    let bytes = text.as_bytes();
    let start = offset as usize;
    let end = start + len as usize;
    // Pieces are never empty, so `start` is within the text when `end` is.
    if len == 0
        || end > bytes.len()
        || (bytes[start] as i8) < -0x40
        || (end < bytes.len() && (bytes[end] as i8) < -0x40)
    {
        internal("output text out of range");
    }
    // SAFETY: `start..end` is within the text, which is UTF-8, and on character boundaries.
    unsafe { std::str::from_utf8_unchecked(&bytes[start..end]) }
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
