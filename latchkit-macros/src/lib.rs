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

/// Makes the fields marked `#[pin]` reachable as pinned references, and every other field as a
/// plain reference, through generated projection types and methods.
#[proc_macro_attribute]
pub fn latchkit(args: TokenStream, input: TokenStream) -> TokenStream {
    bridge::expand(Entry::Latchkit, Some(args), input)
}

/// Turns an `impl PinnedDrop for T` block into the destructor of a `#[latchkit(PinnedDrop)]` type.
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
