// `#[pin]` belongs on fields; on the item it is an error in every attribute form.
use latchkit::latchkit;

#[latchkit]
#[pin]
struct Word {
    #[pin]
    field: u8,
}

#[latchkit]
#[derive(Clone)]
#[pin(x)]
struct List(u8);

#[latchkit]
#[pin = 1]
pub enum NameValue {
    A(#[pin] u8),
}

fn main() {}
