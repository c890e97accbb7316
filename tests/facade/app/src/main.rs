//! latchkit through `facade` alone: this crate has no dependency named `latchkit`.

use std::cell::Cell;
use std::pin::Pin;

use facade::latchkit::{latchkit, pinned_drop};

#[cfg_attr(
    not(feature = "without-crate-path"),
    latchkit(crate = ::facade::latchkit, project = CounterProj)
)]
#[cfg_attr(feature = "without-crate-path", latchkit(project = CounterProj))]
struct Counter<T> {
    #[pin]
    inner: T,
    count: u32,
}

thread_local! {
    static DROPPED: Cell<u32> = const { Cell::new(0) };
}

#[latchkit(crate = ::facade::latchkit, PinnedDrop)]
struct Noisy {
    #[pin]
    value: u32,
}

#[pinned_drop(crate = ::facade::latchkit)]
impl PinnedDrop for Noisy {
    fn drop(self: Pin<&mut Self>) {
        let value: Pin<&mut u32> = self.project().value;
        DROPPED.with(|dropped| dropped.set(*value));
    }
}

fn bump<T>(this: CounterProj<'_, T>) -> u32 {
    *this.count += 1;
    *this.count
}

fn main() {
    let mut counter = Box::pin(Counter {
        inner: (),
        count: 0,
    });
    bump(counter.as_mut().project());
    let count = bump(counter.as_mut().project());
    drop(Box::pin(Noisy { value: 7 }));
    println!("count {count}, dropped {}", DROPPED.with(Cell::get));
}
