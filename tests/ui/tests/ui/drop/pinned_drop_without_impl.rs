// `PinnedDrop` asks for a `#[pinned_drop]` implementation; without one the error is at the
// argument.
use latchkit::latchkit;

#[latchkit(PinnedDrop)]
struct Forgotten<T> {
    #[pin]
    pinned: T,
}

fn main() {}
