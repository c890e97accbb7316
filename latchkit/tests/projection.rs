//! The projections that `#[latchkit]` generates, used through `Pin<&mut _>` and `Pin<&_>`: named and
//! tuple structs, enums, items written by `macro_rules!`, `cfg`'d fields, `pub` items used from
//! another module and non-ASCII names. Type annotations on the projected fields are part of each test: a field projected
//! the wrong way (plain where it must be pinned, or the other way round) does not compile.

use std::marker::PhantomPinned;
use std::pin::{pin, Pin};

use latchkit::latchkit;

/// A value that must not move once pinned.
#[derive(Debug, Default, PartialEq)]
struct Anchored {
    value: u32,
    _pinned: PhantomPinned,
}

impl Anchored {
    fn new(value: u32) -> Self {
        Anchored {
            value,
            _pinned: PhantomPinned,
        }
    }

    /// Changes the value through the pin, as a future's `poll` would change its state.
    fn bump(self: Pin<&mut Self>) {
        // SAFETY: `value` is not structurally pinned; nothing is moved.
        unsafe { self.get_unchecked_mut().value += 1 }
    }
}

#[latchkit]
struct Named<T> {
    #[pin]
    pinned: Anchored,
    #[pin]
    generic: T,
    plain: String,
    count: u8,
}

#[test]
fn named_struct_projects_pinned_and_plain_fields() {
    let mut value = pin!(Named {
        pinned: Anchored::new(1),
        generic: Anchored::new(10),
        plain: String::from("a"),
        count: 0,
    });
    for round in 1..=2_u8 {
        let this = value.as_mut().project();
        let pinned: Pin<&mut Anchored> = this.pinned;
        let generic: Pin<&mut Anchored> = this.generic;
        let plain: &mut String = this.plain;
        let count: &mut u8 = this.count;
        pinned.bump();
        generic.bump();
        plain.push('b');
        *count += 1;
        assert_eq!(*count, round);
    }
    let this = value.as_ref().project_ref();
    let pinned: Pin<&Anchored> = this.pinned;
    let generic: Pin<&Anchored> = this.generic;
    let plain: &String = this.plain;
    let count: &u8 = this.count;
    assert_eq!(
        (pinned.value, generic.value, plain.as_str(), *count),
        (3, 12, "abb", 2)
    );
}

#[test]
fn projections_reach_the_fields_in_place() {
    let value = pin!(Named {
        pinned: Anchored::new(0),
        generic: 7_u64,
        plain: String::new(),
        count: 0,
    });
    let (pinned_at, generic_at, count_at) = {
        let Named {
            pinned,
            generic,
            count,
            ..
        } = &*value;
        (
            pinned as *const Anchored,
            generic as *const u64,
            count as *const u8,
        )
    };
    let this = value.as_ref().project_ref();
    assert_eq!(&*this.pinned as *const Anchored, pinned_at);
    assert_eq!(&*this.generic as *const u64, generic_at);
    assert_eq!(this.count as *const u8, count_at);
}

#[latchkit]
struct Tuple<T, U>(#[pin] T, U, #[pin] Anchored);

#[test]
fn tuple_struct_projects_by_position() {
    let mut value = pin!(Tuple(Anchored::new(5), vec![1_u8], Anchored::new(50)));
    let this = value.as_mut().project();
    let first: Pin<&mut Anchored> = this.0;
    let second: &mut Vec<u8> = this.1;
    let third: Pin<&mut Anchored> = this.2;
    first.bump();
    second.push(2);
    third.bump();
    let this = value.as_ref().project_ref();
    let first: Pin<&Anchored> = this.0;
    let second: &Vec<u8> = this.1;
    let third: Pin<&Anchored> = this.2;
    assert_eq!(
        (first.value, second.as_slice(), third.value),
        (6, &[1, 2][..], 51)
    );
}

/// A struct whose fields are all unpinned gets plain references only.
#[latchkit]
struct NothingPinned {
    a: u8,
    b: (u16, u32),
}

#[test]
fn struct_without_pinned_fields_projects_plain_references() {
    let mut value = pin!(NothingPinned { a: 1, b: (2, 3) });
    let this = value.as_mut().project();
    let a: &mut u8 = this.a;
    let b: &mut (u16, u32) = this.b;
    *a += 1;
    b.1 += 1;
    let this = value.as_ref().project_ref();
    assert_eq!((*this.a, *this.b), (2, (2, 4)));
}

#[latchkit(project = StateProj, project_ref = StateProjRef)]
enum State<F, T> {
    Running {
        #[pin]
        future: F,
        polls: u32,
    },
    Tuple(#[pin] F, T),
    Empty {},
    Done,
}

impl<F: std::fmt::Debug, T: std::fmt::Debug> State<F, T> {
    /// What the value holds, read through the shared projection.
    fn describe(self: Pin<&Self>) -> String {
        match self.project_ref() {
            StateProjRef::Running { future, polls } => {
                let future: Pin<&F> = future;
                let polls: &u32 = polls;
                format!("running {future:?} after {polls}")
            }
            StateProjRef::Tuple(future, extra) => {
                let future: Pin<&F> = future;
                let extra: &T = extra;
                format!("tuple {future:?} {extra:?}")
            }
            StateProjRef::Empty {} => "empty".to_owned(),
            StateProjRef::Done => "done".to_owned(),
        }
    }
}

#[test]
fn enum_projects_every_variant_form() {
    let mut running = pin!(State::<Anchored, u8>::Running {
        future: Anchored::new(1),
        polls: 0
    });
    match running.as_mut().project() {
        StateProj::Running { future, polls } => {
            let future: Pin<&mut Anchored> = future;
            let polls: &mut u32 = polls;
            future.bump();
            *polls += 1;
        }
        StateProj::Tuple(..) | StateProj::Empty {} | StateProj::Done => unreachable!(),
    }
    assert_eq!(
        running.as_ref().describe(),
        "running Anchored { value: 2, _pinned: PhantomPinned } after 1"
    );

    let mut tuple = pin!(State::<Anchored, String>::Tuple(
        Anchored::new(7),
        String::from("x")
    ));
    if let StateProj::Tuple(future, extra) = tuple.as_mut().project() {
        let future: Pin<&mut Anchored> = future;
        let extra: &mut String = extra;
        future.bump();
        extra.push('y');
    } else {
        unreachable!();
    }
    assert_eq!(
        tuple.as_ref().describe(),
        "tuple Anchored { value: 8, _pinned: PhantomPinned } \"xy\""
    );

    let empty = pin!(State::<u8, u8>::Empty {});
    assert_eq!(empty.as_ref().describe(), "empty");
    let mut done = pin!(State::<u8, u8>::Done);
    assert!(matches!(done.as_mut().project(), StateProj::Done));
    assert_eq!(done.as_ref().describe(), "done");
}

/// Naming only the mutable projection gives an enum `project` alone; the code below uses nothing
/// else, so a missing or misnamed method fails to compile.
#[latchkit(project = OnlyMutProj)]
enum OnlyMut {
    A(#[pin] Anchored),
    B(u8),
}

#[test]
fn enum_with_only_a_mutable_projection() {
    let mut value = pin!(OnlyMut::A(Anchored::new(0)));
    if let OnlyMutProj::A(anchored) = value.as_mut().project() {
        anchored.bump();
    }
    let OnlyMut::A(anchored) = &*value else {
        unreachable!()
    };
    assert_eq!(anchored.value, 1);
    let mut other = pin!(OnlyMut::B(3));
    if let OnlyMutProj::B(b) = other.as_mut().project() {
        *b *= 2;
    }
    assert!(matches!(*other, OnlyMut::B(6)));
}

/// A struct may name its projections too; the named types are usable in signatures.
#[latchkit(project = CounterProj, project_ref = CounterProjRef)]
struct Counter<T> {
    #[pin]
    inner: T,
    ticks: u64,
}

fn tick<T>(this: CounterProj<'_, T>) -> u64 {
    *this.ticks += 1;
    *this.ticks
}

fn ticks<T>(this: CounterProjRef<'_, T>) -> u64 {
    *this.ticks
}

#[test]
fn named_struct_projections_can_be_named_in_signatures() {
    let mut counter = pin!(Counter {
        inner: Anchored::new(0),
        ticks: 0
    });
    assert_eq!(tick(counter.as_mut().project()), 1);
    assert_eq!(tick(counter.as_mut().project()), 2);
    assert_eq!(ticks(counter.as_ref().project_ref()), 2);
}

// ---------------------------------------------------------------------------------------------------
// Items written by `macro_rules!`: types, visibilities, names and expressions arrive as fragments.

trait Shape {
    fn area(&self) -> u32;
}

#[derive(Debug)]
struct Square(u32);

impl Shape for Square {
    fn area(&self) -> u32 {
        self.0 * self.0
    }
}

macro_rules! define_struct {
    ($vis:vis struct $name:ident { $pinned:ident: $pinned_ty:ty, $plain:ident: $plain_ty:ty, }
     shape: $shape:ty, len: $len:expr) => {
        #[latchkit(project_replace)]
        $vis struct $name {
            #[pin]
            $pinned: $pinned_ty,
            $plain: $plain_ty,
            // `&'static $shape` with `$shape = dyn Shape + Send` is a reference to the trait object;
            // written out without the fragment's grouping it would not even parse.
            shape: &'static $shape,
            // `$len * 2` with `$len = 1 + 1` is 4, not 3.
            bytes: [u8; $len * 2],
        }
    };
}

define_struct! {
    pub struct FromMacro { anchor: Anchored, label: Option<&'static str>, }
    shape: dyn Shape + Send, len: 1 + 1
}

macro_rules! define_enum {
    ($vis:vis enum $name:ident, $proj:ident, $variant:ident($pinned_ty:ty, $plain_ty:ty)) => {
        #[latchkit(project = $proj)]
        $vis enum $name {
            $variant(#[pin] $pinned_ty, $plain_ty),
            Nothing,
        }
    };
}

define_enum!(pub(crate) enum EnumFromMacro, EnumFromMacroProj, Holding(Anchored, [u8; 2]));

static SQUARE: Square = Square(3);

#[test]
fn struct_from_macro_fragments() {
    let mut value = pin!(FromMacro {
        anchor: Anchored::new(0),
        label: Some("x"),
        shape: &SQUARE,
        bytes: [0; 4],
    });
    let this = value.as_mut().project();
    let anchor: Pin<&mut Anchored> = this.anchor;
    let label: &mut Option<&'static str> = this.label;
    let shape: &mut &'static (dyn Shape + Send) = this.shape;
    let bytes: &mut [u8; 4] = this.bytes;
    anchor.bump();
    *label = None;
    bytes[3] = 9;
    assert_eq!(shape.area(), 9);
    let this = value.as_ref().project_ref();
    assert_eq!(
        (this.anchor.value, *this.label, *this.bytes),
        (1, None, [0, 0, 0, 9])
    );
    let owned = value.as_mut().project_replace(FromMacro {
        anchor: Anchored::new(5),
        label: Some("y"),
        shape: &SQUARE,
        bytes: [1; 4],
    });
    let bytes: [u8; 4] = owned.bytes;
    assert_eq!(
        (owned.label, bytes, owned.shape.area()),
        (None, [0, 0, 0, 9], 9)
    );
    assert_eq!(value.anchor.value, 5);
}

#[test]
fn enum_from_macro_fragments() {
    let mut value = pin!(EnumFromMacro::Holding(Anchored::new(1), [1, 2]));
    match value.as_mut().project() {
        EnumFromMacroProj::Holding(anchor, bytes) => {
            let anchor: Pin<&mut Anchored> = anchor;
            let bytes: &mut [u8; 2] = bytes;
            anchor.bump();
            bytes.swap(0, 1);
        }
        EnumFromMacroProj::Nothing => unreachable!(),
    }
    let EnumFromMacro::Holding(anchor, bytes) = &*value else {
        unreachable!()
    };
    assert_eq!((anchor.value, *bytes), (2, [2, 1]));
    let mut nothing = pin!(EnumFromMacro::Nothing);
    assert!(matches!(
        nothing.as_mut().project(),
        EnumFromMacroProj::Nothing
    ));
}

// ---------------------------------------------------------------------------------------------------
// `cfg` and `cfg_attr` on fields: the derive sees the fields that are configured in, and a `#[pin]`
// that `cfg_attr` writes counts as one.

// `all()` is the always-true condition written out: a field configured in.
#[allow(clippy::non_minimal_cfg)]
#[latchkit]
struct Configured<T> {
    #[cfg(any())]
    #[pin]
    gone: NoSuchType,
    #[cfg(all())]
    #[pin]
    kept: T,
    #[cfg_attr(all(), pin)]
    pinned_by_cfg_attr: Anchored,
    #[cfg_attr(any(), pin)]
    plain_by_cfg_attr: Anchored,
    #[cfg(any())]
    also_gone: u8,
}

#[test]
fn cfg_and_cfg_attr_on_fields() {
    let mut value = pin!(Configured {
        kept: 1_u8,
        pinned_by_cfg_attr: Anchored::new(0),
        plain_by_cfg_attr: Anchored::new(0),
    });
    let this = value.as_mut().project();
    let kept: Pin<&mut u8> = this.kept;
    let pinned: Pin<&mut Anchored> = this.pinned_by_cfg_attr;
    let plain: &mut Anchored = this.plain_by_cfg_attr;
    *kept.get_mut() += 1;
    pinned.bump();
    plain.value = 9;
    let this = value.as_ref().project_ref();
    assert_eq!(
        (
            *this.kept,
            this.pinned_by_cfg_attr.value,
            this.plain_by_cfg_attr.value
        ),
        (2, 1, 9)
    );
}

// ---------------------------------------------------------------------------------------------------
// Visibility: the projections of a `pub` item are `pub(crate)`, and so usable anywhere in the crate;
// those of a restricted item keep its restriction. Fields keep their own visibility.

mod outer {
    pub mod shapes {
        use latchkit::latchkit;

        #[latchkit(project = PublicProj, project_ref = PublicProjRef)]
        pub struct Public<T> {
            #[pin]
            pub pinned: T,
            pub plain: u8,
        }

        #[latchkit]
        pub struct PublicTuple(#[pin] pub super::super::Anchored, pub u8);

        #[latchkit(project = PublicEnumProj)]
        pub enum PublicEnum {
            Pinned(#[pin] super::super::Anchored),
            Plain(u8),
        }

        #[latchkit]
        pub(super) struct ForParent {
            #[pin]
            pub(super) pinned: super::super::Anchored,
        }

        #[latchkit]
        pub(in crate::outer) struct ForOuter {
            pub(crate) plain: u8,
        }
    }

    /// Reaches `ForParent` and `ForOuter` from the module just outside them.
    pub fn bump_restricted() -> (u32, u8) {
        let mut parent = std::pin::pin!(shapes::ForParent {
            pinned: super::Anchored::new(1)
        });
        parent.as_mut().project().pinned.bump();
        let mut outer = std::pin::pin!(shapes::ForOuter { plain: 1 });
        *outer.as_mut().project().plain += 1;
        (
            parent.as_ref().project_ref().pinned.value,
            *outer.as_ref().project_ref().plain,
        )
    }
}

#[test]
fn projections_of_pub_items_are_usable_from_another_module() {
    use outer::shapes::{
        Public, PublicEnum, PublicEnumProj, PublicProj, PublicProjRef, PublicTuple,
    };

    let mut public = pin!(Public {
        pinned: Anchored::new(0),
        plain: 0
    });
    let this: PublicProj<'_, Anchored> = public.as_mut().project();
    this.pinned.bump();
    *this.plain += 1;
    let this: PublicProjRef<'_, Anchored> = public.as_ref().project_ref();
    assert_eq!((this.pinned.value, *this.plain), (1, 1));

    let mut tuple = pin!(PublicTuple(Anchored::new(4), 4));
    let this = tuple.as_mut().project();
    this.0.bump();
    *this.1 += 1;
    assert_eq!((tuple.0.value, tuple.1), (5, 5));

    let mut public_enum = pin!(PublicEnum::Pinned(Anchored::new(0)));
    if let PublicEnumProj::Pinned(anchored) = public_enum.as_mut().project() {
        anchored.bump();
    }
    assert!(matches!(&*public_enum, PublicEnum::Pinned(a) if a.value == 1));
    let mut public_enum = pin!(PublicEnum::Plain(1));
    if let PublicEnumProj::Plain(plain) = public_enum.as_mut().project() {
        *plain += 1;
    }
    assert!(matches!(*public_enum, PublicEnum::Plain(2)));

    assert_eq!(outer::bump_restricted(), (2, 2));
}

// Non-ASCII names: the names the expansion makes from them (`__GrößeProjection`, its fields') have
// characters of several bytes, beside and between names of one byte a character.
#[latchkit(project = GrößeProj)]
struct Größe<Ä> {
    #[pin]
    früh: Anchored,
    spät: Ä,
}

#[latchkit(project = SchalterProj)]
enum Schalter {
    Grün(#[pin] Anchored, u8),
    Rot {
        #[pin]
        zähler: Anchored,
    },
}

#[test]
fn non_ascii_names_project() {
    let mut value = pin!(Größe {
        früh: Anchored::new(1),
        spät: 'ß',
    });
    let this: GrößeProj<'_, char> = value.as_mut().project();
    let früh: Pin<&mut Anchored> = this.früh;
    let spät: &mut char = this.spät;
    früh.bump();
    *spät = 'ü';
    assert_eq!((value.früh.value, value.spät), (2, 'ü'));

    let mut schalter = pin!(Schalter::Grün(Anchored::new(5), 0));
    for _ in 0..2 {
        match schalter.as_mut().project() {
            SchalterProj::Grün(zähler, n) => {
                let zähler: Pin<&mut Anchored> = zähler;
                zähler.bump();
                *n += 1;
            }
            SchalterProj::Rot { zähler } => {
                let zähler: Pin<&mut Anchored> = zähler;
                zähler.bump();
            }
        }
        if let Schalter::Grün(zähler, n) = &*schalter {
            assert_eq!((zähler.value, *n), (6, 1));
            schalter.set(Schalter::Rot {
                zähler: Anchored::new(9),
            });
        }
    }
    let Schalter::Rot { zähler } = &*schalter else {
        unreachable!()
    };
    assert_eq!(zähler.value, 10);
}
