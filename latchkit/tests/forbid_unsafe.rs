//! A crate that forbids `unsafe` code can still use `#[latchkit]`: the `unsafe` blocks of the
//! generated projections are the macro's, not the crate's, and the lint must not see them as the
//! crate's own. This file is such a crate; that it compiles is most of the test.
#![forbid(unsafe_code)]

use std::marker::PhantomPinned;
use std::pin::{pin, Pin};

use latchkit::latchkit;

#[latchkit(project_replace)]
struct Struct<T> {
    #[pin]
    pinned: T,
    plain: u8,
}

#[latchkit(!Unpin)]
struct Tuple(#[pin] PhantomPinned, u8);

#[latchkit(project = EnumProj, project_ref = EnumProjRef, project_replace = EnumOwned)]
enum Enum<T> {
    Pinned(#[pin] T),
    Plain { value: u8 },
}

macro_rules! from_macro {
    ($name:ident, $ty:ty) => {
        #[latchkit]
        pub struct $name {
            #[pin]
            pinned: $ty,
        }
    };
}

from_macro!(FromMacro, PhantomPinned);

#[test]
fn projections_in_a_crate_without_unsafe() {
    let mut value = pin!(Struct {
        pinned: PhantomPinned,
        plain: 1
    });
    let this = value.as_mut().project();
    let _: Pin<&mut PhantomPinned> = this.pinned;
    *this.plain += 1;
    assert_eq!(*value.as_ref().project_ref().plain, 2);
    let owned = value.as_mut().project_replace(Struct {
        pinned: PhantomPinned,
        plain: 0,
    });
    assert_eq!(owned.plain, 2);

    let mut tuple = pin!(Tuple(PhantomPinned, 3));
    *tuple.as_mut().project().1 += 1;
    assert_eq!(tuple.1, 4);

    let mut value = pin!(Enum::<PhantomPinned>::Plain { value: 5 });
    if let EnumProj::Plain { value } = value.as_mut().project() {
        *value += 1;
    }
    assert!(matches!(
        value.as_ref().project_ref(),
        EnumProjRef::Plain { value: &6 }
    ));
    assert!(matches!(
        value.as_mut().project_replace(Enum::Pinned(PhantomPinned)),
        EnumOwned::Plain { value: 6 }
    ));
    assert!(matches!(
        value.as_ref().project_ref(),
        EnumProjRef::Pinned(_)
    ));

    let mut from_macro = pin!(FromMacro {
        pinned: PhantomPinned
    });
    let _: Pin<&mut PhantomPinned> = from_macro.as_mut().project().pinned;
}
