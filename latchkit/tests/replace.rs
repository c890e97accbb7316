//! `project_replace`: the unpinned fields come back by value, every pinned field is dropped where it
//! lies, exactly once and in field order, and the replacement ends up in place, also when a pinned
//! field's destructor panics. Every drop is logged, so that a value dropped twice, never, or after
//! being moved shows in the log.

use std::cell::{Cell, RefCell};
use std::marker::{PhantomData, PhantomPinned};
use std::panic::{catch_unwind, AssertUnwindSafe};
use std::pin::Pin;

use latchkit::latchkit;

thread_local! {
    /// What was dropped on this thread, in order (each test runs on its own thread).
    static LOG: RefCell<Vec<String>> = const { RefCell::new(Vec::new()) };
}

fn take_log() -> Vec<String> {
    LOG.with(|log| std::mem::take(&mut *log.borrow_mut()))
}

/// Logs its name when dropped, and `"<name> moved"` as well when it is dropped away from the place
/// where it was settled; panics in its destructor when asked to.
struct Tracked {
    name: &'static str,
    panic_on_drop: bool,
    home: Cell<usize>,
    _pinned: PhantomPinned,
}

impl Tracked {
    fn new(name: &'static str) -> Self {
        Tracked {
            name,
            panic_on_drop: false,
            home: Cell::new(0),
            _pinned: PhantomPinned,
        }
    }

    fn panicking(name: &'static str) -> Self {
        let mut tracked = Tracked::new(name);
        tracked.panic_on_drop = true;
        tracked
    }

    /// Remembers where the pinned value lives, to check on drop that it is dropped there.
    fn settle(self: Pin<&Self>) {
        self.home.set(self.get_ref() as *const Self as usize);
    }
}

impl Drop for Tracked {
    fn drop(&mut self) {
        let here = self as *const Self as usize;
        LOG.with(|log| {
            let mut log = log.borrow_mut();
            log.push(self.name.to_owned());
            if self.home.get() != 0 && self.home.get() != here {
                log.push(format!("{} moved", self.name));
            }
        });
        if self.panic_on_drop {
            panic!("{} panics in drop", self.name);
        }
    }
}

/// Pinned fields around an unpinned one, so that the order of the in-place drops shows.
#[latchkit(project_replace)]
struct Slots {
    #[pin]
    first: Tracked,
    plain: Tracked,
    #[pin]
    second: Tracked,
    count: u32,
}

impl Slots {
    fn new(first: Tracked, second: Tracked, count: u32) -> Pin<Box<Self>> {
        let slots = Box::pin(Slots {
            first,
            plain: Tracked::new("plain"),
            second,
            count,
        });
        let this = slots.as_ref().project_ref();
        this.first.settle();
        this.second.settle();
        slots
    }

    fn names(self: Pin<&Self>) -> [&'static str; 3] {
        let this = self.project_ref();
        [this.first.name, this.plain.name, this.second.name]
    }
}

fn replacement_slots() -> Slots {
    Slots {
        first: Tracked::new("first2"),
        plain: Tracked::new("plain2"),
        second: Tracked::new("second2"),
        count: 100,
    }
}

#[test]
fn struct_replace_returns_unpinned_fields_and_drops_pinned_ones_in_place() {
    take_log();
    let mut slots = Slots::new(Tracked::new("first"), Tracked::new("second"), 7);
    let owned = slots.as_mut().project_replace(replacement_slots());
    assert_eq!(
        take_log(),
        ["first", "second"],
        "pinned fields dropped in place, in field order"
    );
    let _: PhantomData<Tracked> = owned.first;
    let _: PhantomData<Tracked> = owned.second;
    let count: u32 = owned.count;
    assert_eq!((owned.plain.name, count), ("plain", 7));
    assert_eq!(slots.as_ref().names(), ["first2", "plain2", "second2"]);
    assert_eq!(slots.count, 100);
    drop(owned);
    assert_eq!(take_log(), ["plain"]);
    drop(slots);
    assert_eq!(take_log(), ["first2", "plain2", "second2"]);
}

#[test]
fn struct_replace_survives_a_panicking_pinned_destructor() {
    for panicking in ["first", "second"] {
        take_log();
        let make = |name: &'static str| {
            if name == panicking {
                Tracked::panicking(name)
            } else {
                Tracked::new(name)
            }
        };
        let mut slots = Slots::new(make("first"), make("second"), 7);
        let result = catch_unwind(AssertUnwindSafe(|| {
            slots.as_mut().project_replace(replacement_slots());
        }));
        assert!(
            result.is_err(),
            "{panicking}: the panic did not come through"
        );
        // The other pinned field is still dropped in place, the unpinned field that was already read
        // out is dropped with the unwound result, and the replacement is in place, whole.
        assert_eq!(
            take_log(),
            ["first", "second", "plain"],
            "{panicking} panicked"
        );
        assert_eq!(slots.as_ref().names(), ["first2", "plain2", "second2"]);
        assert_eq!(slots.count, 100);
        drop(slots);
        assert_eq!(take_log(), ["first2", "plain2", "second2"]);
    }
}

/// A tuple struct whose owned projection is named, and so can be matched as a tuple struct.
#[latchkit(project_replace = PairOwned)]
struct Pair(#[pin] Tracked, Tracked);

#[test]
fn tuple_struct_replace_with_a_named_owned_projection() {
    take_log();
    let mut pair = Box::pin(Pair(Tracked::new("pinned"), Tracked::new("plain")));
    pair.as_ref().project_ref().0.settle();
    let PairOwned(marker, plain) = pair
        .as_mut()
        .project_replace(Pair(Tracked::new("pinned2"), Tracked::new("plain2")));
    let _: PhantomData<Tracked> = marker;
    assert_eq!(take_log(), ["pinned"]);
    assert_eq!(plain.name, "plain");
    assert_eq!((pair.0.name, pair.1.name), ("pinned2", "plain2"));
    drop(plain);
    drop(pair);
    assert_eq!(take_log(), ["plain", "pinned2", "plain2"]);
}

/// Without pinned fields every field is moved out and nothing is dropped by the replacement.
#[latchkit(project_replace)]
struct NothingPinned {
    a: Tracked,
    b: String,
}

#[test]
fn replace_without_pinned_fields_moves_everything_out() {
    take_log();
    let mut value = Box::pin(NothingPinned {
        a: Tracked::new("a"),
        b: String::from("b"),
    });
    let owned = value.as_mut().project_replace(NothingPinned {
        a: Tracked::new("a2"),
        b: String::new(),
    });
    assert!(take_log().is_empty());
    let (a, b): (Tracked, String) = (owned.a, owned.b);
    assert_eq!((a.name, b.as_str()), ("a", "b"));
    drop(a);
    drop(value);
    assert_eq!(take_log(), ["a", "a2"]);
}

#[latchkit(project = SlotProj, project_replace = SlotOwned)]
enum Slot {
    Full {
        #[pin]
        pinned: Tracked,
        plain: Tracked,
    },
    Pair(Tracked, #[pin] Tracked),
    Empty,
}

impl Slot {
    fn full(pinned: Tracked, plain: &'static str) -> Self {
        Slot::Full {
            pinned,
            plain: Tracked::new(plain),
        }
    }

    /// Settles the pinned field of the current variant.
    fn settle(self: Pin<&mut Self>) {
        match self.project() {
            SlotProj::Full { pinned, .. } | SlotProj::Pair(_, pinned) => pinned.as_ref().settle(),
            SlotProj::Empty => {}
        }
    }

    fn names(&self) -> Vec<&'static str> {
        match self {
            Slot::Full { pinned, plain } => vec![pinned.name, plain.name],
            Slot::Pair(plain, pinned) => vec![plain.name, pinned.name],
            Slot::Empty => vec![],
        }
    }
}

#[test]
fn enum_replace_goes_through_every_variant() {
    take_log();
    let mut slot = Box::pin(Slot::full(Tracked::new("full pinned"), "full plain"));
    slot.as_mut().settle();

    let owned = slot.as_mut().project_replace(Slot::Pair(
        Tracked::new("pair plain"),
        Tracked::new("pair pinned"),
    ));
    assert_eq!(take_log(), ["full pinned"]);
    let SlotOwned::Full { pinned, plain } = owned else {
        panic!("not the variant that was there")
    };
    let _: PhantomData<Tracked> = pinned;
    assert_eq!(plain.name, "full plain");
    drop(plain);
    assert_eq!(take_log(), ["full plain"]);
    assert_eq!(slot.names(), ["pair plain", "pair pinned"]);
    slot.as_mut().settle();

    let owned = slot.as_mut().project_replace(Slot::Empty);
    assert_eq!(take_log(), ["pair pinned"]);
    let SlotOwned::Pair(plain, pinned) = owned else {
        panic!("not the variant that was there")
    };
    let _: PhantomData<Tracked> = pinned;
    assert_eq!(plain.name, "pair plain");
    drop(plain);
    assert_eq!(take_log(), ["pair plain"]);

    let owned = slot
        .as_mut()
        .project_replace(Slot::full(Tracked::new("again"), "again plain"));
    assert!(matches!(owned, SlotOwned::Empty));
    assert!(take_log().is_empty());
    drop(slot);
    assert_eq!(take_log(), ["again", "again plain"]);
}

#[test]
fn enum_replace_survives_a_panicking_pinned_destructor() {
    take_log();
    let mut slot = Box::pin(Slot::full(Tracked::panicking("full pinned"), "full plain"));
    slot.as_mut().settle();
    let result = catch_unwind(AssertUnwindSafe(|| {
        slot.as_mut().project_replace(Slot::Empty);
    }));
    assert!(result.is_err());
    assert_eq!(take_log(), ["full pinned", "full plain"]);
    assert!(matches!(*slot, Slot::Empty));
    drop(slot);
    assert!(take_log().is_empty());
}

/// Generic pinned fields: the owned projection holds `PhantomData<T>` for them.
#[latchkit(project_replace)]
struct Generic<T, U> {
    #[pin]
    pinned: T,
    plain: U,
}

#[test]
fn generic_replace() {
    take_log();
    let mut value = Box::pin(Generic {
        pinned: Tracked::new("t"),
        plain: vec![1_u8],
    });
    value.as_ref().project_ref().pinned.settle();
    let owned = value.as_mut().project_replace(Generic {
        pinned: Tracked::new("t2"),
        plain: vec![],
    });
    let _: PhantomData<Tracked> = owned.pinned;
    let plain: Vec<u8> = owned.plain;
    assert_eq!((take_log(), plain), (vec!["t".to_owned()], vec![1]));
    drop(value);
    assert_eq!(take_log(), ["t2"]);
}
