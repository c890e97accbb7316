// A pinned field of a type that is not `Unpin` comes out of a projection as `Pin<&mut T>`, which
// gives no way to move the value out or to reach it as `&mut T`; an unpinned field of the same
// type comes out as `&mut T`.
use std::marker::PhantomPinned;
use std::pin::Pin;

use latchkit::latchkit;

struct NotUnpin {
    _pinned: PhantomPinned,
    name: String,
}

#[latchkit]
struct Holder {
    #[pin]
    pinned: NotUnpin,
    plain: NotUnpin,
}

fn move_out(holder: Pin<&mut Holder>) -> NotUnpin {
    let this = holder.project();
    let _: &mut NotUnpin = this.plain;
    *this.pinned
}

fn swap(holder: Pin<&mut Holder>, other: &mut NotUnpin) {
    let this = holder.project();
    std::mem::swap(&mut *this.pinned, other);
}

fn main() {}
