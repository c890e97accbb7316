//! Gives rustc exactly the code that `#[latchkit]` and its derive generate, without doing their
//! work. The attribute moves the item's tokens behind its outer attributes, the derive and the
//! argument carrier, as ours does (only the derive's path differs); the derive finds the item's
//! name among its top-level tokens and answers with our derive's output for that name, text that
//! `expand.sh` captured into the file named by `LATCHKIT_SAME_OUTPUT` (records of a name, a NUL,
//! the code, a NUL) and that the host lexes with `str::parse`.

use proc_macro::{Delimiter, Group, Ident, Punct, Spacing, Span, TokenStream, TokenTree};
use std::collections::HashMap;
use std::sync::OnceLock;

fn attribute(body: TokenStream) -> [TokenTree; 2] {
    [
        Punct::new('#', Spacing::Alone).into(),
        Group::new(Delimiter::Bracket, body).into(),
    ]
}

fn path(segments: &[&str]) -> TokenStream {
    let mut out = Vec::<TokenTree>::new();
    for segment in segments {
        out.push(Punct::new(':', Spacing::Joint).into());
        out.push(Punct::new(':', Spacing::Alone).into());
        out.push(Ident::new(segment, Span::call_site()).into());
    }
    out.into_iter().collect()
}

#[proc_macro_attribute]
pub fn same_output(args: TokenStream, item: TokenStream) -> TokenStream {
    let derive = [
        TokenTree::from(Ident::new("derive", Span::call_site())),
        Group::new(
            Delimiter::Parenthesis,
            path(&["same_output", "SameOutputDerive"]),
        )
        .into(),
    ];
    let private = [
        TokenTree::from(Ident::new("__private", Span::call_site())),
        Group::new(Delimiter::Parenthesis, args).into(),
    ];
    let carrier = [
        TokenTree::from(Ident::new("pin", Span::call_site())),
        Group::new(Delimiter::Parenthesis, private.into_iter().collect()).into(),
    ];
    // The outer attributes are the leading `#` `[…]` pairs; the inserted ones follow them.
    let mut tokens = item.into_iter().peekable();
    let mut out = Vec::<TokenTree>::new();
    while matches!(tokens.peek(), Some(TokenTree::Punct(p)) if p.as_char() == '#') {
        out.extend(tokens.next());
        out.extend(tokens.next());
    }
    out.extend(attribute(derive.into_iter().collect()));
    out.extend(attribute(carrier.into_iter().collect()));
    out.extend(tokens);
    out.into_iter().collect()
}

/// Our derive's output for each item name, read once per compiler process.
fn expansions() -> &'static HashMap<&'static str, &'static str> {
    static EXPANSIONS: OnceLock<HashMap<&'static str, &'static str>> = OnceLock::new();
    EXPANSIONS.get_or_init(|| {
        let path = std::env::var("LATCHKIT_SAME_OUTPUT")
            .expect("LATCHKIT_SAME_OUTPUT names the file of captured expansions");
        let text: &'static str = std::fs::read_to_string(&path)
            .unwrap_or_else(|e| panic!("cannot read {path}: {e}"))
            .leak();
        let mut fields = text.split('\0');
        let mut map = HashMap::new();
        while let (Some(name), Some(code)) = (fields.next(), fields.next()) {
            map.insert(name, code);
        }
        map
    })
}

#[proc_macro_derive(SameOutputDerive, attributes(pin))]
pub fn same_output_derive(item: TokenStream) -> TokenStream {
    let mut keyword = false;
    for token in item {
        if let TokenTree::Ident(ident) = token {
            let text = ident.to_string();
            if keyword {
                let code = expansions()
                    .get(text.as_str())
                    .unwrap_or_else(|| panic!("no captured expansion for `{text}`"));
                return code.parse().expect("the captured expansion lexes");
            }
            keyword = text == "struct" || text == "enum";
        }
    }
    panic!("no struct or enum name in the derive's input")
}
