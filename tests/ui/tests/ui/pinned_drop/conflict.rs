// A type declared without `PinnedDrop` has the trait implemented already, empty: a
// `#[pinned_drop]` destructor for it conflicts instead of silently never running.
use std::pin::Pin;

use latchkit::{latchkit, pinned_drop};

#[latchkit]
struct NotDeclared {
    #[pin]
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for NotDeclared {
    fn drop(self: Pin<&mut Self>) {}
}

fn main() {}
