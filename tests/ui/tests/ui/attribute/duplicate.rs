// A second `#[latchkit]` is reported over itself, however the first was written.
use latchkit::latchkit;

#[latchkit]
#[latchkit]
struct Twice {
    #[pin]
    field: u8,
}

#[latchkit(project = Proj)]
#[derive(Clone)]
#[latchkit(project = Again)]
struct Apart {
    field: u8,
}

fn main() {}
