//! Inserts `#[derive(::floor::FloorDerive)] #[pin(__private(args))]` in front of the item, whose
//! tokens it never looks at; the derive answers with nothing.

use proc_macro::{Delimiter, Group, Ident, Punct, Spacing, Span, TokenStream, TokenTree};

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
pub fn floor(args: TokenStream, item: TokenStream) -> TokenStream {
    let derive = [
        TokenTree::from(Ident::new("derive", Span::call_site())),
        Group::new(Delimiter::Parenthesis, path(&["floor", "FloorDerive"])).into(),
    ];
    let private = [
        TokenTree::from(Ident::new("__private", Span::call_site())),
        Group::new(Delimiter::Parenthesis, args).into(),
    ];
    let carrier = [
        TokenTree::from(Ident::new("pin", Span::call_site())),
        Group::new(Delimiter::Parenthesis, private.into_iter().collect()).into(),
    ];
    let mut out: TokenStream = attribute(derive.into_iter().collect())
        .into_iter()
        .collect();
    out.extend(attribute(carrier.into_iter().collect()));
    out.extend(item);
    out
}

#[proc_macro_derive(FloorDerive, attributes(pin))]
pub fn floor_derive(_item: TokenStream) -> TokenStream {
    TokenStream::new()
}
