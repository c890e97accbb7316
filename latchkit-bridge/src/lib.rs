//! The host side of latchkit's macros: the compiler's token streams to the core's flat records
//! and back. Depend on `latchkit` instead; this crate's API belongs to `latchkit-macros` and
//! changes with it.
//!
//! It is a crate of its own, without a build script, so that cargo compiles it while the macro
//! crate's build script compiles the C++ core: the macro crate, which has to wait for the core,
//! is then only the macros' declarations and the link.
#![deny(unsafe_op_in_unsafe_fn)]

extern crate proc_macro;

mod bridge;

pub use bridge::{expand, Core, Entry, ExpandFn, FreeFn, RawOutput, RawStream};
