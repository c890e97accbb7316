//! The procedural macros of latchkit. Depend on the `latchkit` crate, which re-exports them with
//! the runtime items their expansions name.
//!
//! Each macro hands its tokens to the core, written in C++ and linked into this crate, and returns
//! what the core answers; `latchkit-bridge` is the only place that touches the host's token types.
//! This crate is only what has to wait for the core's build: the macros, the core's entry points
//! and what the build script found out.
#![cfg_attr(latchkit_span_join, feature(proc_macro_span))]
#![deny(unsafe_op_in_unsafe_fn)]

extern crate proc_macro;

use latchkit_bridge::{Core, Entry, RawOutput, RawStream};
use proc_macro::{Span, TokenStream};

// The link names carry the tag build.rs gave the core (see `core/src/bridge/records.h`). Declared
// here, in the crate whose build links the core, so that the linker meets a use of them before the
// core's archive whatever order it reads its inputs in.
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

// SAFETY: the core this crate links is built by its build script from the sources of this
// version, released together with `latchkit-bridge` of the same version (`=` in Cargo.toml).
static CORE: Core = unsafe {
    Core::new(
        latchkit_expand,
        latchkit_output_free,
        join,
        cfg!(latchkit_fresh_groups),
    )
};

#[cfg(latchkit_span_join)]
fn join(first: Span, last: Span) -> Span {
    first.join(last).unwrap_or(first)
}

#[cfg(not(latchkit_span_join))]
fn join(first: Span, _last: Span) -> Span {
    first
}

// The full documentation of both attributes is on their re-exports in `latchkit`, which renders this
// crate's docs of a re-exported item after its own: these lines exist only for this crate's pages.
#[cfg_attr(
    doc,
    doc = "Generates pin projections for a struct or enum; documented as `latchkit::latchkit`, \
           <https://docs.rs/latchkit/latest/latchkit/attr.latchkit.html>."
)]
#[proc_macro_attribute]
pub fn latchkit(args: TokenStream, input: TokenStream) -> TokenStream {
    latchkit_bridge::expand(&CORE, Entry::Latchkit, Some(args), input)
}

#[cfg_attr(
    doc,
    doc = "Writes the destructor of a `#[latchkit(PinnedDrop)]` type; documented as \
           `latchkit::pinned_drop`, <https://docs.rs/latchkit/latest/latchkit/attr.pinned_drop.html>."
)]
#[proc_macro_attribute]
pub fn pinned_drop(args: TokenStream, input: TokenStream) -> TokenStream {
    latchkit_bridge::expand(&CORE, Entry::PinnedDrop, Some(args), input)
}

/// Placed on the item by `#[latchkit]`; not meant to be written by hand.
#[doc(hidden)]
#[proc_macro_derive(__LatchkitInternalDerive, attributes(pin))]
pub fn __latchkit_internal_derive(input: TokenStream) -> TokenStream {
    latchkit_bridge::expand(&CORE, Entry::Derive, None, input)
}
