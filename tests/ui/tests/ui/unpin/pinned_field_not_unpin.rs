// A type is `Unpin` only when its pinned fields are: here the pinned field is not, so moving the
// value out of its pin does not compile. The unpinned field does not count.
use std::marker::PhantomPinned;
use std::pin::Pin;

use latchkit::latchkit;

#[latchkit]
struct Pair<T, U> {
    #[pin]
    pinned: T,
    unpinned: U,
}

fn take<T: Unpin>(pinned: Pin<&mut T>) -> &mut T {
    Pin::into_inner(pinned)
}

fn main() {
    let mut fine = Pair { pinned: 1_u8, unpinned: PhantomPinned };
    take(Pin::new(&mut fine));

    let mut pinned = Pair { pinned: PhantomPinned, unpinned: 1_u8 };
    take(Pin::new(&mut pinned));
}
