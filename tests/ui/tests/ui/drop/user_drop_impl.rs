// `Drop::drop` gets `&mut Self` and could move a pinned field out: a type under `#[latchkit]` may
// not implement it. The guard trait's name says why the implementations conflict.
use latchkit::latchkit;

#[latchkit]
struct Guarded<T> {
    #[pin]
    pinned: T,
}

impl<T> Drop for Guarded<T> {
    fn drop(&mut self) {}
}

fn main() {}
