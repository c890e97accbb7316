//! A tour of latchkit: two futures joined by a hand-written combinator and driven by a tiny
//! executor, printing what happens at each step. Run it with `cargo run --example tour`.
//!
//! `Join` (a struct) and `MaybeDone` (an enum) hold futures that must not move once polled: an
//! `async` block may keep references into itself across an `.await`. Their `#[pin]` fields say so,
//! and the generated projections hand those fields out pinned and every other field plainly, so
//! that the combinator below needs no `unsafe` of its own.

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

/// A future on its way to an output, the output, or nothing once the output has been taken. An
/// enum's projections are enums too, and need names to be matched on.
#[latchkit(project = MaybeDoneProj, project_replace = MaybeDoneOwned)]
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
        let future = match self.as_mut().project() {
            MaybeDoneProj::Running { future } => future, // Pin<&mut F>
            MaybeDoneProj::Done { .. } => return Poll::Ready(()),
            MaybeDoneProj::Taken => panic!("polled after its output was taken"),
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
        // The replacement moves the unpinned `output` out by value; a pinned field would be dropped
        // where it lies instead, but `Done` has none.
        match self.project_replace(MaybeDone::Taken) {
            MaybeDoneOwned::Done { output } => Some(output),
            MaybeDoneOwned::Running { .. } | MaybeDoneOwned::Taken => unreachable!(),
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
        // this.first, this.second: Pin<&mut MaybeDone<_>>; this.rounds: &mut u32.
        let mut this = self.project();
        *this.rounds += 1;
        println!("  round {}", this.rounds);
        let first_ready = this.first.as_mut().poll_step(cx).is_ready();
        let second_ready = this.second.as_mut().poll_step(cx).is_ready();
        println!(
            "  first is {}, second is {}",
            this.first.state(),
            this.second.state()
        );
        if !(first_ready && second_ready) {
            return Poll::Pending;
        }
        let outputs = (
            this.first.as_mut().take_output(),
            this.second.as_mut().take_output(),
        );
        println!(
            "  outputs taken: first is {}, second is {}",
            this.first.state(),
            this.second.state()
        );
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
        Ticks {
            name: "kettle",
            left: 1,
        }
        .await;
        "tea"
    };
    let answer = async {
        Ticks {
            name: "oracle",
            left: 2,
        }
        .await;
        42
    };
    let ((drink, number), polls) = block_on(join(tea, answer));
    println!("Both finished after {polls} polls: first gave {drink:?}, second gave {number}.");
}
