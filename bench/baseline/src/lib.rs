//! Parses the item with syn and prints it back with quote: the fixed cost that every syn-based
//! attribute macro pays before doing any work of its own.

use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn baseline(_args: TokenStream, item: TokenStream) -> TokenStream {
    let item = syn::parse_macro_input!(item as syn::Item);
    quote::quote!(#item).into()
}
