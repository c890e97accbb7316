// A macro in a pinned field's type expands again inside the derive's scope, where the names the
// scope declares are in reach: here it names the runtime's `Wrapper` (always `Unpin`) there and
// the user's module (a type that is not `Unpin`) at the item. The copy is held to the field's
// type, so the item does not compile.
use latchkit::latchkit;

mod _latchkit {
    pub mod __private {
        pub type Wrapper<'a, T> = (&'a T, std::marker::PhantomPinned);
    }
}

macro_rules! shadowed {
    () => {
        _latchkit::__private::Wrapper<'static, u8>
    };
}

#[latchkit]
pub enum Bar {
    A(#[pin] shadowed!()),
}

fn main() {}
