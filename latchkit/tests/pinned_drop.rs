//! `#[pinned_drop]` destructors: each runs exactly once when its value is dropped, before the
//! fields' own destructors, and sees the fields through the projection, pinned fields still where
//! they were pinned. Enums, generic types with bounds and where clauses, `mut self` and receivers
//! spelled with a path and a lifetime, and bodies that use closures, `match`, loops, `?`, macros,
//! nested functions and `Self` paths.

// Bounds in the parameter list and the where clause at once are among the cases.
#![allow(clippy::multiple_bound_locations)]

use std::cell::{Cell, RefCell};
use std::fmt::{Debug, Display};
use std::marker::PhantomPinned;
use std::pin::Pin;

use latchkit::{latchkit, pinned_drop};

thread_local! {
    /// What happened on this thread, in order (each test runs on its own thread).
    static LOG: RefCell<Vec<String>> = const { RefCell::new(Vec::new()) };
}

fn log(entry: impl Into<String>) {
    LOG.with(|log| log.borrow_mut().push(entry.into()));
}

fn take_log() -> Vec<String> {
    LOG.with(|log| std::mem::take(&mut *log.borrow_mut()))
}

/// A value that must not move once pinned: it remembers where it was settled, tells whether it is
/// still there, and logs its own drop.
struct Anchor {
    name: &'static str,
    home: Cell<usize>,
    _pinned: PhantomPinned,
}

impl Anchor {
    fn new(name: &'static str) -> Self {
        Anchor {
            name,
            home: Cell::new(0),
            _pinned: PhantomPinned,
        }
    }

    fn settle(self: Pin<&mut Self>) {
        self.home.set(&*self as *const Self as usize);
    }

    fn at_home(self: Pin<&mut Self>) -> bool {
        self.home.get() == &*self as *const Self as usize
    }
}

impl Drop for Anchor {
    fn drop(&mut self) {
        log(format!("anchor {} dropped", self.name));
    }
}

#[latchkit(PinnedDrop)]
struct Connection {
    #[pin]
    anchor: Anchor,
    requests: u32,
    name: String,
}

#[pinned_drop]
impl PinnedDrop for Connection {
    fn drop(self: Pin<&mut Self>) {
        let this = self.project();
        let anchor: Pin<&mut Anchor> = this.anchor;
        let requests: &mut u32 = this.requests;
        *requests += 1;
        log(format!(
            "{} closed after {} requests, anchor at home: {}",
            this.name,
            requests,
            anchor.at_home()
        ));
    }
}

fn connection(name: &str) -> Connection {
    Connection {
        anchor: Anchor::new("c"),
        requests: 3,
        name: name.to_owned(),
    }
}

#[test]
fn runs_exactly_once_before_the_fields_and_sees_them_projected() {
    let mut boxed = Box::pin(connection("boxed"));
    boxed.as_mut().project().anchor.settle();
    drop(boxed);
    assert_eq!(
        take_log(),
        [
            "boxed closed after 4 requests, anchor at home: true",
            "anchor c dropped"
        ]
    );

    {
        let mut on_stack = std::pin::pin!(connection("stack"));
        on_stack.as_mut().project().anchor.settle();
    }
    assert_eq!(
        take_log(),
        [
            "stack closed after 4 requests, anchor at home: true",
            "anchor c dropped"
        ]
    );

    // Never pinned: the destructor still runs once per value.
    let many = vec![connection("a"), connection("b")];
    drop(many);
    assert_eq!(
        take_log(),
        [
            "a closed after 4 requests, anchor at home: false",
            "anchor c dropped",
            "b closed after 4 requests, anchor at home: false",
            "anchor c dropped",
        ]
    );
}

#[latchkit(PinnedDrop, project = EventProj)]
enum Event<T: Debug> {
    Empty,
    Tuple(#[pin] Anchor, T),
    Named {
        #[pin]
        anchor: Anchor,
        payload: T,
    },
}

#[pinned_drop]
impl<T: Debug> PinnedDrop for Event<T> {
    fn drop(self: Pin<&mut Self>) {
        // `Self` paths as patterns, before the projection takes `self`.
        let kind = match &*self {
            Self::Empty => "empty",
            Self::Tuple(..) => "tuple",
            Self::Named { .. } => "named",
        };
        match self.project() {
            EventProj::Empty => log(kind),
            EventProj::Tuple(anchor, payload) => {
                log(format!(
                    "{kind} {:?} at home: {}",
                    payload,
                    anchor.at_home()
                ));
            }
            EventProj::Named { anchor, payload } => {
                log(format!(
                    "{kind} {:?} at home: {}",
                    payload,
                    anchor.at_home()
                ));
            }
        }
    }
}

#[test]
fn runs_for_every_variant_of_an_enum() {
    drop(Box::pin(Event::<u8>::Empty));
    assert_eq!(take_log(), ["empty"]);

    let mut tuple = Box::pin(Event::Tuple(Anchor::new("t"), 7u8));
    if let EventProj::Tuple(anchor, _) = tuple.as_mut().project() {
        anchor.settle();
    }
    drop(tuple);
    assert_eq!(take_log(), ["tuple 7 at home: true", "anchor t dropped"]);

    let mut named = Box::pin(Event::Named {
        anchor: Anchor::new("n"),
        payload: "p",
    });
    if let EventProj::Named { anchor, .. } = named.as_mut().project() {
        anchor.settle();
    }
    drop(named);
    assert_eq!(
        take_log(),
        ["named \"p\" at home: true", "anchor n dropped"]
    );
}

#[latchkit(PinnedDrop)]
struct Labeled<'a, T: Display, const N: usize>
where
    T: Clone + PartialEq,
{
    #[pin]
    value: T,
    tags: [&'a str; N],
}

impl<'a, T: Display, const N: usize> Labeled<'a, T, N>
where
    T: Clone + PartialEq,
{
    const KIND: &'static str = "labeled";
}

#[pinned_drop]
impl<'a, T: Display, const N: usize> PinnedDrop for Labeled<'a, T, N>
where
    T: Clone + PartialEq,
{
    fn drop(self: Pin<&mut Self>) {
        let this = self.project();
        let copy: T = (*this.value).clone();
        assert!(copy == *this.value);
        log(format!(
            "{} {} [{}] of {}",
            Self::KIND,
            this.value,
            this.tags.join(","),
            N
        ));
    }
}

#[test]
fn generic_types_with_bounds_and_where_clauses() {
    drop(Box::pin(Labeled {
        value: 5u64,
        tags: ["x", "y"],
    }));
    drop(Labeled {
        value: String::from("s"),
        tags: [],
    });
    assert_eq!(take_log(), ["labeled 5 [x,y] of 2", "labeled s [] of 0"]);
}

#[latchkit(PinnedDrop)]
struct Counter {
    #[pin]
    anchor: Anchor,
    count: u32,
}

#[pinned_drop]
impl PinnedDrop for Counter {
    fn drop(mut self: Pin<&mut Self>) {
        for _ in 0..3 {
            *self.as_mut().project().count += 1;
        }
        let at_home = self.as_mut().project().anchor.at_home();
        log(format!("count {} at home: {}", self.count, at_home));
    }
}

#[test]
fn mut_self_receivers() {
    let mut counter = Box::pin(Counter {
        anchor: Anchor::new("k"),
        count: 1,
    });
    counter.as_mut().project().anchor.settle();
    drop(counter);
    assert_eq!(take_log(), ["count 4 at home: true", "anchor k dropped"]);
}

#[latchkit(PinnedDrop)]
struct Spelled<'s> {
    #[pin]
    anchor: Anchor,
    name: &'s str,
}

#[pinned_drop]
impl<'s> PinnedDrop for Spelled<'s> {
    fn drop<'a>(self: core::pin::Pin<&'a mut Self>) {
        let this: core::pin::Pin<&'a mut Spelled<'s>> = self;
        let name: &'s str = this.name;
        log(format!("spelled {name}"));
    }
}

#[latchkit(PinnedDrop)]
struct Elided {
    value: u8,
}

#[pinned_drop]
impl PinnedDrop for Elided {
    fn drop(self: ::std::pin::Pin<&'_ mut Self>) {
        log(format!("elided {}", self.value));
    }
}

/// Raw names are the names, and a parenthesised type is the type: rustc reads this block as the
/// plain `impl PinnedDrop for Raw { fn drop(self: Pin<&mut Self>) … }`.
#[latchkit(PinnedDrop)]
struct Raw {
    value: u8,
}

#[pinned_drop]
impl r#PinnedDrop for Raw {
    #[allow(unused_parens)]
    fn r#drop(self: (Pin<&mut (Self)>)) {
        log(format!("raw {}", self.value));
    }
}

#[test]
fn receivers_spelled_with_a_path_and_a_lifetime() {
    drop(Box::pin(Spelled {
        anchor: Anchor::new("s"),
        name: "one",
    }));
    drop(Elided { value: 2 });
    drop(Raw { value: 3 });
    assert_eq!(
        take_log(),
        ["spelled one", "anchor s dropped", "elided 2", "raw 3"]
    );
}

#[latchkit(PinnedDrop)]
struct Busy<T: Display> {
    #[pin]
    anchor: Anchor,
    items: Vec<T>,
}

impl<T: Display> Busy<T> {
    const PREFIX: &'static str = "busy";

    fn describe(&self) -> String {
        format!("{} items", self.items.len())
    }

    fn first(&self) -> Option<&T> {
        self.items.first()
    }
}

#[pinned_drop]
impl<T: Display> PinnedDrop for Busy<T> {
    fn drop(self: Pin<&mut Self>) {
        // A nested function has its own `Self` and `self`: none here, and none replaced.
        fn double(x: usize) -> usize {
            x * 2
        }
        struct Local(u8);
        impl Local {
            fn get(&self) -> u8 {
                self.0
            }
            fn make() -> Self {
                Self(1)
            }
        }
        macro_rules! twice {
            ($e:expr) => {
                double($e)
            };
        }

        let summary = Self::describe(&self);
        let first = <Self>::first(&self).map(|item| item.to_string());
        let Self { items, .. } = &*self;
        let count = items.len();
        // `?` inside a closure: the destructor itself returns nothing.
        let parse = |text: &str| -> Result<usize, std::num::ParseIntError> {
            let n: usize = text.parse()?;
            Ok(twice!(n))
        };
        let mut total = 0;
        for text in ["1", "2", "x"] {
            match parse(text) {
                Ok(n) => total += n,
                Err(_) => total += 100,
            }
        }
        let mut rounds = 0;
        while rounds < 2 {
            rounds += 1;
        }
        let mut spins = 0;
        loop {
            spins += 1;
            if spins == 3 {
                break;
            }
        }
        let nothing: Option<&Self> = None;
        let this = self.project();
        let shown: Vec<String> = this.items.iter().map(|item| format!("<{item}>")).collect();
        log(format!(
            "{} {} first={:?} count={} total={} rounds={} spins={} none={} local={} shown={}",
            Self::PREFIX,
            summary,
            first,
            count,
            total,
            rounds,
            spins,
            nothing.is_none(),
            Local::make().get() + Local(1).get(),
            shown.join("")
        ));
    }
}

#[test]
fn a_body_that_uses_the_whole_language() {
    drop(Box::pin(Busy {
        anchor: Anchor::new("b"),
        items: vec![1, 2],
    }));
    assert_eq!(
        take_log(),
        [
            "busy 2 items first=Some(\"1\") count=2 total=106 rounds=2 spins=3 none=true local=2 shown=<1><2>",
            "anchor b dropped",
        ]
    );
}

// Destructors written by `macro_rules!`: the self type from a `$ty:ty`, the body from a
// `$body:block` (whose `Self` is the caller's; a `self` of the caller could not reach the
// macro's receiver, in plain Rust as here), the whole method from an `$item`.
macro_rules! with_body {
    ($name:ident, $ty:ty, $body:block) => {
        #[latchkit(PinnedDrop)]
        struct $name {
            #[pin]
            anchor: Anchor,
            value: u8,
        }

        #[pinned_drop]
        impl PinnedDrop for $ty {
            fn drop(self: Pin<&mut Self>) $body
        }
    };
}

impl FromBody {
    const NAME: &'static str = "from body";
}

with_body!(FromBody, FromBody, {
    let none: Option<Self> = None;
    log(format!("{} {}", Self::NAME, none.is_none()));
});

macro_rules! with_method {
    ($name:ident, $method:item) => {
        #[latchkit(PinnedDrop)]
        struct $name {
            #[pin]
            anchor: Anchor,
            value: u8,
        }

        #[pinned_drop]
        impl PinnedDrop for $name {
            $method
        }
    };
}

with_method!(
    FromItem,
    fn drop(self: Pin<&mut Self>) {
        let this = self.project();
        log(format!(
            "from item {} at home: {}",
            this.value,
            this.anchor.at_home()
        ));
    }
);

#[test]
fn destructors_written_by_macro_rules() {
    drop(FromBody {
        anchor: Anchor::new("b"),
        value: 1,
    });
    let mut item = Box::pin(FromItem {
        anchor: Anchor::new("i"),
        value: 2,
    });
    item.as_mut().project().anchor.settle();
    drop(item);
    assert_eq!(
        take_log(),
        [
            "from body true",
            "anchor b dropped",
            "from item 2 at home: true",
            "anchor i dropped"
        ]
    );
}
