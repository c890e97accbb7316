//! The least a syn-based attribute+derive pair does: the attribute parses the item and re-emits it
//! behind the derive and an argument carrier, as `#[latchkit]` does; the derive parses the
//! item again and generates nothing. Their cost above `bench/floor` is the price of parsing.

use proc_macro::TokenStream;
use quote::quote;

#[proc_macro_attribute]
pub fn parse_only(args: TokenStream, item: TokenStream) -> TokenStream {
    let args = proc_macro2::TokenStream::from(args);
    let item = syn::parse_macro_input!(item as syn::Item);
    if !matches!(item, syn::Item::Struct(_) | syn::Item::Enum(_)) {
        return syn::Error::new_spanned(&item, "expected a struct or enum")
            .to_compile_error()
            .into();
    }
    quote!(#[derive(::parse_only::ParseOnlyDerive)] #[pin(__private(#args))] #item).into()
}

#[proc_macro_derive(ParseOnlyDerive, attributes(pin))]
pub fn parse_only_derive(item: TokenStream) -> TokenStream {
    let _item = syn::parse_macro_input!(item as syn::DeriveInput);
    TokenStream::new()
}
