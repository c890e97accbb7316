//! An attribute that hands the compiler back the very stream it was given: the best any
//! procedural macro can do, and so what `#[latchkit]` must match.
extern crate proc_macro;

use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn identity(_args: TokenStream, item: TokenStream) -> TokenStream {
    item
}
