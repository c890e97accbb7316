// `fn drop(self: Pin<&mut Self>)`: safe, returning nothing, with exactly that receiver.
use std::pin::Pin;

use latchkit::{latchkit, pinned_drop};

#[latchkit(PinnedDrop)]
struct Returns {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for Returns {
    fn drop(self: Pin<&mut Self>) -> u8 {
        0
    }
}

#[latchkit(PinnedDrop)]
struct NoParameter {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for NoParameter {
    fn drop() {}
}

#[latchkit(PinnedDrop)]
struct TwoParameters {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for TwoParameters {
    fn drop(self: Pin<&mut Self>, extra: u8) {}
}

#[latchkit(PinnedDrop)]
struct PlainReceiver {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for PlainReceiver {
    fn drop(&mut self) {}
}

#[latchkit(PinnedDrop)]
struct SharedPin {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for SharedPin {
    fn drop(self: Pin<&Self>) {}
}

#[latchkit(PinnedDrop)]
struct NamedType {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for NamedType {
    fn drop(self: Pin<&mut NamedType>) {}
}

#[latchkit(PinnedDrop)]
struct NotSelf {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for NotSelf {
    fn drop(this: Pin<&mut Self>) {}
}

#[latchkit(PinnedDrop)]
struct UnsafeMethod {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for UnsafeMethod {
    unsafe fn drop(self: Pin<&mut Self>) {}
}

fn main() {}
