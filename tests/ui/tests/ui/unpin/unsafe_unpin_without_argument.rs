// Without the `UnsafeUnpin` argument a promise would have no effect; the derive's own empty
// implementation makes it conflict instead, in the default mode and under `!Unpin`.
use latchkit::{latchkit, UnsafeUnpin};

#[latchkit]
struct Automatic<T> {
    #[pin]
    pinned: T,
}

unsafe impl<T> UnsafeUnpin for Automatic<T> {}

#[latchkit(!Unpin)]
struct Never {
    #[pin]
    pinned: u8,
}

unsafe impl UnsafeUnpin for Never {}

fn main() {}
