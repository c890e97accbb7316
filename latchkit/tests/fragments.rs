//! Items and destructors written by `macro_rules!`: every fragment kind in each position where its
//! category can stand, as rustc hands them to the macros (a `$l:lifetime` as an invisible group, a
//! `$e:expr` as one holding the expression…). Each case is in an item under `#[latchkit]` (whose
//! derive reads the item whole) and in the body of a `#[pinned_drop]` destructor; the code must
//! compile, and running it gives the values the fragments stand for.

// The fragments stand wherever rustc takes them: bounds in the parameter list and the where clause
// at once, statements and patterns for their own sake.
#![allow(unused_braces)]
#![allow(
    clippy::multiple_bound_locations,
    clippy::no_effect,
    clippy::needless_borrow
)]

use std::cell::Cell;
use std::marker::PhantomPinned;
use std::pin::{pin, Pin};

use latchkit::{latchkit, pinned_drop};

#[macro_use]
mod support;

/// `N<-$lit>`, `N<$lit>` and `N<$b>`: const arguments from fragments.
pub struct Arr<const C: i32>;

impl<const C: i32> Arr<C> {
    const VALUE: i32 = C;
}

pub trait Tr<'x> {
    fn get(&self) -> u32;
}

impl<'x> Tr<'x> for u32 {
    fn get(&self) -> u32 {
        *self
    }
}

/// What a destructor computed, read back by the test.
pub struct Seen(Cell<i64>);

macro_rules! cases {
    (
        lifetime: $l:lifetime,
        binder: $h:lifetime,
        label: $lb:lifetime,
        ty: $t:ty,
        path: $p:path,
        expr: $e:expr,
        literal: $lit:literal,
        block: $b:block,
        stmt: $s:stmt,
        pat: $pat:pat,
        pat_param: $pp:pat_param,
        ident: $i:ident,
        vis: $vis:vis,
        meta: $m:meta,
        tt: $tt:tt,
        item: $item:item,
    ) => {
        // The item: lifetimes as parameters, bounds, outlives clauses, reference and argument
        // lifetimes and higher-ranked binders; every other fragment in a type, a bound, a field
        // name, a visibility, an attribute or an array length's expression.
        #[latchkit(PinnedDrop)]
        #[$m]
        $vis struct $i<$l, 'b: $l, T: $l + $p = $t>
        where
            $l: 'b,
            T: for<'c> Tr<$l>,
            for<$h> fn(&$h u8): Copy,
        {
            #[pin]
            pinned: PhantomPinned,
            #[$m]
            $vis reference: &$l T,
            argument: Option<&'b dyn Tr<$l>>,
            pointer: for<$h> fn(&$h u8) -> &$h u8,
            typed: $t,
            seen: &$l Seen,
            // An array length is an expression: every expression and pattern form fits in one.
            lengths: [
                u8;
                {
                    let label = $lb: loop {
                        break $lb 1usize;
                    };
                    let blocks = const $b + $b;
                    let negative = match -1 {
                        -$lit => 1,
                        _ => 0,
                    };
                    let guarded = match Some(Ok::<usize, ()>(2)) {
                        Some(r) if let Ok(v) = r => v,
                        _ => 0,
                    };
                    let matched = match $e {
                        $pat => 1,
                        _ => 0,
                    };
                    let param = match $e {
                        $pp => 1,
                    };
                    #[allow(unused_variables)]
                    $s;
                    #[allow(unused_must_use, unused_parens)]
                    $e;
                    let consts = (<Arr<-$lit>>::VALUE + <Arr<$lit>>::VALUE + <Arr<$b>>::VALUE)
                        as usize;
                    let tail = {
                        #[allow(unused_parens)]
                        $e
                    };
                    let tt = $tt;
                    label + blocks + negative + guarded + matched + param + consts + tail + tt
                }
            ],
        }

        $item

        // The destructor: the same fragments in a function body.
        #[pinned_drop]
        impl<$l, 'b: $l, T: $l + $p> PinnedDrop for $i<$l, 'b, T>
        where
            $l: 'b,
            T: for<'c> Tr<$l>,
            for<$h> fn(&$h u8): Copy,
        {
            fn drop(self: Pin<&mut Self>) {
                let this = self.project();
                let reference: &&$l T = this.reference;
                let via_bound: &dyn Tr<$l> = *reference;
                let mut total = i64::from(via_bound.get());
                total += $lb: loop {
                    break $lb 10;
                };
                $lb: for _ in 0..1 {
                    continue $lb;
                }
                let pointer: for<$h> fn(&$h u8) -> &$h u8 = *this.pointer;
                total += i64::from(*pointer(&100));
                total += match -1 {
                    -$lit => 1000,
                    _ => 0,
                };
                total += match 1 {
                    $lit..=9 => 10_000,
                    _ => 0,
                };
                total += const $b as i64 * 100_000;
                total += match Some(Ok::<i64, ()>(1_000_000)) {
                    Some(r) if let Ok(v) = r => v,
                    _ => 0,
                };
                let matched = match $e {
                    $pat => 10_000_000,
                    _ => 0,
                };
                let param = |$pp: &usize| 0;
                total += matched + param(&0);
                #[allow(unused_variables)]
                $s;
                #[allow(unused_must_use, unused_parens)]
                $e;
                let tail: i64 = {
                    #[allow(unused_parens)]
                    $e
                } as i64;
                total += tail * 100_000_000;
                total += i64::from(<Arr<-$lit>>::VALUE) * 1_000_000_000;
                // An item, an attribute, a path and a token tree as statements and operands.
                $item
                let _unit = FromItemFragment;
                #[$m]
                let via_path: &dyn $p = &1u32;
                total += i64::from(via_path.get() * 0) + $tt * 0;
                let typed: &$t = this.typed;
                total += i64::from(*typed) * 10_000_000_000;
                this.seen.0.set(total);
            }
        }
    };
}

cases! {
    lifetime: 'a,
    binder: 'h,
    label: 'outer,
    ty: u32,
    path: Tr<'a>,
    expr: 1 + 1,
    literal: 1,
    block: { 3 },
    stmt: let unused = 5,
    pat: 2 | 3,
    pat_param: ref _n,
    ident: Fragments,
    vis: pub(crate),
    meta: allow(dead_code),
    tt: 7,
    item: pub struct FromItemFragment;,
}

#[test]
fn every_fragment_reads_in_the_item_and_in_the_destructor() {
    let seen = Seen(Cell::new(0));
    let four = 4u32;
    {
        let value = pin!(Fragments {
            pinned: PhantomPinned,
            reference: &four,
            argument: None,
            pointer: |x| x,
            typed: 6,
            seen: &seen,
            // label 1 + blocks 6 + negative 1 + guarded 2 + matched 1 + param 1 + consts
            // (-1 + 1 + 3) + tail 2 + tt 7.
            lengths: [0; 24],
        });
        let this = value.as_ref().project_ref();
        assert_eq!(this.lengths.len(), 24);
        assert_eq!((this.pointer)(&9), &9);
        let _ = FromItemFragment;
    }
    // 4 + 10 + 100 + 1000 + 10_000 + 3 * 100_000 + 1_000_000 + 10_000_000 (2 is `2 | 3`)
    // + 2 * 100_000_000 - 1_000_000_000 + 6 * 10_000_000_000.
    assert_eq!(seen.0.get(), 59_211_311_114);
}

/// Field attributes forwarded through `$(#[$m:meta])*`, as rustc takes them: a fragment holding
/// `pin` is the helper attribute itself, and so is `r#pin`.
macro_rules! with_field_attributes {
    ($name:ident, $(#[$m:meta])*) => {
        #[latchkit]
        pub struct $name {
            $(#[$m])*
            future: PhantomPinned,
            count: u8,
        }
    };
}

with_field_attributes!(PinnedByFragment, #[pin]);
with_field_attributes!(PinnedByFragmentWithDoc, #[doc = "pinned"] #[pin]);

#[latchkit]
pub struct PinnedByRawName {
    #[r#pin]
    future: PhantomPinned,
    count: u8,
}

#[test]
fn pin_through_a_fragment_or_a_raw_name_pins_the_field() {
    assert!(!implements!(PinnedByFragment: Unpin));
    assert!(!implements!(PinnedByFragmentWithDoc: Unpin));
    assert!(!implements!(PinnedByRawName: Unpin));
    let value = pin!(PinnedByFragment {
        future: PhantomPinned,
        count: 1
    });
    let this = value.project();
    let _: Pin<&mut PhantomPinned> = this.future;
    let _: &mut u8 = this.count;
    let value = pin!(PinnedByRawName {
        future: PhantomPinned,
        count: 2
    });
    let this = value.as_ref().project_ref();
    let _: Pin<&PhantomPinned> = this.future;
    assert_eq!(*this.count, 2);
}
