//! latchkit as the dependency `pins`: the generated code reaches it through `crate = ::pins`.

use std::cell::Cell;
use std::pin::Pin;

thread_local! {
    static DROPPED: Cell<u32> = const { Cell::new(0) };
}

#[pins::latchkit(crate = ::pins, PinnedDrop, project_ref = SlotRef)]
enum Slot {
    Full(#[pin] u32),
    Empty,
}

#[pins::pinned_drop(crate = ::pins)]
impl PinnedDrop for Slot {
    fn drop(self: Pin<&mut Self>) {
        if let SlotRef::Full(value) = self.as_ref().project_ref() {
            DROPPED.with(|dropped| dropped.set(*value));
        }
    }
}

fn main() {
    let slot = Box::pin(Slot::Full(3));
    let full = matches!(slot.as_ref().project_ref(), SlotRef::Full(_));
    drop(slot);
    drop(Slot::Empty);
    println!("full {full}, dropped {}", DROPPED.with(Cell::get));
}
