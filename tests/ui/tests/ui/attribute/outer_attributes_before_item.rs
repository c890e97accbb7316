// The item's own outer attributes are not part of the error's span, which starts after them.
use latchkit::latchkit;

#[latchkit]
#[doc = "kept out of the span"]
#[allow(dead_code)]
pub union Union {
    a: u8,
}

fn main() {}
