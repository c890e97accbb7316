// With `PinnedDrop` the derive writes the type's `Drop` itself, so a hand-written one conflicts.
use std::pin::Pin;

use latchkit::{latchkit, pinned_drop};

#[latchkit(PinnedDrop)]
struct Twice {
    #[pin]
    pinned: u8,
}

#[pinned_drop]
impl PinnedDrop for Twice {
    fn drop(self: Pin<&mut Self>) {}
}

impl Drop for Twice {
    fn drop(&mut self) {}
}

fn main() {}
