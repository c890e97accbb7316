//! The procedural macros of latchkit. Depend on the `latchkit` crate, which re-exports them with
//! the runtime items their expansions name.
//!
//! Each macro hands its tokens to the core, written in C++ and linked into this crate, and returns
//! what the core answers; `bridge` is the only place that touches the host's token types.
#![cfg_attr(latchkit_span_join, feature(proc_macro_span))]
#![deny(unsafe_op_in_unsafe_fn)]

extern crate proc_macro;

mod bridge;

use bridge::Entry;
use proc_macro::TokenStream;

// The full documentation of both attributes is on their re-exports in `latchkit`, which renders this
// crate's docs of a re-exported item after its own: these lines exist only for this crate's pages.
#[cfg_attr(
    doc,
    doc = "Generates pin projections for a struct or enum; documented as `latchkit::latchkit`, \
           <https://docs.rs/latchkit/latest/latchkit/attr.latchkit.html>."
)]
#[proc_macro_attribute]
pub fn latchkit(args: TokenStream, input: TokenStream) -> TokenStream {
    bridge::expand(Entry::Latchkit, Some(args), input)
}

#[cfg_attr(
    doc,
    doc = "Writes the destructor of a `#[latchkit(PinnedDrop)]` type; documented as \
           `latchkit::pinned_drop`, <https://docs.rs/latchkit/latest/latchkit/attr.pinned_drop.html>."
)]
#[proc_macro_attribute]
pub fn pinned_drop(args: TokenStream, input: TokenStream) -> TokenStream {
    bridge::expand(Entry::PinnedDrop, Some(args), input)
}

/// Placed on the item by `#[latchkit]`; not meant to be written by hand.
#[doc(hidden)]
#[proc_macro_derive(__LatchkitInternalDerive, attributes(pin))]
pub fn __latchkit_internal_derive(input: TokenStream) -> TokenStream {
    bridge::expand(Entry::Derive, None, input)
}
