//! The same items, written by `macro_rules!` once under `#[latchkit]` (module `with`) and once
//! under an attribute that returns its input stream itself (module `identity`). Macro fragments
//! reach both as invisible groups, raw identifiers, doc comments and literals of every kind;
//! scripts/check-lossless.sh compares the two expanded modules, and the checks below catch a lost
//! invisible group on any toolchain, since it would change how the types parse.
//!
//! Feature `front-end` marks fields `#[pin]`, which takes the derive that `#[latchkit]` inserts;
//! feature `fresh-groups` goes with a macro crate built with `LATCHKIT_FRESH_GROUPS=1`.
#![allow(dead_code, non_camel_case_types, unused_parens)]

macro_rules! items {
    (
        [$($attr:tt)*] [$($pin:tt)*]
        $vis:vis struct $name:ident<$lt:lifetime, $t:ident>;
        $field_vis:vis, $dyn_ty:ty, $path:path, $len:expr, $lit:literal
    ) => {
        /// A struct of every shape of token that a `macro_rules!` caller hands to a macro.
        #[doc = r#"a raw "doc" string"#]
        #[must_use = "a \"quoted\"\treason\u{1F4CC}"]
        #[repr(C, align(8))]
        $($attr)*
        $vis struct $name<$lt, $t: ?Sized + $lt, const N: usize = 3>
        where
            $t: ::core::fmt::Debug,
        {
            /// The pinned field.
            $($pin)*
            pinned: ::core::marker::PhantomData<&$lt $t>,
            $field_vis r#type: &$lt $dyn_ty,
            pub(crate) r#match: [u8; $len * 2],
            pub(in crate) r#path: $path,
            pub(super) literal: [u8; ($lit + 2) as usize],
            bytes: [u8; b"ab".len() + br##"r"##.len() + b'a' as usize + 'c' as usize],
            chars: [char; "s".len() + r"raw".len() + c"c".count_bytes() + cr"r".count_bytes()],
            numbers: [u8; 0x10 + 0o7 + 0b1 + 1_000usize - 1_000 + 1.5f64 as usize + 2e0 as usize],
            nested: [[u8; N]; { const M: usize = 2; M }],
        }

        #[doc = "an enum: variants with and without fields"]
        $($attr)*
        $vis enum LosslessEnum<$t> {
            Tuple($($pin)* $t, $path),
            Named {
                $($pin)*
                pinned: $t,
                r#dyn: ::core::marker::PhantomData<fn() -> *const $dyn_ty>,
                len: [u8; $len],
            },
            Unit,
        }
    };
}

macro_rules! with_and_without {
    ($($input:tt)*) => {
        pub mod with {
            items!(
                [#[::latchkit::latchkit]] [#[cfg_attr(feature = "front-end", pin)]] $($input)*
            );
        }
        pub mod identity {
            items!([#[::lossless_identity::identity]] [] $($input)*);
        }
    };
}

#[cfg(not(feature = "fresh-groups"))]
with_and_without! {
    pub(crate) struct r#Lossless<'a, T>;
    pub, dyn ::core::fmt::Debug + Send, ::core::option::Option<u8>, 1 + 2, -1
}

// rustc forgets what an invisible group stood for once a macro rebuilds the group around it, and
// reads `$len * 2` as `1 + 2 * 2`, whatever the macro: when every group is rebuilt, the fragments
// bring their own parentheses.
#[cfg(feature = "fresh-groups")]
with_and_without! {
    pub(crate) struct r#Lossless<'a, T>;
    pub, (dyn ::core::fmt::Debug + Send), ::core::option::Option<u8>, (1 + 2), -1
}

// `$len * 2` is 6 only while `1 + 2` stays one invisible group; `&'a $dyn_ty` would not parse at
// all without its group. Each check names both modules, so that either one going wrong fails.
const _: () = {
    fn fields<'a>(a: &'a with::Lossless<'a, u8>, b: &'a identity::Lossless<'a, u8>) {
        let _: (&[u8; 6], &[u8; 6]) = (&a.r#match, &b.r#match);
        let _: (&[u8; 1], &[u8; 1]) = (&a.literal, &b.literal);
        let _: (
            &&'a (dyn ::core::fmt::Debug + Send),
            &&'a (dyn ::core::fmt::Debug + Send),
        ) = (&a.r#type, &b.r#type);
    }
    fn variants(a: with::LosslessEnum<u8>, b: identity::LosslessEnum<u8>) {
        if let (
            with::LosslessEnum::Named { len: x, .. },
            identity::LosslessEnum::Named { len: y, .. },
        ) = (a, b)
        {
            let _: ([u8; 3], [u8; 3]) = (x, y);
        }
    }
};
