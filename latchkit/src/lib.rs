#![doc = include_str!("../doc/crate.md")]
#![doc = include_str!("../doc/errors.md")]
#![no_std]
#![warn(missing_docs)]
#![deny(unsafe_op_in_unsafe_fn)]

// The macros' pages are written here, where their examples run as this crate's doctests; the macro
// crate documents them only for its own pages (under `cfg(doc)`), so that they do not show twice.
#[doc = include_str!("../doc/latchkit.md")]
pub use latchkit_macros::latchkit;

#[doc = include_str!("../doc/pinned_drop.md")]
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

// The README's examples are compiled and run with the crate's doctests, so that they stay true; it is
// not part of the rendered documentation. `README.md` here is a link to the repository's, which the
// package holds as a file.
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
mod readme {}

/// Items named by the generated code. Not public API: their names, shapes and behaviour may change
/// in any release.
#[doc(hidden)]
pub mod __private;
