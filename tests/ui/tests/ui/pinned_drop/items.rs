// The block holds exactly one item, the method `drop`.
use std::pin::Pin;

use latchkit::{latchkit, pinned_drop};

#[latchkit(PinnedDrop)]
struct Constant {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for Constant {
    const N: u8 = 0;
}

#[latchkit(PinnedDrop)]
struct Alias {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for Alias {
    type X = u8;
}

#[latchkit(PinnedDrop)]
struct MacroItem {
    field: u8,
}

macro_rules! nothing {
    () => {};
}

#[pinned_drop]
impl PinnedDrop for MacroItem {
    nothing!();
}

#[latchkit(PinnedDrop)]
struct NoBody {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for NoBody {
    fn drop(self: Pin<&mut Self>);
}

#[latchkit(PinnedDrop)]
struct TwoDrops {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for TwoDrops {
    fn drop(self: Pin<&mut Self>) {}
    fn drop(self: Pin<&mut Self>) {}
}

#[latchkit(PinnedDrop)]
struct OtherMethod {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for OtherMethod {
    fn drop(self: Pin<&mut Self>) {}
    fn close(self: Pin<&mut Self>) {}
}

fn main() {
    nothing!();
}
