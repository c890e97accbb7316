// `#[pinned_drop]` takes no arguments and is written once. Each block reports its own error only:
// the empty implementation that stands in for it keeps the type's generated `Drop` resolving.
use std::pin::Pin;

use latchkit::{latchkit, pinned_drop};

#[latchkit(PinnedDrop)]
struct WithArgument {
    field: u8,
}

#[pinned_drop(some = argument)]
impl PinnedDrop for WithArgument {
    fn drop(self: Pin<&mut Self>) {}
}

#[latchkit(PinnedDrop)]
struct Twice {
    field: u8,
}

#[pinned_drop]
#[pinned_drop]
impl PinnedDrop for Twice {
    fn drop(self: Pin<&mut Self>) {}
}

fn main() {}
