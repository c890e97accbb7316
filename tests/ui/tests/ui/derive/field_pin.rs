// `#[pin]` on a field is written bare and once.
use latchkit::latchkit;

#[latchkit]
struct Twice {
    #[pin]
    #[pin]
    field: u8,
}

#[latchkit]
struct WithArguments {
    #[pin(always)]
    field: u8,
}

#[latchkit]
struct WithValue(#[pin = 1] u8);

#[latchkit]
enum InVariant {
    A(u8),
    B {
        #[pin]
        ok: u8,
        #[pin[x]]
        bad: u8,
    },
}

fn main() {}
