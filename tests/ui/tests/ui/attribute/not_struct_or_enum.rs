// The error covers the whole item: from `pub` when there is one, from the item keyword otherwise,
// to the last token.
use latchkit::latchkit;

#[latchkit]
pub union Union {
    a: u8,
}

#[latchkit]
fn function() {}

#[latchkit]
pub(crate) type Alias = u8;

fn main() {}
