// Under `UnsafeUnpin` the type is `Unpin` only through the user's promise: without one it is not,
// and the compiler says so at the `UnsafeUnpin` argument.
use latchkit::latchkit;

#[latchkit(UnsafeUnpin)]
struct Unpromised {
    #[pin]
    pinned: u8,
}

fn assert_unpin<T: Unpin>() {}

fn main() {
    assert_unpin::<Unpromised>();
}
