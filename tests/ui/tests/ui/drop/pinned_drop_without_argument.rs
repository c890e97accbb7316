// A `#[pinned_drop]` implementation needs `PinnedDrop` on `#[latchkit]`: without it the derive's
// own empty implementation conflicts, so the destructor cannot silently go unused.
use std::pin::Pin;

use latchkit::{latchkit, pinned_drop};

#[latchkit]
struct Unused<T> {
    #[pin]
    pinned: T,
}

#[pinned_drop]
impl<T> PinnedDrop for Unused<T> {
    fn drop(self: Pin<&mut Self>) {}
}

fn main() {}
