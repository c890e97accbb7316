// The impl header: an implementation of `PinnedDrop` named by that one identifier, not unsafe,
// not empty, for a path type.
use std::pin::Pin;

use latchkit::{latchkit, pinned_drop};

#[latchkit(PinnedDrop)]
struct Inherent {
    field: u8,
}

#[pinned_drop]
impl Inherent {
    fn drop(self: Pin<&mut Self>) {}
}

#[latchkit(PinnedDrop)]
struct OtherTrait {
    field: u8,
}

#[pinned_drop]
impl Drop for OtherTrait {
    fn drop(&mut self) {}
}

#[latchkit(PinnedDrop)]
struct QualifiedTrait {
    field: u8,
}

#[pinned_drop]
impl latchkit::__private::PinnedDrop for QualifiedTrait {
    fn drop(self: Pin<&mut Self>) {}
}

#[latchkit(PinnedDrop)]
struct Unsafe {
    field: u8,
}

#[pinned_drop]
unsafe impl PinnedDrop for Unsafe {
    fn drop(self: Pin<&mut Self>) {}
}

#[latchkit(PinnedDrop)]
struct Empty {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for Empty {}

struct Plain;

// Not a path type: no stand-in implementation can be written for it.
#[pinned_drop]
impl PinnedDrop for &Plain {
    fn drop(self: Pin<&mut Self>) {}
}

fn main() {}
