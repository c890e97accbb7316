//! Nesting as deep as rustc 1.95 itself compiles each form, through both macros: 512 nested blocks,
//! `if`s, closures and struct literals, 1,000 parentheses, 12,000 `else if` links and 10,000 groups
//! in a macro call's arguments, in a field's array length under `#[latchkit]` (whose derive reads
//! the item whole) and in a `#[pinned_drop]` destructor, which runs; and 8,000 parenthesised types
//! as a pinned field's type, which both macros copy. Deeper input than the layer
//! takes is the clean "too deeply nested" error, tested in C++ (core/tests/rustc_depth_test.cpp).
#![recursion_limit = "4096"]
#![allow(unused_braces, unused_parens, clippy::all)]

use std::marker::PhantomPinned;
use std::pin::Pin;
use std::sync::atomic::{AtomicUsize, Ordering};

use latchkit::{latchkit, pinned_drop};

static DROPS: AtomicUsize = AtomicUsize::new(0);

pub struct S<T> {
    pub a: T,
}

macro_rules! ignore {
    ($($tokens:tt)*) => {};
}

// `deep!(NAME FORM [ops])`: FORM nested as many levels as `[1]` grows to when each op doubles
// (`d`), triples (`t`) or quintuples (`q`) it, built token by token so that the item holds plain
// groups, as if written out by hand.
macro_rules! deep {
    ($name:ident $form:ident [$($op:tt)*]) => { deep! { @count [1] [$($op)*] $form $name } };
    // The same with the tokens to repeat: `else if` links grow as the count does.
    ($name:ident $form:ident [$($op:tt)*] [$($unit:tt)*]) => {
        deep! { @count [$($unit)*] [$($op)*] $form $name }
    };
    (@count [$($n:tt)*] [d $($op:tt)*] $($rest:tt)*) => {
        deep! { @count [$($n)* $($n)*] [$($op)*] $($rest)* }
    };
    (@count [$($n:tt)*] [t $($op:tt)*] $($rest:tt)*) => {
        deep! { @count [$($n)* $($n)* $($n)*] [$($op)*] $($rest)* }
    };
    (@count [$($n:tt)*] [q $($op:tt)*] $($rest:tt)*) => {
        deep! { @count [$($n)* $($n)* $($n)* $($n)* $($n)*] [$($op)*] $($rest)* }
    };
    (@count [$($n:tt)*] [] types $name:ident) => { deep! { @types [$($n)*] [[u8; 1]] $name } };
    (@count [$($n:tt)*] [] $form:ident $name:ident) => { deep! { @$form [$($n)*] [1] $name } };

    (@blocks [$_n:tt $($n:tt)*] [$($b:tt)*] $name:ident) => {
        deep! { @blocks [$($n)*] [{ $($b)* }] $name }
    };
    (@if [$_n:tt $($n:tt)*] [$($b:tt)*] $name:ident) => {
        deep! { @if [$($n)*] [if true { $($b)* } else { 0 }] $name }
    };
    (@closures [$_n:tt $($n:tt)*] [$($b:tt)*] $name:ident) => {
        deep! { @closures [$($n)*] [(|| $($b)*)] $name }
    };
    (@structs [$_n:tt $($n:tt)*] [$($b:tt)*] $name:ident) => {
        deep! { @structs [$($n)*] [S { a: $($b)* }] $name }
    };
    (@parens [$_n:tt $($n:tt)*] [$($b:tt)*] $name:ident) => {
        deep! { @parens [$($n)*] [($($b)*)] $name }
    };
    // Ten groups a step: a thousand steps stay within the recursion limit.
    (@groups [$_n:tt $($n:tt)*] [$($b:tt)*] $name:ident) => {
        deep! { @groups [$($n)*] [(((((((((( $($b)* ))))))))))] $name }
    };
    (@groups [] [$($b:tt)*] $name:ident) => { deep! { @emit $name [{ ignore!$($b)*; 1 }] } };
    // Flat in the tokens, nested in the tree. (Transcribing the links one `$(…)*` repetition at a
    // time costs rustc a minute for 12,000 of them: the count is made of the links themselves.)
    (@else_if [$($links:tt)*] [$($b:tt)*] $name:ident) => {
        deep! { @emit $name [{ if false { 0 } $($links)* else { 1 } }] }
    };
    // Ten parenthesised types a step, around an array type.
    (@types [$_n:tt $($n:tt)*] [$($b:tt)*] $name:ident) => {
        deep! { @types [$($n)*] [(((((((((( $($b)* ))))))))))] $name }
    };
    (@types [] [$($b:tt)*] $name:ident) => {
        #[latchkit(PinnedDrop)]
        pub struct $name {
            #[pin]
            pinned: $($b)*,
        }

        #[pinned_drop]
        impl PinnedDrop for $name {
            fn drop(self: Pin<&mut Self>) {
                let _pinned: Pin<&mut $($b)*> = self.project().pinned;
                DROPS.fetch_add(1, Ordering::SeqCst);
            }
        }
    };
    (@$form:ident [] [$($b:tt)*] $name:ident) => { deep! { @emit $name [$($b)*] } };

    (@emit $name:ident [$($b:tt)*]) => {
        #[latchkit(PinnedDrop)]
        pub struct $name {
            #[pin]
            pinned: PhantomPinned,
            len: [u8; {
                let _value = $($b)*;
                1
            }],
        }

        #[pinned_drop]
        impl PinnedDrop for $name {
            fn drop(self: Pin<&mut Self>) {
                let _value = $($b)*;
                let _len: &mut [u8; 1] = self.project().len;
                DROPS.fetch_add(1, Ordering::SeqCst);
            }
        }
    };
}

deep!(Blocks blocks [d d d d d d d d d]);
deep!(Ifs if [d d d d d d d d d]);
deep!(Closures closures [d d d d d d d d d]);
deep!(StructLiterals structs [d d d d d d d d d]);
deep!(Parentheses parens [d d d q q q]);
deep!(ElseIfs else_if [d d d d d t q q q] [else if false { 0 }]);
deep!(MacroArguments groups [d d d q q q]);
deep!(ParenthesisedTypes types [d d d d d q q]);

#[test]
fn every_form_as_deep_as_rustc_compiles_it_expands_and_runs() {
    let before = DROPS.load(Ordering::SeqCst);
    drop(Blocks {
        pinned: PhantomPinned,
        len: [0],
    });
    drop(Ifs {
        pinned: PhantomPinned,
        len: [0],
    });
    drop(Closures {
        pinned: PhantomPinned,
        len: [0],
    });
    drop(StructLiterals {
        pinned: PhantomPinned,
        len: [0],
    });
    drop(Parentheses {
        pinned: PhantomPinned,
        len: [0],
    });
    drop(ElseIfs {
        pinned: PhantomPinned,
        len: [0],
    });
    drop(MacroArguments {
        pinned: PhantomPinned,
        len: [0],
    });
    drop(ParenthesisedTypes { pinned: [0] });
    assert_eq!(DROPS.load(Ordering::SeqCst) - before, 8);
}
