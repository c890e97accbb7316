// A hand-written `Unpin` would let a pinned field move; in every mode it overlaps with the one the
// derive generates.
use latchkit::latchkit;

#[latchkit]
struct Automatic<T> {
    #[pin]
    pinned: T,
}

impl<T> Unpin for Automatic<T> {}

#[latchkit(!Unpin)]
struct Never {
    #[pin]
    pinned: u8,
}

impl Unpin for Never {}

#[latchkit(UnsafeUnpin)]
struct Promised<T> {
    #[pin]
    pinned: T,
}

impl<T: Unpin> Unpin for Promised<T> {}

fn main() {}
