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

/// The `entry` argument of `latchkit_expand`.
#[derive(Clone, Copy)]
pub(crate) enum Entry {
    Latchkit = 0,
    PinnedDrop = 1,
    Derive = 2,
}

#[repr(C)]
struct RawStream {
    words: *const u32,
    word_count: usize,
    text: *const u8,
    text_len: usize,
}

#[repr(C)]
struct RawOutput {
    words: *const u32,
    word_count: usize,
    text: *const u8,
    text_len: usize,
    owner: *mut std::ffi::c_void,
}

// The link names carry the tag build.rs gave the core (see `core/src/bridge/records.h`).
extern "C" {
    #[link_name = concat!("latchkit_expand_", env!("LATCHKIT_ABI_TAG"))]
    fn latchkit_expand(
        entry: u32,
        args: *const RawStream,
        item: *const RawStream,
        out: *mut RawOutput,
    ) -> i32;
    #[link_name = concat!("latchkit_output_free_", env!("LATCHKIT_ABI_TAG"))]
    fn latchkit_output_free(out: *mut RawOutput);
}

/// What the core may point back at: every span and every tree the host handed in.
struct HostTables {
    /// Index 0 is `Span::call_site()`.
    spans: Vec<Span>,
    trees: Vec<TokenTree>,
    /// The span handle each tree had, so that a re-spanned tree can be told from an unchanged one.
    tree_spans: Vec<u32>,
}

/// A stream as records, ready to hand to the core.
#[derive(Default)]
struct Records {
    words: Vec<u32>,
    text: Vec<u8>,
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

    fn push_text(&mut self, text: &str) {
        let offset = to_u32(self.text.len());
        self.text.extend_from_slice(text.as_bytes());
        self.words.push(offset);
        self.words.push(to_u32(text.len()));
    }
}

fn to_u32(n: usize) -> u32 {
    u32::try_from(n).expect("latchkit: macro input too large for the bridge (over 4 GiB)")
}

impl HostTables {
    fn new() -> Self {
        HostTables {
            spans: vec![Span::call_site()],
            trees: Vec::new(),
            tree_spans: Vec::new(),
        }
    }

    fn span(&mut self, span: Span) -> u32 {
        let handle = to_u32(self.spans.len());
        self.spans.push(span);
        handle
    }

    fn tree(&mut self, tree: TokenTree, span: u32) -> u32 {
        let host = to_u32(self.trees.len());
        self.trees.push(tree);
        self.tree_spans.push(span);
        host
    }

    /// Writes the records of `stream`, adding its spans and trees to the tables.
    fn encode(&mut self, stream: TokenStream) -> Records {
        let mut out = Records::default();
        let mut stack = vec![stream.into_iter()];
        while let Some(top) = stack.last_mut() {
            let Some(tree) = top.next() else {
                stack.pop();
                if !stack.is_empty() {
                    out.words.push(TAG_END);
                }
                continue;
            };
            match &tree {
                TokenTree::Group(group) => {
                    let delimiter = match group.delimiter() {
                        Delimiter::Parenthesis => 0,
                        Delimiter::Brace => 1,
                        Delimiter::Bracket => 2,
                        Delimiter::None => 3,
                    };
                    let whole = self.span(group.span());
                    let open = self.span(group.span_open());
                    let close = self.span(group.span_close());
                    let inner = group.stream();
                    let host = self.tree(tree, whole);
                    // The lossless check's switch (see build.rs): the core sees no host group.
                    let host = if cfg!(latchkit_fresh_groups) {
                        FRESH_HOST
                    } else {
                        host
                    };
                    out.words.extend([
                        TAG_GROUP | delimiter << 8,
                        whole,
                        whole,
                        open,
                        open,
                        close,
                        close,
                        host,
                    ]);
                    stack.push(inner.into_iter());
                }
                TokenTree::Ident(ident) => {
                    let text = ident.to_string();
                    let (raw, bare) = match text.strip_prefix("r#") {
                        Some(bare) => (1, bare),
                        None => (0, text.as_str()),
                    };
                    let span = self.span(ident.span());
                    let host = to_u32(self.trees.len());
                    out.words.extend([TAG_IDENT | raw << 8, span, span, host]);
                    out.push_text(bare);
                    self.tree(tree, span);
                }
                TokenTree::Punct(punct) => {
                    let spacing = match punct.spacing() {
                        Spacing::Alone => 0,
                        Spacing::Joint => 1,
                    };
                    let ch = punct.as_char() as u32;
                    let span = self.span(punct.span());
                    let host = to_u32(self.trees.len());
                    out.words
                        .extend([TAG_PUNCT | spacing << 8 | ch << 16, span, span, host]);
                    self.tree(tree, span);
                }
                TokenTree::Literal(literal) => {
                    let text = literal.to_string();
                    let span = self.span(literal.span());
                    let host = to_u32(self.trees.len());
                    out.words.extend([TAG_LITERAL, span, span, host]);
                    out.push_text(&text);
                    self.tree(tree, span);
                }
            }
        }
        out
    }

    /// The span for a handle pair: one span, or the two taken together.
    fn resolve(&self, lo: u32, hi: u32) -> Span {
        let get = |handle: u32| match self.spans.get(handle as usize) {
            Some(span) => *span,
            None => internal(&format!("span handle {handle} out of range")),
        };
        let first = get(lo);
        if lo == hi {
            return first;
        }
        let last = get(hi);
        join(first, last)
    }

    fn host(&self, host: u32) -> (&TokenTree, u32) {
        match self.trees.get(host as usize) {
            Some(tree) => (tree, self.tree_spans[host as usize]),
            None => internal(&format!("host index {host} out of range")),
        }
    }

    /// Builds the host stream from the core's output records.
    fn decode(&self, words: &[u32], text: &[u8]) -> TokenStream {
        struct OpenGroup {
            delimiter: Delimiter,
            span: Span,
            trees: Vec<TokenTree>,
        }
        let mut open: Vec<OpenGroup> = Vec::new();
        let mut top: Vec<TokenTree> = Vec::new();
        let mut pos = 0;
        let record = |pos: usize, len: usize| -> &[u32] {
            match words.get(pos..pos + len) {
                Some(record) => record,
                None => internal(&format!("truncated output record at word {pos}")),
            }
        };
        // Checked as UTF-8 once; a piece must then only start and end on character boundaries.
        let text =
            std::str::from_utf8(text).unwrap_or_else(|_| internal("output text is not UTF-8"));
        let text_at = |offset: u32, len: u32| -> &str {
            let start = offset as usize;
            match start
                .checked_add(len as usize)
                .and_then(|end| text.get(start..end))
            {
                Some(piece) => piece,
                None => internal("output text out of range"),
            }
        };
        while pos < words.len() {
            let head = words[pos];
            let tree = match head & 0xFF {
                TAG_GROUP => {
                    let r = record(pos, 8);
                    pos += 8;
                    let delimiter = match head >> 8 {
                        0 => Delimiter::Parenthesis,
                        1 => Delimiter::Brace,
                        2 => Delimiter::Bracket,
                        3 => Delimiter::None,
                        d => internal(&format!("bad delimiter {d}")),
                    };
                    if r[7] != FRESH_HOST {
                        internal("a kept host group must come as a host group record");
                    }
                    let span = self.resolve(r[1], r[2]);
                    open.push(OpenGroup {
                        delimiter,
                        span,
                        trees: Vec::new(),
                    });
                    continue;
                }
                TAG_END => {
                    pos += 1;
                    let Some(done) = open.pop() else {
                        internal("unbalanced end record")
                    };
                    let mut group = Group::new(done.delimiter, done.trees.into_iter().collect());
                    group.set_span(done.span);
                    TokenTree::Group(group)
                }
                TAG_HOST_GROUP => {
                    let r = record(pos, 4);
                    pos += 4;
                    let (original, own_span) = self.host(r[3]);
                    let TokenTree::Group(group) = original else {
                        internal("host group record names a token that is not a group")
                    };
                    let mut group = group.clone();
                    if (r[1], r[2]) != (own_span, own_span) {
                        group.set_span(self.resolve(r[1], r[2]));
                    }
                    TokenTree::Group(group)
                }
                TAG_IDENT => {
                    let r = record(pos, 6);
                    pos += 6;
                    let raw = match head >> 8 {
                        0 => false,
                        1 => true,
                        _ => internal("bad raw flag"),
                    };
                    match self.leaf(r[3], r[1], r[2], TAG_IDENT) {
                        Some(tree) => tree,
                        None => {
                            let span = self.resolve(r[1], r[2]);
                            let text = text_at(r[4], r[5]);
                            TokenTree::Ident(if raw {
                                Ident::new_raw(text, span)
                            } else {
                                Ident::new(text, span)
                            })
                        }
                    }
                }
                TAG_PUNCT => {
                    let r = record(pos, 4);
                    pos += 4;
                    let spacing = match (head >> 8) & 0xFF {
                        0 => Spacing::Alone,
                        1 => Spacing::Joint,
                        _ => internal("bad spacing"),
                    };
                    let ch = char::from_u32(head >> 16)
                        .unwrap_or_else(|| internal("bad punctuation character"));
                    match self.leaf(r[3], r[1], r[2], TAG_PUNCT) {
                        Some(TokenTree::Punct(punct)) if punct.spacing() == spacing => {
                            TokenTree::Punct(punct)
                        }
                        Some(_) | None => {
                            let mut punct = Punct::new(ch, spacing);
                            punct.set_span(self.resolve(r[1], r[2]));
                            TokenTree::Punct(punct)
                        }
                    }
                }
                TAG_LITERAL => {
                    let r = record(pos, 6);
                    pos += 6;
                    match self.leaf(r[3], r[1], r[2], TAG_LITERAL) {
                        Some(tree) => tree,
                        None => {
                            let text = text_at(r[4], r[5]);
                            let mut literal = Literal::from_str(text).unwrap_or_else(|_| {
                                internal(&format!("the core made an invalid literal `{text}`"))
                            });
                            literal.set_span(self.resolve(r[1], r[2]));
                            TokenTree::Literal(literal)
                        }
                    }
                }
                tag => internal(&format!("bad output record tag {tag} at word {pos}")),
            };
            match open.last_mut() {
                Some(group) => group.trees.push(tree),
                None => top.push(tree),
            }
        }
        if !open.is_empty() {
            internal("output group without an end record");
        }
        top.into_iter().collect()
    }

    /// The host's own leaf for `host`, re-spanned when the record's span is not its own; `None`
    /// for a fresh token.
    fn leaf(&self, host: u32, lo: u32, hi: u32, tag: u32) -> Option<TokenTree> {
        if host == FRESH_HOST {
            return None;
        }
        let (original, own_span) = self.host(host);
        let kind_matches = matches!(
            (tag, original),
            (TAG_IDENT, TokenTree::Ident(_))
                | (TAG_PUNCT, TokenTree::Punct(_))
                | (TAG_LITERAL, TokenTree::Literal(_))
        );
        if !kind_matches {
            internal("record kind differs from the host token it names");
        }
        let mut tree = original.clone();
        if (lo, hi) != (own_span, own_span) {
            tree.set_span(self.resolve(lo, hi));
        }
        Some(tree)
    }
}

#[cfg(latchkit_span_join)]
fn join(first: Span, last: Span) -> Span {
    first.join(last).unwrap_or(first)
}

#[cfg(not(latchkit_span_join))]
fn join(first: Span, _last: Span) -> Span {
    first
}

fn internal(message: &str) -> ! {
    panic!("latchkit internal error: {message}")
}

/// Frees the core's output however the decoding ends.
struct Output(RawOutput);

impl Drop for Output {
    fn drop(&mut self) {
        // SAFETY: the struct was filled by `latchkit_expand` and is freed exactly once, here.
        unsafe { latchkit_output_free(&mut self.0) }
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
pub(crate) fn expand(entry: Entry, args: Option<TokenStream>, item: TokenStream) -> TokenStream {
    let mut tables = HostTables::new();
    let args = args.map(|args| tables.encode(args));
    let item = tables.encode(item);
    let raw_args = args.as_ref().map(Records::raw);
    let raw_item = item.raw();
    let mut output = Output(RawOutput {
        words: std::ptr::null(),
        word_count: 0,
        text: std::ptr::null(),
        text_len: 0,
        owner: std::ptr::null_mut(),
    });
    let args_ptr = raw_args
        .as_ref()
        .map_or(std::ptr::null(), |raw| raw as *const RawStream);
    // SAFETY: both streams point into `args` and `item`, alive for the call; the core writes
    // only `output` and catches every exception before returning.
    let status = unsafe { latchkit_expand(entry as u32, args_ptr, &raw_item, &mut output.0) };
    if status != STATUS_OK {
        let message = String::from_utf8_lossy(output.text()).into_owned();
        drop(output);
        panic!("{}", message);
    }
    tables.decode(output.words(), output.text())
}
