// `crate = path` is read by the attribute itself, which reaches the derive through it: a value that
// is not a path, or a second one, is reported at its tokens; in `#[pinned_drop]` too.
use latchkit::{latchkit, pinned_drop};

#[latchkit(crate = "latchkit")]
struct Literal {
    #[pin]
    field: u8,
}

#[latchkit(crate = ::latchkit, PinnedDrop, crate = ::latchkit)]
struct Twice {
    #[pin]
    field: u8,
}

#[pinned_drop(crate = ::latchkit, project)]
impl PinnedDrop for Twice {
    fn drop(self: core::pin::Pin<&mut Self>) {}
}

fn main() {}
