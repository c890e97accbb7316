// The destructor runs once, from the generated `Drop`: safe code cannot call it a second time.
use std::pin::Pin;

use latchkit::__private::PinnedDrop;
use latchkit::{latchkit, pinned_drop};

#[latchkit(PinnedDrop)]
struct Guarded {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for Guarded {
    fn drop(self: Pin<&mut Self>) {}
}

fn main() {
    let mut value = Guarded { field: 1 };
    PinnedDrop::drop(Pin::new(&mut value));
    Pin::new(&mut value).drop();
}
