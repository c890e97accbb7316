//! What a syn + quote macro pair does to give rustc the code that `#[latchkit]` and its derive
//! generate: the attribute parses the item with syn and re-emits it behind the derive and the
//! argument carrier, as ours does; the derive parses the item with syn, finds the program that
//! build.rs made from our derive's output for that item's name, and builds that output one token
//! at a time, one `Ident::new`/`Punct::new`/`Group::new`/literal per token appended through
//! quote's `TokenStreamExt`, which is what quote-generated code runs. Only the choice of the
//! tokens is not computed: that is the part our macros' own work is put against.

use proc_macro::TokenStream;
use proc_macro2::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span};
use quote::{quote, TokenStreamExt};
use std::collections::HashMap;
use std::sync::OnceLock;

/// The arguments as a syn parse of them prints them again: punctuation made anew (a token the
/// host lexed also keeps how it was written, which its pretty-printer shows).
fn reprinted(args: proc_macro2::TokenStream) -> proc_macro2::TokenStream {
    args.into_iter()
        .map(|token| match token {
            proc_macro2::TokenTree::Punct(p) => {
                let mut fresh = Punct::new(p.as_char(), p.spacing());
                fresh.set_span(p.span());
                fresh.into()
            }
            proc_macro2::TokenTree::Group(g) => {
                let mut fresh = Group::new(g.delimiter(), reprinted(g.stream()));
                fresh.set_span(g.span());
                fresh.into()
            }
            other => other,
        })
        .collect()
}

#[proc_macro_attribute]
pub fn syn_quote(args: TokenStream, item: TokenStream) -> TokenStream {
    let args = reprinted(args.into());
    let item = syn::parse_macro_input!(item as syn::Item);
    let (attrs, rest) = match &item {
        syn::Item::Struct(s) => (&s.attrs, quote!(#s)),
        syn::Item::Enum(e) => (&e.attrs, quote!(#e)),
        _ => {
            return syn::Error::new_spanned(&item, "expected a struct or enum")
                .to_compile_error()
                .into()
        }
    };
    // The item prints its own attributes first; ours go after them, as #[latchkit] puts them.
    let outer = attrs.len();
    let mut tokens = rest.into_iter();
    let mut out = proc_macro2::TokenStream::new();
    for _ in 0..outer {
        out.extend(tokens.next()); // `#`
        out.extend(tokens.next()); // `[…]`
    }
    out.extend(quote!(#[derive(::syn_quote::SynQuoteDerive)] #[pin(__private(#args))]));
    out.extend(tokens);
    out.into()
}

const PROGRAMS: &str = include_str!(concat!(env!("OUT_DIR"), "/programs.txt"));
const INDEX: &[(&str, usize, usize)] = include!(concat!(env!("OUT_DIR"), "/index.rs"));

fn program_of(name: &str) -> &'static str {
    static PROGRAMS_BY_NAME: OnceLock<HashMap<&'static str, &'static str>> = OnceLock::new();
    let map = PROGRAMS_BY_NAME.get_or_init(|| {
        INDEX
            .iter()
            .map(|&(n, s, e)| (n, &PROGRAMS[s..e]))
            .collect()
    });
    map.get(name)
        .unwrap_or_else(|| panic!("no captured expansion for `{name}`"))
}

/// Plays a program back: the tokens of each open group collect on a stack until its end.
fn build(program: &str) -> proc_macro2::TokenStream {
    let span = Span::call_site();
    let bytes = program.as_bytes();
    let mut open: Vec<(Delimiter, proc_macro2::TokenStream)> = Vec::new();
    let mut out = proc_macro2::TokenStream::new();
    let mut at = 0;
    while at < bytes.len() {
        let kind = bytes[at];
        let mut len = 0;
        at += 1;
        while bytes[at] != b':' {
            len = len * 10 + usize::from(bytes[at] - b'0');
            at += 1;
        }
        let text = &program[at + 1..at + 1 + len];
        at += 1 + len;
        match kind {
            b'i' => out.append(Ident::new(text, span)),
            b'r' => out.append(Ident::new_raw(text, span)),
            b'j' | b'a' => {
                let spacing = if kind == b'j' {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                out.append(Punct::new(text.chars().next().unwrap_or(' '), spacing));
            }
            b'l' => out.append(text.parse::<Literal>().expect("a captured literal lexes")),
            b')' => {
                let (delimiter, outer) = open.pop().expect("a group's end follows its opening");
                let inner = std::mem::replace(&mut out, outer);
                out.append(Group::new(delimiter, inner));
            }
            _ => {
                let delimiter = match kind {
                    b'(' => Delimiter::Parenthesis,
                    b'[' => Delimiter::Bracket,
                    b'{' => Delimiter::Brace,
                    _ => Delimiter::None,
                };
                open.push((delimiter, std::mem::take(&mut out)));
            }
        }
    }
    out
}

#[proc_macro_derive(SynQuoteDerive, attributes(pin))]
pub fn syn_quote_derive(item: TokenStream) -> TokenStream {
    let item = syn::parse_macro_input!(item as syn::DeriveInput);
    build(program_of(&item.ident.to_string())).into()
}
