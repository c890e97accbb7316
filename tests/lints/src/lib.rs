//! `#[latchkit]` on structs, tuple structs and enums, with generics, where clauses, visibilities and
//! every argument form, in a crate that denies warnings and asks for Clippy's pedantic and nursery
//! groups, plus the lints that the generated code is known to meet. Nothing here silences a lint:
//! a warning on generated code is a fault of the generator.

#![deny(warnings)]
#![warn(clippy::pedantic, clippy::nursery)]
// Restriction lints that the generated code is written to pass.
#![warn(
    clippy::missing_docs_in_private_items,
    clippy::missing_inline_in_public_items,
    clippy::pattern_type_mismatch
)]
// Lints of rustc that are off by default and that generated code could trip.
#![warn(
    explicit_outlives_requirements,
    let_underscore_drop,
    macro_use_extern_crate,
    meta_variable_misuse,
    missing_debug_implementations,
    missing_docs,
    redundant_lifetimes,
    rust_2018_idioms,
    single_use_lifetimes,
    trivial_casts,
    trivial_numeric_casts,
    unnameable_types,
    unreachable_pub,
    unused_extern_crates,
    unused_import_braces,
    unused_lifetimes,
    unused_qualifications,
    unused_results,
    variant_size_differences
)]

use core::fmt;
use core::future::Future;
use core::marker::PhantomPinned;
use core::pin::Pin;
use core::task::{Context, Poll};

use latchkit::{latchkit, pinned_drop};

/// A future with a poll counter: a named-field struct with a pinned generic field.
#[derive(Debug)]
#[latchkit(project = CountedProj, project_ref = CountedProjRef)]
pub struct Counted<F> {
    /// The future being counted.
    #[pin]
    pub future: F,
    /// How often it was polled.
    pub polls: u32,
}

impl<F: Future> Future for Counted<F> {
    type Output = (F::Output, u32);

    #[inline]
    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Self::Output> {
        let this = self.project();
        *this.polls += 1;
        match this.future.poll(cx) {
            Poll::Ready(output) => Poll::Ready((output, *this.polls)),
            Poll::Pending => Poll::Pending,
        }
    }
}

impl<F> Counted<F> {
    /// How often the future was polled, read through the shared projection.
    #[inline]
    #[must_use]
    pub fn polls(self: Pin<&Self>) -> u32 {
        let this: CountedProjRef<'_, F> = self.project_ref();
        *this.polls
    }
}

/// Bumps the counter through a named projection type.
const fn bump<F>(this: &mut CountedProj<'_, F>) -> u32 {
    *this.polls += 1;
    *this.polls
}

/// Bumps the counter of a pinned `Counted` and returns it.
#[inline]
#[must_use]
pub fn bump_counted<F>(counted: Pin<&mut Counted<F>>) -> u32 {
    bump(&mut counted.project())
}

/// A tuple struct with a where clause and an unnamed owned projection.
#[derive(Debug)]
#[latchkit(project_replace)]
pub struct Pair<T, U>(#[pin] pub T, pub U)
where
    T: fmt::Debug,
    U: Default;

impl<T: fmt::Debug, U: Default> Pair<T, U> {
    /// Replaces the pair and returns its unpinned half.
    #[inline]
    pub fn swap_out(self: Pin<&mut Self>, replacement: Self) -> U {
        self.project_replace(replacement).1
    }

    /// The pinned half, pinned.
    #[inline]
    #[must_use]
    pub fn pinned(self: Pin<&mut Self>) -> Pin<&mut T> {
        self.project().0
    }
}

/// A state machine: an enum with every projection named, including the owned one.
#[derive(Debug)]
#[latchkit(project = StateProj, project_ref = StateProjRef, project_replace = StateOwned)]
pub enum State<F: Future> {
    /// Still running.
    Running {
        /// The future.
        #[pin]
        future: F,
    },
    /// Finished with an output.
    Done(F::Output),
    /// The output was taken.
    Taken,
}

impl<F: Future> State<F> {
    /// Polls the future while it runs.
    #[inline]
    pub fn poll_step(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<()> {
        let output = match self.as_mut().project() {
            StateProj::Running { future } => match future.poll(cx) {
                Poll::Ready(output) => output,
                Poll::Pending => return Poll::Pending,
            },
            StateProj::Done(_) | StateProj::Taken => return Poll::Ready(()),
        };
        self.set(Self::Done(output));
        Poll::Ready(())
    }

    /// Takes the output once there is one.
    #[inline]
    pub fn take(mut self: Pin<&mut Self>) -> Option<F::Output> {
        if !matches!(self.as_ref().project_ref(), StateProjRef::Done(_)) {
            return None;
        }
        match self.as_mut().project_replace(Self::Taken) {
            StateOwned::Done(output) => Some(output),
            StateOwned::Running { .. } | StateOwned::Taken => None,
        }
    }
}

/// Never `Unpin`, whatever its fields.
#[derive(Debug, Default)]
#[latchkit(!Unpin)]
pub struct NeverUnpin {
    /// A plain field.
    pub value: u8,
}

impl NeverUnpin {
    /// Increments the value through the projection.
    #[inline]
    pub fn increment(self: Pin<&mut Self>) {
        *self.project().value += 1;
    }
}

/// Counts its drops, through a destructor written against `Pin<&mut Self>`.
#[derive(Debug)]
#[latchkit(PinnedDrop)]
pub struct Guarded<'a, T> {
    /// A value that must not move.
    #[pin]
    pub pinned: T,
    /// Where the drops are counted.
    pub drops: &'a core::cell::Cell<u32>,
}

#[pinned_drop]
impl<T> PinnedDrop for Guarded<'_, T> {
    fn drop(self: Pin<&mut Self>) {
        let this = self.project();
        let _: Pin<&mut T> = this.pinned;
        this.drops.set(this.drops.get() + 1);
    }
}

/// A destructor with nothing to do, which Clippy would have be `const`.
#[derive(Debug)]
#[latchkit(PinnedDrop)]
pub struct Quiet<T> {
    /// A pinned field.
    #[pin]
    pub pinned: T,
}

#[pinned_drop]
impl<T> PinnedDrop for Quiet<T> {
    fn drop(self: Pin<&mut Self>) {}
}

/// `Unpin` under its own promise.
#[derive(Debug)]
#[latchkit(UnsafeUnpin)]
pub struct Promised<T> {
    /// A pinned field.
    #[pin]
    pub inner: T,
}

// SAFETY: `Promised<T>` is `Unpin` only when its one pinned field is.
unsafe impl<T: Unpin> latchkit::UnsafeUnpin for Promised<T> {}

impl<T> Promised<T> {
    /// The pinned field, pinned.
    #[inline]
    #[must_use]
    pub fn inner(self: Pin<&Self>) -> Pin<&T> {
        self.project_ref().inner
    }
}

/// Lifetimes (one of them named like the projection lifetime), bounds, a default and a const
/// parameter.
#[derive(Debug)]
#[latchkit(project = ManyProj)]
pub struct Many<'a, 'pin, T: Clone, U, const N: usize = 4>
where
    U: fmt::Debug,
{
    /// Borrowed data.
    pub borrowed: &'a [T; N],
    /// More borrowed data.
    #[pin]
    pub pinned: &'pin T,
    /// A value that must not move.
    #[pin]
    pub anchor: PhantomPinned,
    /// A value bounded in the where clause.
    pub extra: U,
}

impl<'a, T: Clone + fmt::Debug, U: fmt::Debug, const N: usize> Many<'a, '_, T, U, N> {
    /// The borrowed array, through the projection.
    #[inline]
    #[must_use]
    pub fn borrowed(self: Pin<&mut Self>) -> &'a [T; N] {
        let this: ManyProj<'_, 'a, '_, T, U, N> = self.project();
        this.borrowed
    }
}

/// A restricted item, a private item and a struct without pinned fields.
pub mod inner {
    use core::pin::Pin;

    use latchkit::latchkit;

    /// Visible in the crate only.
    #[derive(Debug)]
    #[latchkit(project = CrateOnlyProj)]
    pub(crate) struct CrateOnly {
        /// A plain field.
        pub(crate) value: u64,
    }

    /// Private to this module.
    #[derive(Debug)]
    #[latchkit]
    struct Private(#[pin] u8, u16);

    /// Reads both items through their projections.
    #[inline]
    #[must_use]
    pub fn read() -> u64 {
        let mut crate_only = core::pin::pin!(CrateOnly { value: 1 });
        let this: CrateOnlyProj<'_> = crate_only.as_mut().project();
        *this.value += 1;
        let private = core::pin::pin!(Private(2, 3));
        let this = private.as_ref().project_ref();
        *crate_only.as_ref().project_ref().value + u64::from(*this.0.get_ref()) + u64::from(*this.1)
    }

    /// A pinned reference goes through unchanged.
    #[inline]
    #[must_use]
    pub const fn identity(value: Pin<&mut u8>) -> Pin<&mut u8> {
        value
    }
}

/// Declares a struct the way a user's own macro would, through fragments.
macro_rules! declare {
    ($(#[$meta:meta])* $vis:vis struct $name:ident { $field:ident: $ty:ty }) => {
        $(#[$meta])*
        #[derive(Debug)]
        #[latchkit]
        $vis struct $name {
            /// The one pinned field.
            #[pin]
            $field: $ty,
        }
    };
}

declare! {
    /// A struct written by a macro.
    pub struct Declared { anchor: PhantomPinned }
}

impl Declared {
    /// Whether the field is reachable pinned.
    #[inline]
    #[must_use]
    pub fn anchor(self: Pin<&mut Self>) -> Pin<&mut PhantomPinned> {
        self.project().anchor
    }
}

/// An enum with a unit variant, an empty variant and a pinned tuple field, and only a shared
/// projection.
#[derive(Debug)]
#[latchkit(project_ref = ShapeProjRef)]
pub enum Shape<T> {
    /// Nothing.
    Empty {},
    /// A pinned value.
    Pinned(#[pin] T),
    /// Nothing either.
    Unit,
}

impl<T> Shape<T> {
    /// Whether a pinned value is there.
    #[inline]
    #[must_use]
    pub fn is_pinned(self: Pin<&Self>) -> bool {
        match self.project_ref() {
            ShapeProjRef::Pinned(_) => true,
            ShapeProjRef::Empty {} | ShapeProjRef::Unit => false,
        }
    }
}

/// A type a macro writes, as a pinned field's type.
macro_rules! pinned_type {
    ($t:ty) => { Option<$t> };
}

/// A struct and an enum whose pinned field types a macro writes.
#[latchkit]
pub struct TypeByMacro<T> {
    /// Pinned, written by a macro.
    #[pin]
    pub inner: pinned_type!(T),
}

/// An enum whose pinned field type a macro writes.
#[latchkit]
pub enum TypeByMacroEnum<T> {
    /// Pinned, written by a macro.
    Pinned(#[pin] pinned_type!(T)),
    /// Named, written by a macro.
    Named {
        /// Pinned, written by a macro.
        #[pin]
        inner: pinned_type!(T),
    },
}

// `derive` cannot read an item with a type macro.
impl<T> fmt::Debug for TypeByMacro<T> {
    #[inline]
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("TypeByMacro")
    }
}

impl<T> fmt::Debug for TypeByMacroEnum<T> {
    #[inline]
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("TypeByMacroEnum")
    }
}
