//! Safe pin projections for structs and enums.
//!
//! Write `#[latchkit]` on a struct or enum and mark the fields that are pinned structurally with
//! `#[pin]`. The attribute generates the projection methods: through `project()` a
//! `Pin<&mut Self>` gives `Pin<&mut Field>` for every `#[pin]` field and `&mut Field` for every
//! other one, with no `unsafe` in user code. The type is `Unpin` only when all of its pinned fields
//! are, and a destructor that could move a pinned field is ruled out: write one with
//! `#[pinned_drop]` against `Pin<&mut Self>` instead.
//!
//! ```
//! use latchkit::latchkit;
//!
//! #[latchkit]
//! struct Timed<F> {
//!     #[pin]
//!     future: F,
//!     polls: u32,
//! }
//! ```
//!
//! This crate is the only one users depend on: it re-exports the macros of `latchkit-macros` and
//! holds the few items the generated code relies on at run time.

#![no_std]
#![warn(missing_docs)]
#![deny(unsafe_op_in_unsafe_fn)]

/// Generates pin projections for a struct or enum; see the crate documentation.
pub use latchkit_macros::latchkit;

/// Turns `impl PinnedDrop for T { fn drop(self: Pin<&mut Self>) { … } }` into the destructor of a
/// `#[latchkit(PinnedDrop)]` type.
pub use latchkit_macros::pinned_drop;

/// A promise that a type may be `Unpin` even though it has pinned fields.
///
/// With `#[latchkit(UnsafeUnpin)]` the generated code makes the type `Unpin` exactly when it
/// implements this trait, instead of deriving `Unpin` from its `#[pin]` fields. The trait has no
/// items; implementing it is the whole promise.
///
/// # Safety
///
/// Implementing this trait lets safe code move the value out of a `Pin`, and with it every field
/// marked `#[pin]`. The implementer guarantees that this is sound: for every instance to which the
/// implementation applies, no pinned field relies on staying at its address (typically the
/// implementation is bounded so that it holds only when the pinned fields' types are `Unpin`
/// themselves, as in `unsafe impl<T: Unpin> UnsafeUnpin for Foo<T> {}`).
///
/// Without `#[latchkit(UnsafeUnpin)]` the generated code implements this trait itself, so that a
/// hand-written implementation conflicts instead of silently having no effect.
pub unsafe trait UnsafeUnpin {}

// The README's usage example is compiled and run with the crate's doctests, so that it stays true; it
// is not part of the rendered documentation.
#[cfg(doctest)]
#[doc = include_str!("../../README.md")]
mod readme {}

/// Items named by the generated code. Not public API: their names, shapes and behaviour may change
/// in any release.
#[doc(hidden)]
pub mod __private;
