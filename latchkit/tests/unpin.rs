//! When a `#[latchkit]` type is `Unpin`: exactly when every pinned field is (whatever the unpinned
//! fields are), never under `!Unpin`, and exactly when the user's `UnsafeUnpin` implementation
//! holds under `UnsafeUnpin`. Every answer is checked while the crate compiles (a wrong one is a
//! build error) and again by a test that runs and names the type that answered wrongly.

// The types exist for their `Unpin` answers; most of their fields are never read.
#![allow(dead_code)]
// Bounds in the parameter list and the where clause at once are among the cases.
#![allow(clippy::multiple_bound_locations)]

#[macro_use]
mod support;

use std::marker::{PhantomData, PhantomPinned};
use std::pin::Pin;

use latchkit::{latchkit, UnsafeUnpin};

/// Each `Type => answer` is a compile-time assertion and a row of the test `name`.
macro_rules! unpin_table {
    ($name:ident { $($ty:ty => $want:expr),* $(,)? }) => {
        $(const _: () = assert!(
            implements!($ty: Unpin) == $want,
            concat!("wrong `Unpin` answer for ", stringify!($ty))
        );)*
        #[test]
        fn $name() {
            $(assert_eq!(implements!($ty: Unpin), $want, "{}: Unpin", stringify!($ty));)*
        }
    };
}

/// Takes an `Unpin` value out of its pin: compiles only for `Unpin` types.
fn unpinned<T: Unpin>(pinned: Pin<&mut T>) -> &mut T {
    Pin::into_inner(pinned)
}

// ---------------------------------------------------------------------------------------------------
// Default mode: the pinned fields decide.

#[latchkit]
struct Pair<T, U> {
    #[pin]
    pinned: T,
    unpinned: U,
}

#[latchkit]
struct NoPinnedField<T> {
    unpinned: T,
}

#[latchkit]
struct TwoPinned<A, B> {
    #[pin]
    a: A,
    #[pin]
    b: B,
}

#[latchkit]
struct Borrowing<'a, 'b: 'a, T: ?Sized, const N: usize>
where
    T: 'b,
{
    #[pin]
    pinned: &'a mut T,
    plain: [&'b PhantomPinned; N],
}

#[latchkit]
struct WithDefault<T: Clone = PhantomPinned>(#[pin] Option<T>, PhantomData<T>)
where
    T: Send;

/// The hidden struct must keep the unsized pinned type last.
#[latchkit]
struct UnsizedTail<'a, T: ?Sized> {
    prefix: &'a str,
    #[pin]
    tail: T,
}

#[latchkit]
struct Boxed<T> {
    #[pin]
    inner: Box<T>,
}

#[latchkit]
enum Either<L, R> {
    Left(#[pin] L),
    Right {
        #[pin]
        right: R,
        extra: PhantomPinned,
    },
    Neither,
}

#[latchkit]
struct Nested<T> {
    #[pin]
    inner: Pair<T, PhantomPinned>,
}

#[latchkit]
pub struct WithSelf<T> {
    #[pin]
    pinned: Option<Box<Self>>,
    generic: T,
}

// A type written by a macro: the derive holds its copy to the field's type, and the answer still
// follows it; the tail may be unsized.
macro_rules! boxed_or_not {
    (boxed $t:ty) => { Box<$t> };
    ($t:ty) => { $t };
}

#[latchkit]
struct ByMacro<T, U: ?Sized> {
    #[pin]
    direct: boxed_or_not!(T),
    boxed: boxed_or_not!(boxed T),
    #[pin]
    tail: boxed_or_not!(U),
}

#[latchkit(project = ByMacroProj)]
enum ByMacroEnum<T> {
    Named {
        #[pin]
        inner: boxed_or_not!(T),
    },
    Tuple(u8, #[pin] boxed_or_not!(boxed T)),
}

unpin_table!(default_mode_follows_the_pinned_fields {
    ByMacro<u8, [u8]> => true,
    ByMacro<PhantomPinned, u8> => false,
    ByMacro<u8, dyn Send> => false,
    ByMacroEnum<u8> => true,
    ByMacroEnum<PhantomPinned> => false,
    Pair<u8, u8> => true,
    Pair<u8, PhantomPinned> => true,
    Pair<PhantomPinned, u8> => false,
    NoPinnedField<PhantomPinned> => true,
    TwoPinned<u8, u8> => true,
    TwoPinned<u8, PhantomPinned> => false,
    TwoPinned<PhantomPinned, u8> => false,
    // A reference is `Unpin` whatever it points to.
    Borrowing<'static, 'static, PhantomPinned, 3> => true,
    Borrowing<'static, 'static, dyn Send, 0> => true,
    UnsizedTail<'static, [u8]> => true,
    UnsizedTail<'static, dyn Send> => false,
    UnsizedTail<'static, dyn Send + Unpin> => true,
    WithDefault => false,
    WithDefault<u8> => true,
    Boxed<PhantomPinned> => true,
    Either<u8, u8> => true,
    Either<PhantomPinned, u8> => false,
    Either<u8, PhantomPinned> => false,
    Nested<u8> => true,
    Nested<PhantomPinned> => false,
    WithSelf<PhantomPinned> => true,
});

#[test]
fn unpin_types_leave_their_pin() {
    let mut value = Pair {
        pinned: 1_u8,
        unpinned: PhantomPinned,
    };
    unpinned(Pin::new(&mut value)).pinned += 1;
    assert_eq!(value.pinned, 2);

    let mut value = Either::<u8, String>::Right {
        right: String::from("a"),
        extra: PhantomPinned,
    };
    if let Either::Right { right, .. } = unpinned(Pin::new(&mut value)) {
        right.push('b');
    }
    assert!(matches!(&value, Either::Right { right, .. } if right == "ab"));
}

// ---------------------------------------------------------------------------------------------------
// `!Unpin`: never, however `Unpin` the fields are.

#[latchkit(!Unpin)]
struct Never<T> {
    #[pin]
    pinned: T,
    unpinned: u8,
}

#[latchkit(!Unpin)]
struct NeverWithoutPinnedField<'a, T>
where
    T: Copy,
{
    plain: &'a T,
}

#[latchkit(!Unpin)]
enum NeverEnum {
    A(#[pin] u8),
    B(u8),
}

unpin_table!(never_unpin_mode_is_never_unpin {
    Never<u8> => false,
    Never<PhantomPinned> => false,
    NeverWithoutPinnedField<'static, u8> => false,
    NeverEnum => false,
});

// ---------------------------------------------------------------------------------------------------
// `UnsafeUnpin`: the user's promise decides, not the fields.

#[latchkit(UnsafeUnpin)]
struct Promised<T, U> {
    #[pin]
    pinned: T,
    unpinned: U,
}

// SAFETY: `Promised` is `Unpin` only when its pinned field's type is.
unsafe impl<T: Unpin, U> UnsafeUnpin for Promised<T, U> {}

#[latchkit(UnsafeUnpin)]
struct PromisedAlways<T> {
    #[pin]
    pinned: PhantomData<T>,
    anchor: PhantomPinned,
}

// SAFETY: the pinned field is a `PhantomData`, which never relies on its address.
unsafe impl<T> UnsafeUnpin for PromisedAlways<T> {}

#[latchkit(UnsafeUnpin)]
struct NotPromised {
    #[pin]
    pinned: u8,
}

#[latchkit(UnsafeUnpin)]
enum PromisedEnum<'a, T>
where
    T: ?Sized,
{
    A(#[pin] &'a T),
    B(#[pin] u8),
}

// SAFETY: promised only for `Unpin` contents.
unsafe impl<'a, T: ?Sized + Unpin> UnsafeUnpin for PromisedEnum<'a, T> {}

unpin_table!(unsafe_unpin_mode_follows_the_users_promise {
    Promised<u8, PhantomPinned> => true,
    Promised<PhantomPinned, u8> => false,
    // Against the fields: `PhantomPinned` is there, and the promise covers it.
    PromisedAlways<PhantomPinned> => true,
    // Every field is `Unpin`, but nothing was promised.
    NotPromised => false,
    PromisedEnum<'static, u8> => true,
    PromisedEnum<'static, PhantomPinned> => false,
});

#[test]
fn a_promised_type_leaves_its_pin() {
    let mut value = PromisedAlways::<PhantomPinned> {
        pinned: PhantomData,
        anchor: PhantomPinned,
    };
    let PromisedAlways { pinned, anchor } = unpinned(Pin::new(&mut value));
    let _: (&mut PhantomData<PhantomPinned>, &mut PhantomPinned) = (pinned, anchor);
}

#[test]
fn macro_written_pinned_types_project() {
    let mut value = Box::pin(ByMacro::<PhantomPinned, [u8; 2]> {
        direct: PhantomPinned,
        boxed: Box::new(PhantomPinned),
        tail: [3, 4],
    });
    let this = value.as_mut().project();
    let _: Pin<&mut PhantomPinned> = this.direct;
    let _: &mut Box<PhantomPinned> = this.boxed;
    let tail: Pin<&mut [u8; 2]> = this.tail;
    assert_eq!(*tail, [3, 4]);

    let mut value = Box::pin(ByMacroEnum::Tuple(7, Box::new(8_u8)));
    match value.as_mut().project() {
        ByMacroProj::Tuple(tag, inner) => {
            let inner: Pin<&mut Box<u8>> = inner;
            assert_eq!((*tag, **inner), (7, 8));
        }
        ByMacroProj::Named { .. } => unreachable!(),
    }
}
