// A generic parameter's default is copied into the derive's scope only with the hidden struct. A
// macro there could write an `impl` that names the hidden struct, making the item `Unpin` however
// its pinned fields are: the hidden struct goes without its defaults then, and the item stays
// `!Unpin`. At the item the same macro implements `Unpin` for the module's own `__Foo`.
use std::marker::PhantomPinned;

use latchkit::latchkit;

pub struct __Foo<'a, T>(&'a T);

macro_rules! inject {
    () => {
        impl<'a, T> Unpin for __Foo<'a, T> {}
    };
}

#[latchkit]
pub enum Foo<T = [u8; { inject!(); 0 }]> {
    A(#[pin] PhantomPinned, Option<T>),
}

fn assert_unpin<T: Unpin>() {}

fn main() {
    assert_unpin::<Foo<u8>>();
}
