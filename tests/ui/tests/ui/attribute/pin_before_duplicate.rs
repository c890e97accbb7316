// With a misplaced `#[pin]` and a second `#[latchkit]`, only the `#[pin]` error is reported, in
// whichever order they are written.
use latchkit::latchkit;

#[latchkit]
#[latchkit]
#[pin]
struct LatchkitFirst {
    field: u8,
}

#[latchkit]
#[pin]
#[latchkit]
struct PinFirst {
    field: u8,
}

fn main() {}
