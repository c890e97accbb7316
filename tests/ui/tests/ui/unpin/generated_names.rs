// Inside the scope the derive emits, a name it declares means the generated item: a user's type
// of that name in a pinned field would decide `Unpin` as the generated type does. Such items are
// refused at the user's token.
use std::marker::PhantomPinned;

use latchkit::latchkit;

// A self-referential type: moving it after pinning would leave `ptr` dangling.
pub struct __FooProjectionOwned {
    data: Box<u64>,
    ptr: *const Box<u64>,
    _pin: PhantomPinned,
}

#[latchkit(project = FooProj, project_ref = FooProjRef, project_replace)]
pub struct Foo {
    #[pin]
    inner: __FooProjectionOwned,
    tag: u8,
}

mod _latchkit {
    pub mod __private {
        pub struct AlwaysUnpin<'a, T>(pub &'a T, pub std::marker::PhantomPinned);
    }
}

#[latchkit]
pub enum Bar {
    A(#[pin] _latchkit::__private::AlwaysUnpin<'static, u8>),
}

#[latchkit]
pub struct Baz<_latchkit> {
    #[pin]
    inner: _latchkit,
}

fn main() {}
