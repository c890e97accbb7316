//! The runtime items that generated code relies on: the two guards of `project_replace`, and the
//! marker types behind the generated `Unpin` implementations, used in the shapes the generator emits.

#[macro_use]
mod support;

use std::cell::RefCell;
use std::marker::{PhantomData, PhantomPinned};
use std::mem::ManuallyDrop;
use std::panic::{catch_unwind, AssertUnwindSafe};

use latchkit::__private::{AlwaysUnpin, UnsafeDropInPlaceGuard, UnsafeOverwriteGuard, Wrapper};
use latchkit::UnsafeUnpin;

// ---------------------------------------------------------------------------------------------------
// Guards

thread_local! {
    /// Names of the `Noisy` values dropped on this thread, in order.
    static DROPPED: RefCell<Vec<&'static str>> = const { RefCell::new(Vec::new()) };
}

fn take_dropped() -> Vec<&'static str> {
    DROPPED.with(|d| std::mem::take(&mut *d.borrow_mut()))
}

/// Records its name when dropped; panics in its destructor when asked to.
struct Noisy {
    name: &'static str,
    panic_on_drop: bool,
}

impl Noisy {
    fn new(name: &'static str) -> Self {
        Noisy {
            name,
            panic_on_drop: false,
        }
    }
    fn panicking(name: &'static str) -> Self {
        Noisy {
            name,
            panic_on_drop: true,
        }
    }
}

impl Drop for Noisy {
    fn drop(&mut self) {
        DROPPED.with(|d| d.borrow_mut().push(self.name));
        if self.panic_on_drop {
            panic!("{} panics in drop", self.name);
        }
    }
}

#[test]
fn drop_in_place_guard_drops_the_value_once() {
    take_dropped();
    let mut slot = ManuallyDrop::new(Noisy::new("a"));
    {
        // The generated code passes a `&mut` binding; it must coerce.
        let _guard = unsafe { UnsafeDropInPlaceGuard::new(&mut *slot) };
        assert!(
            take_dropped().is_empty(),
            "dropped before the guard went away"
        );
    }
    assert_eq!(take_dropped(), ["a"]);
}

#[test]
fn drop_in_place_guard_drops_while_unwinding() {
    take_dropped();
    let mut slot = ManuallyDrop::new(Noisy::new("a"));
    let ptr: *mut Noisy = &mut *slot;
    let result = catch_unwind(AssertUnwindSafe(|| {
        let _guard = unsafe { UnsafeDropInPlaceGuard::new(ptr) };
        panic!("unwind through the guard");
    }));
    assert!(result.is_err());
    assert_eq!(take_dropped(), ["a"]);
}

#[test]
fn drop_in_place_guard_takes_unsized_values() {
    take_dropped();
    let mut slots = ManuallyDrop::new([Noisy::new("a"), Noisy::new("b"), Noisy::new("c")]);
    let slice: &mut [Noisy] = &mut *slots;
    drop(unsafe { UnsafeDropInPlaceGuard::new(slice) });
    assert_eq!(take_dropped(), ["a", "b", "c"]);
}

#[test]
fn overwrite_guard_writes_without_dropping_the_old_value() {
    take_dropped();
    // The old value is moved out first, as `project_replace` does; the guard must not drop it again.
    let mut place = Noisy::new("old");
    let target: *mut Noisy = &mut place;
    let moved_out = unsafe {
        let guard = UnsafeOverwriteGuard::new(target, Noisy::new("new"));
        let old = std::ptr::read(target);
        drop(guard);
        old
    };
    assert!(take_dropped().is_empty(), "the guard dropped something");
    assert_eq!(place.name, "new");
    assert_eq!(moved_out.name, "old");
    drop(moved_out);
    drop(place);
    assert_eq!(take_dropped(), ["old", "new"]);
}

#[test]
fn overwrite_guard_writes_while_unwinding() {
    take_dropped();
    let mut place = Noisy::panicking("old");
    let target: *mut Noisy = &mut place;
    let result = catch_unwind(AssertUnwindSafe(|| unsafe {
        let _guard = UnsafeOverwriteGuard::new(target, Noisy::new("new"));
        // The old value's destructor panics while it is dropped in place.
        std::ptr::drop_in_place(target);
    }));
    assert!(result.is_err());
    assert_eq!(
        take_dropped(),
        ["old"],
        "the replacement was dropped, or the old value twice"
    );
    assert_eq!(place.name, "new");
    drop(place);
    assert_eq!(take_dropped(), ["new"]);
}

/// A pinned and two unpinned fields, replaced the way the generated `project_replace` does it.
struct Pair {
    pinned_a: Noisy,
    pinned_b: Noisy,
    unpinned: Noisy,
}

/// The owned view: unpinned fields by value, pinned ones only as types.
struct PairOwned {
    unpinned: Noisy,
}

/// The statement sequence of `project_replace` for `Pair`, with both pinned fields `#[pin]`.
unsafe fn replace_pair(self_ptr: *mut Pair, replacement: Pair) -> PairOwned {
    unsafe {
        let _guard = UnsafeOverwriteGuard::new(self_ptr, replacement);
        let Pair {
            pinned_a,
            pinned_b,
            unpinned,
        } = &mut *self_ptr;
        let result = PairOwned {
            unpinned: std::ptr::read(unpinned),
        };
        {
            // Last pinned field first, so that they are dropped in field order.
            let _guard_b = UnsafeDropInPlaceGuard::new(pinned_b);
            let _guard_a = UnsafeDropInPlaceGuard::new(pinned_a);
        }
        result
    }
}

/// What the replacement tests write over the value: fields that do not panic when dropped.
fn replacement_pair() -> Pair {
    Pair {
        pinned_a: Noisy::new("a2"),
        pinned_b: Noisy::new("b2"),
        unpinned: Noisy::new("u2"),
    }
}

#[test]
fn replacement_sequence_drops_pinned_fields_in_place_and_moves_the_rest() {
    take_dropped();
    let mut value = Pair {
        pinned_a: Noisy::new("a"),
        pinned_b: Noisy::new("b"),
        unpinned: Noisy::new("u"),
    };
    let replacement = replacement_pair();
    let owned = unsafe { replace_pair(&mut value, replacement) };
    assert_eq!(take_dropped(), ["a", "b"]);
    assert_eq!(owned.unpinned.name, "u");
    assert_eq!(
        [
            value.pinned_a.name,
            value.pinned_b.name,
            value.unpinned.name
        ],
        ["a2", "b2", "u2"]
    );
    drop(owned);
    assert_eq!(take_dropped(), ["u"]);
}

#[test]
fn replacement_sequence_survives_a_panicking_pinned_destructor() {
    take_dropped();
    let mut value = Pair {
        pinned_a: Noisy::panicking("a"),
        pinned_b: Noisy::new("b"),
        unpinned: Noisy::new("u"),
    };
    let replacement = replacement_pair();
    let result = catch_unwind(AssertUnwindSafe(|| unsafe {
        replace_pair(&mut value, replacement)
    }));
    assert!(result.is_err());
    // `b` is still dropped after `a` panicked, the moved-out `u` is dropped with the unwound result,
    // and the replacement is in place, whole.
    assert_eq!(take_dropped(), ["a", "b", "u"]);
    assert_eq!(
        [
            value.pinned_a.name,
            value.pinned_b.name,
            value.unpinned.name
        ],
        ["a2", "b2", "u2"]
    );
}

// ---------------------------------------------------------------------------------------------------
// Marker types, asked about at compile time for concrete types.

/// `Unpin`, and promised to be `UnsafeUnpin`.
struct Promised;
unsafe impl UnsafeUnpin for Promised {}

/// `!Unpin`, and still promised to be `UnsafeUnpin`: the two traits are independent.
struct PinnedButPromised(#[allow(dead_code)] PhantomPinned);
unsafe impl UnsafeUnpin for PinnedButPromised {}

/// `Unpin` with no promise.
struct Plain;

#[test]
fn the_probe_tells_both_answers() {
    assert!(implements!(u8: Unpin));
    assert!(!implements!(PhantomPinned: Unpin));
    assert!(implements!(Promised: UnsafeUnpin));
    assert!(!implements!(Plain: UnsafeUnpin));
}

#[test]
fn always_unpin_is_unpin_for_any_parameter() {
    assert!(implements!(AlwaysUnpin<'static, u8>: Unpin));
    assert!(implements!(AlwaysUnpin<'static, PhantomPinned>: Unpin));
    assert!(implements!(AlwaysUnpin<'static, (PhantomData<PhantomPinned>, PhantomPinned)>: Unpin));
    assert!(implements!(AlwaysUnpin<'static, dyn std::any::Any>: Unpin));
}

#[test]
fn wrapper_forwards_unpin_and_unsafe_unpin_separately() {
    let table = [
        ("u8", implements!(Wrapper<'static, u8>: Unpin), true),
        (
            "PhantomPinned",
            implements!(Wrapper<'static, PhantomPinned>: Unpin),
            false,
        ),
        (
            "Promised",
            implements!(Wrapper<'static, Promised>: Unpin),
            true,
        ),
        (
            "PinnedButPromised",
            implements!(Wrapper<'static, PinnedButPromised>: Unpin),
            false,
        ),
        ("str", implements!(Wrapper<'static, str>: Unpin), true),
    ];
    for (ty, got, want) in table {
        assert_eq!(got, want, "Wrapper<{ty}>: Unpin");
    }
    let table = [
        ("u8", implements!(Wrapper<'static, u8>: UnsafeUnpin), false),
        (
            "Plain",
            implements!(Wrapper<'static, Plain>: UnsafeUnpin),
            false,
        ),
        (
            "PhantomPinned",
            implements!(Wrapper<'static, PhantomPinned>: UnsafeUnpin),
            false,
        ),
        (
            "Promised",
            implements!(Wrapper<'static, Promised>: UnsafeUnpin),
            true,
        ),
        (
            "PinnedButPromised",
            implements!(Wrapper<'static, PinnedButPromised>: UnsafeUnpin),
            true,
        ),
    ];
    for (ty, got, want) in table {
        assert_eq!(got, want, "Wrapper<{ty}>: UnsafeUnpin");
    }
}

// The three shapes of `Unpin` implementation that the generator emits, written out by hand.

/// Default mode: `Unpin` exactly when the pinned field `T` is, whatever the unpinned `U` is.
#[allow(dead_code)]
struct Automatic<T, U> {
    pinned: T,
    unpinned: U,
}
#[allow(dead_code)]
struct __Automatic<'pin, T, U> {
    __latchkit_use_generics: AlwaysUnpin<'pin, (PhantomData<T>, PhantomData<U>)>,
    __field0: T,
}
impl<'pin, T, U> Unpin for Automatic<T, U> where __Automatic<'pin, T, U>: Unpin {}

/// `UnsafeUnpin` mode: `Unpin` exactly when the user's promise holds (here: when `T: Unpin`).
#[allow(dead_code)]
struct ViaPromise<T>(PhantomPinned, T);
impl<'pin, T> Unpin for ViaPromise<T> where Wrapper<'pin, Self>: UnsafeUnpin {}
unsafe impl<T: Unpin> UnsafeUnpin for ViaPromise<T> {}

/// `!Unpin` mode: never `Unpin`, although every field is.
struct Never;
impl<'pin> Unpin for Never where Wrapper<'pin, PhantomPinned>: Unpin {}

#[test]
fn generated_unpin_shapes_hold_exactly_when_intended() {
    let table = [
        (
            "Automatic<u8, u8>",
            implements!(Automatic<u8, u8>: Unpin),
            true,
        ),
        (
            "Automatic<u8, PhantomPinned>",
            implements!(Automatic<u8, PhantomPinned>: Unpin),
            true,
        ),
        (
            "Automatic<PhantomPinned, u8>",
            implements!(Automatic<PhantomPinned, u8>: Unpin),
            false,
        ),
        ("ViaPromise<u8>", implements!(ViaPromise<u8>: Unpin), true),
        (
            "ViaPromise<PhantomPinned>",
            implements!(ViaPromise<PhantomPinned>: Unpin),
            false,
        ),
        ("Never", implements!(Never: Unpin), false),
    ];
    for (ty, got, want) in table {
        assert_eq!(got, want, "{ty}: Unpin");
    }
}
