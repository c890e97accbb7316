//! A tour of latchkit: two futures joined by a hand-written combinator and driven by a tiny
//! executor, printing what happens at each step. Run it with `cargo run --example tour`.
//!
//! `Join` (a struct) and `MaybeDone` (an enum) hold futures that must not move once polled: an
//! `async` block may keep references into itself across an `.await`. Their `#[pin]` fields say so.
//! The projections themselves are still written by hand below, in two marked places, each a few
//! lines of `unsafe` that the generated `project()` takes over.

use std::future::Future;
use std::pin::{pin, Pin};
use std::task::{ready, Context, Poll, RawWaker, RawWakerVTable, Waker};

use latchkit::latchkit;

/// A future that is ready on its `n + 1`-th poll. It holds no pinned state, so it is `Unpin` and
/// can be used through `Pin<&mut Self>` as if it were `&mut Self`.
struct Ticks {
    name: &'static str,
    left: u32,
}

impl Future for Ticks {
    type Output = ();

    fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<()> {
        if self.left == 0 {
            println!("    {}: done ticking", self.name);
            return Poll::Ready(());
        }
        self.left -= 1;
        println!("    {}: tick, {} to go", self.name, self.left);
        cx.waker().wake_by_ref();
        Poll::Pending
    }
}

/// A future on its way to an output, the output, or nothing once the output has been taken.
#[latchkit]
enum MaybeDone<F: Future> {
    Running {
        #[pin]
        future: F,
    },
    Done {
        output: F::Output,
    },
    Taken,
}

impl<F: Future> MaybeDone<F> {
    /// Polls the future if it is still running; ready once the output is there.
    fn poll_step(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<()> {
        // Projection by hand. An enum's projection type needs a name, so once the derive generates
        // it, write `#[latchkit(project = MaybeDoneProj)]` above and match on
        // `self.as_mut().project()` with `MaybeDoneProj::Running { future } => future` instead.
        // SAFETY: `future` is a `#[pin]` field: it is only ever reached pinned and never moved out,
        // and the type has no `Drop` implementation of its own that could move it.
        let future = match unsafe { self.as_mut().get_unchecked_mut() } {
            MaybeDone::Running { future } => unsafe { Pin::new_unchecked(future) },
            MaybeDone::Done { .. } => return Poll::Ready(()),
            MaybeDone::Taken => panic!("polled after its output was taken"),
        };
        let output = ready!(future.poll(cx));
        // Overwriting through the pin drops the finished future in place: it is never moved.
        self.set(MaybeDone::Done { output });
        Poll::Ready(())
    }

    /// Moves the output out and leaves `Taken` behind, once there is an output.
    fn take_output(self: Pin<&mut Self>) -> Option<F::Output> {
        if !matches!(*self, MaybeDone::Done { .. }) {
            return None;
        }
        // By hand until `project_replace` is generated.
        // SAFETY: a `Done` value holds no pinned field, so moving it out moves nothing pinned.
        match unsafe { std::mem::replace(self.get_unchecked_mut(), MaybeDone::Taken) } {
            MaybeDone::Done { output } => Some(output),
            MaybeDone::Running { .. } | MaybeDone::Taken => unreachable!(),
        }
    }

    fn state(&self) -> &'static str {
        match self {
            MaybeDone::Running { .. } => "running",
            MaybeDone::Done { .. } => "done",
            MaybeDone::Taken => "taken",
        }
    }
}

/// Runs two futures side by side and finishes with both outputs.
#[latchkit]
struct Join<A: Future, B: Future> {
    #[pin]
    first: MaybeDone<A>,
    #[pin]
    second: MaybeDone<B>,
    rounds: u32,
}

/// The view of a pinned `Join` that `project()` gives: pinned fields pinned, the others plain.
struct JoinFields<'pin, A: Future, B: Future> {
    first: Pin<&'pin mut MaybeDone<A>>,
    second: Pin<&'pin mut MaybeDone<B>>,
    rounds: &'pin mut u32,
}

/// Projection by hand. Once the derive generates it, delete this function and `JoinFields`, and
/// write `self.project()` where `project_join(self)` stands: the field accesses stay as they are.
fn project_join<A: Future, B: Future>(join: Pin<&mut Join<A, B>>) -> JoinFields<'_, A, B> {
    // SAFETY: `first` and `second` are `#[pin]` fields, only ever handed out pinned; `rounds` is not
    // pinned and may be handed out plainly. `Join` has no `Drop` implementation of its own.
    unsafe {
        let join = join.get_unchecked_mut();
        JoinFields {
            first: Pin::new_unchecked(&mut join.first),
            second: Pin::new_unchecked(&mut join.second),
            rounds: &mut join.rounds,
        }
    }
}

fn join<A: Future, B: Future>(first: A, second: B) -> Join<A, B> {
    Join {
        first: MaybeDone::Running { future: first },
        second: MaybeDone::Running { future: second },
        rounds: 0,
    }
}

impl<A: Future, B: Future> Future for Join<A, B> {
    type Output = (A::Output, B::Output);

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Self::Output> {
        let mut this = project_join(self);
        *this.rounds += 1;
        println!("  round {}", this.rounds);
        let first_ready = this.first.as_mut().poll_step(cx).is_ready();
        let second_ready = this.second.as_mut().poll_step(cx).is_ready();
        println!("  first is {}, second is {}", this.first.state(), this.second.state());
        if !(first_ready && second_ready) {
            return Poll::Pending;
        }
        let outputs = (this.first.as_mut().take_output(), this.second.as_mut().take_output());
        println!("  outputs taken: first is {}, second is {}", this.first.state(), this.second.state());
        match outputs {
            (Some(a), Some(b)) => Poll::Ready((a, b)),
            _ => unreachable!("both sides were done"),
        }
    }
}

/// A waker that does nothing: the executor below polls again at once anyway.
fn noop_waker() -> Waker {
    const VTABLE: RawWakerVTable = RawWakerVTable::new(
        |_| RawWaker::new(std::ptr::null(), &VTABLE),
        |_| {},
        |_| {},
        |_| {},
    );
    // SAFETY: every function of the table ignores the (null) data pointer.
    unsafe { Waker::from_raw(RawWaker::new(std::ptr::null(), &VTABLE)) }
}

/// Polls `future` until it is ready; it is pinned on this stack frame for as long as it lives.
fn block_on<F: Future>(future: F) -> (F::Output, u32) {
    let mut future = pin!(future);
    let waker = noop_waker();
    let mut cx = Context::from_waker(&waker);
    let mut polls = 0;
    loop {
        polls += 1;
        println!("poll {polls}:");
        if let Poll::Ready(output) = future.as_mut().poll(&mut cx) {
            return (output, polls);
        }
    }
}

fn main() {
    println!("Joining two async blocks; each waits on a ticking future before it answers.");
    let tea = async {
        Ticks { name: "kettle", left: 1 }.await;
        "tea"
    };
    let answer = async {
        Ticks { name: "oracle", left: 2 }.await;
        42
    };
    let ((drink, number), polls) = block_on(join(tea, answer));
    println!("Both finished after {polls} polls: first gave {drink:?}, second gave {number}.");
}
