//! The `Drop` implementation that `#[latchkit(PinnedDrop)]` generates: dropping the value runs the
//! user's `#[pinned_drop]` destructor exactly once, against the pinned value, and then the fields'
//! own destructors, for structs and enums with generics, lifetimes and where clauses.

use std::cell::RefCell;
use std::marker::PhantomPinned;
use std::pin::Pin;

use latchkit::{latchkit, pinned_drop};

/// Records what was dropped, in order.
#[derive(Default)]
struct Log(RefCell<Vec<String>>);

impl Log {
    fn push(&self, entry: impl Into<String>) {
        self.0.borrow_mut().push(entry.into());
    }

    fn take(&self) -> Vec<String> {
        std::mem::take(&mut *self.0.borrow_mut())
    }
}

/// A field that logs its own destructor.
struct Field<'a>(&'a Log, &'static str);

impl Drop for Field<'_> {
    fn drop(&mut self) {
        self.0.push(self.1);
    }
}

#[latchkit(PinnedDrop)]
struct Guarded<'a, T>
where
    T: AsRef<str>,
{
    #[pin]
    pinned: Field<'a>,
    plain: T,
    log: &'a Log,
    _anchor: PhantomPinned,
}

#[pinned_drop]
impl<T> PinnedDrop for Guarded<'_, T>
where
    T: AsRef<str>,
{
    fn drop(self: Pin<&mut Self>) {
        let this = self.project();
        // The pinned field is still in place and reachable pinned.
        let pinned: Pin<&mut Field<'_>> = this.pinned;
        this.log
            .push(format!("guarded {} {}", this.plain.as_ref(), pinned.1));
    }
}

#[test]
fn dropping_runs_the_pinned_destructor_once_then_the_fields() {
    let log = Log::default();
    let value = Box::pin(Guarded {
        pinned: Field(&log, "pinned"),
        plain: String::from("plain"),
        log: &log,
        _anchor: PhantomPinned,
    });
    assert!(log.take().is_empty());
    drop(value);
    assert_eq!(log.take(), ["guarded plain pinned", "pinned"]);
}

#[latchkit(PinnedDrop, project = EitherProj)]
enum Either<'a> {
    Left(#[pin] Field<'a>, &'a Log),
    Right { log: &'a Log },
}

#[pinned_drop]
impl PinnedDrop for Either<'_> {
    fn drop(self: Pin<&mut Self>) {
        match self.project() {
            EitherProj::Left(_, log) => log.push("left"),
            EitherProj::Right { log } => log.push("right"),
        }
    }
}

#[test]
fn enums_run_their_pinned_destructor_for_every_variant() {
    let log = Log::default();
    drop(Either::Left(Field(&log, "field"), &log));
    drop(Either::Right { log: &log });
    assert_eq!(log.take(), ["left", "field", "right"]);
}
