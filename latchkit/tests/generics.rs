//! Projections of generic items: lifetimes (also one named like the projection lifetime, or declared
//! in a higher-ranked binder), bounds, defaults, const parameters, where clauses, an unsized last
//! field, and `Self` in field types, bounds, expressions and macro calls, where it must come out as
//! the item's own type and not as the projection's.

// Bounds in the parameter list and the where clause at once are among the cases.
#![allow(clippy::multiple_bound_locations)]

use std::fmt::Display;
use std::marker::{PhantomData, PhantomPinned};
use std::pin::{pin, Pin};

use latchkit::latchkit;

#[latchkit(project = LifetimesProj, project_ref = LifetimesProjRef)]
struct Lifetimes<'a, 'b: 'a, T: ?Sized + 'b> {
    #[pin]
    first: &'a mut T,
    second: &'b str,
}

#[test]
fn lifetime_parameters_with_bounds() {
    let mut number = 1_u32;
    let text = String::from("text");
    let mut value = pin!(Lifetimes {
        first: &mut number,
        second: text.as_str()
    });
    let this: LifetimesProj<'_, '_, '_, u32> = value.as_mut().project();
    let first: Pin<&mut &mut u32> = this.first;
    let second: &mut &str = this.second;
    **first.get_mut() += 1;
    *second = "other";
    let this: LifetimesProjRef<'_, '_, '_, u32> = value.as_ref().project_ref();
    assert_eq!((**this.first, *this.second), (2, "other"));
    assert_eq!(number, 2);
}

/// `'pin` and a lifetime that begins with it are taken: the generated code must choose another name.
#[latchkit(project_replace)]
struct TakenLifetime<'pin, 'pin_x, T> {
    #[pin]
    borrowed: &'pin T,
    text: &'pin_x str,
    owned: T,
}

/// `'pin` declared in a higher-ranked binder only counts as taken as well.
#[latchkit]
struct HigherRanked<F>
where
    for<'pin> F: Fn(&'pin u8) -> &'pin u8,
{
    #[pin]
    function: F,
    calls: u32,
}

fn first_of(byte: &u8) -> &u8 {
    byte
}

#[test]
fn lifetimes_named_like_the_projection_lifetime() {
    let shared = 5_u8;
    let mut value = pin!(TakenLifetime {
        borrowed: &shared,
        text: "a",
        owned: 6_u8
    });
    let this = value.as_mut().project();
    let borrowed: Pin<&mut &u8> = this.borrowed;
    let text: &mut &str = this.text;
    let owned: &mut u8 = this.owned;
    *text = "b";
    *owned += 1;
    assert_eq!(**borrowed, 5);
    let owned = value.as_mut().project_replace(TakenLifetime {
        borrowed: &shared,
        text: "c",
        owned: 0,
    });
    assert_eq!((owned.text, owned.owned), ("b", 7));

    let mut value = pin!(HigherRanked {
        function: first_of,
        calls: 0
    });
    let this = value.as_mut().project();
    *this.calls += 1;
    assert_eq!(*(this.function.as_ref().get_ref())(&9), 9);
    assert_eq!(*value.as_ref().project_ref().calls, 1);
}

/// Defaults, bounds that refer to other parameters, a const parameter and a where clause with a
/// trailing comma, all at once. The named projections take the item's defaults too.
#[latchkit(project = DefaultsProj, project_ref = DefaultsProjRef, project_replace = DefaultsOwned)]
struct Defaults<
    T: Copy + Default = u8,
    U: Iterator<Item = T> = std::vec::IntoIter<T>,
    const N: usize = 2,
> where
    T: PartialOrd,
{
    #[pin]
    array: [T; N],
    iter: U,
}

#[test]
fn defaults_bounds_and_const_parameters() {
    let mut value = pin!(Defaults {
        array: [1_u8, 2],
        iter: vec![3_u8, 4].into_iter()
    });
    let this: DefaultsProj<'_> = value.as_mut().project();
    let array: Pin<&mut [u8; 2]> = this.array;
    let iter: &mut std::vec::IntoIter<u8> = this.iter;
    array.get_mut()[0] = iter.next().unwrap_or_default();
    let this: DefaultsProjRef<'_> = value.as_ref().project_ref();
    assert_eq!(*this.array, [3, 2]);
    let owned: DefaultsOwned = value.as_mut().project_replace(Defaults {
        array: [0; 2],
        iter: vec![].into_iter(),
    });
    let _: PhantomData<[u8; 2]> = owned.array;
    assert_eq!(owned.iter.collect::<Vec<_>>(), [4]);

    // The same item with every parameter given.
    let mut wide = pin!(Defaults::<i64, std::array::IntoIter<i64, 1>, 3> {
        array: [0; 3],
        iter: [7].into_iter(),
    });
    let this: DefaultsProj<'_, i64, std::array::IntoIter<i64, 1>, 3> = wide.as_mut().project();
    this.array.get_mut()[2] = this.iter.next().unwrap_or_default();
    assert_eq!(wide.array, [0, 0, 7]);
}

#[latchkit(project = ConstsProj)]
enum Consts<const N: usize, const FLAG: bool, T = ()> {
    Buffer(#[pin] [T; N]),
    Flag { set: [bool; N] },
}

#[test]
fn const_parameters_on_an_enum() {
    let mut value = pin!(Consts::<3, true, u8>::Buffer([1, 2, 3]));
    match value.as_mut().project() {
        ConstsProj::Buffer(buffer) => {
            let buffer: Pin<&mut [u8; 3]> = buffer;
            buffer.get_mut().reverse();
        }
        ConstsProj::Flag { .. } => unreachable!(),
    }
    assert!(matches!(*value, Consts::Buffer([3, 2, 1])));
    let mut flags = pin!(Consts::<2, false>::Flag { set: [false; 2] });
    if let ConstsProj::Flag { set } = flags.as_mut().project() {
        let set: &mut [bool; 2] = set;
        set[1] = true;
    }
    assert!(matches!(*flags, Consts::Flag { set: [false, true] }));
}

#[latchkit]
struct Where<T, U>
where
    T: Iterator<Item = U>,
    U: Display,
{
    #[pin]
    iter: T,
    last: Option<U>,
}

#[latchkit]
struct TupleWhere<T>(#[pin] T, Vec<T>)
where
    T: Default + Clone;

#[latchkit(project = EnumWhereProj)]
enum EnumWhere<T>
where
    T: Clone,
{
    Pinned(#[pin] T),
    Plain { value: T },
}

#[test]
fn where_clauses_on_every_shape() {
    let mut value = pin!(Where {
        iter: [1, 2].into_iter(),
        last: None
    });
    let this = value.as_mut().project();
    *this.last = this.iter.get_mut().next();
    assert_eq!(
        value
            .as_ref()
            .project_ref()
            .last
            .map(|last| last.to_string()),
        Some("1".to_owned())
    );

    let mut tuple = pin!(TupleWhere(String::from("a"), vec![]));
    let this = tuple.as_mut().project();
    let cloned = this.0.as_ref().get_ref().clone();
    this.1.push(cloned);
    assert_eq!(tuple.1, ["a"]);

    let mut value = pin!(EnumWhere::Pinned(PhantomPinned));
    assert!(matches!(value.as_mut().project(), EnumWhereProj::Pinned(_)));
    let mut value = pin!(EnumWhere::Plain { value: 1 });
    if let EnumWhereProj::Plain { value } = value.as_mut().project() {
        *value += 1;
    }
    assert!(matches!(*value, EnumWhere::Plain { value: 2 }));
}

// ---------------------------------------------------------------------------------------------------
// Unsized last fields, pinned and not.

#[latchkit]
struct UnsizedPinned<T: ?Sized> {
    len: usize,
    #[pin]
    tail: T,
}

#[latchkit]
struct UnsizedPlain<T: ?Sized> {
    #[pin]
    anchor: PhantomPinned,
    tail: T,
}

/// An unsized pinned field after a borrowed one.
#[latchkit]
struct UnsizedBorrowing<'a, T: ?Sized> {
    prefix: &'a str,
    #[pin]
    tail: T,
}

#[test]
fn unsized_last_field() {
    let mut slice: Pin<Box<UnsizedPinned<[u8]>>> = Box::pin(UnsizedPinned {
        len: 3,
        tail: [1_u8, 2, 3],
    });
    let this = slice.as_mut().project();
    let tail: Pin<&mut [u8]> = this.tail;
    let len: &mut usize = this.len;
    tail.get_mut()[*len - 1] = 9;
    *len -= 1;
    let this = slice.as_ref().project_ref();
    assert_eq!((*this.len, &this.tail[..]), (2, &[1, 2, 9][..]));

    let mut object: Pin<Box<UnsizedPlain<dyn Display>>> = Box::pin(UnsizedPlain {
        anchor: PhantomPinned,
        tail: 42_u8,
    });
    let this = object.as_mut().project();
    let _: Pin<&mut PhantomPinned> = this.anchor;
    let tail: &mut dyn Display = this.tail;
    assert_eq!(tail.to_string(), "42");
    assert_eq!(object.as_ref().project_ref().tail.to_string(), "42");

    let mut borrowing: Pin<Box<UnsizedBorrowing<'_, [u8]>>> = Box::pin(UnsizedBorrowing {
        prefix: "p",
        tail: [7_u8],
    });
    let this = borrowing.as_mut().project();
    let prefix: &mut &str = this.prefix;
    let tail: Pin<&mut [u8]> = this.tail;
    tail.get_mut()[0] += 1;
    *prefix = "q";
    assert_eq!((borrowing.prefix, &borrowing.tail[..]), ("q", &[8][..]));
}

// ---------------------------------------------------------------------------------------------------
// `Self` in the item: in field types, bounds, where clauses, expressions inside types and macro
// calls. In the projection types it must name the item's type: left as it is, it would name the
// projection type, and the annotations below would not compile.

macro_rules! boxed {
    ($ty:ty) => {
        Option<Box<$ty>>
    };
}

#[latchkit(project = ListProj, project_ref = ListProjRef, project_replace = ListOwned)]
struct List<'a, T: PartialEq<Self>>
where
    Self: Sized,
    Option<Self>: Sized,
{
    #[pin]
    head: PhantomData<Self>,
    tail: boxed!(Self),
    parent: Option<&'a Self>,
    measure: fn(&Self) -> usize,
    value: T,
}

/// Compared with the lists that hold it, so that `T: PartialEq<List<T>>` has an instance.
#[derive(Clone, Copy, Debug)]
struct Item(u8);

impl<'a> PartialEq<List<'a, Item>> for Item {
    fn eq(&self, other: &List<'a, Item>) -> bool {
        self.0 == other.value.0
    }
}

fn length<'a, T: PartialEq<List<'a, T>>>(list: &List<'a, T>) -> usize {
    1 + list.tail.as_deref().map_or(0, length)
}

#[test]
fn self_in_fields_and_bounds_means_the_item() {
    let root = List {
        head: PhantomData,
        tail: None,
        parent: None,
        measure: length,
        value: Item(0),
    };
    let mut list = pin!(List {
        head: PhantomData,
        tail: None,
        parent: Some(&root),
        measure: length,
        value: Item(1),
    });
    let this: ListProj<'_, '_, Item> = list.as_mut().project();
    let _: Pin<&mut PhantomData<List<'_, Item>>> = this.head;
    let tail: &mut Option<Box<List<'_, Item>>> = this.tail;
    let parent: &mut Option<&List<'_, Item>> = this.parent;
    // Called with the item itself: a `Self` left in place would ask for the projection type.
    let measure = this.measure;
    *tail = Some(Box::new(List {
        head: PhantomData,
        tail: None,
        parent: None,
        measure: length,
        value: Item(2),
    }));
    assert_eq!(parent.map(|parent| parent.value.0), Some(0));
    assert_eq!(measure(&root), 1);
    let this: ListProjRef<'_, '_, Item> = list.as_ref().project_ref();
    assert_eq!((this.measure)(&list), 2);
    assert!(Item(1) == *list);

    let owned: ListOwned<'_, Item> = list.as_mut().project_replace(List {
        head: PhantomData,
        tail: None,
        parent: None,
        measure: length,
        value: Item(3),
    });
    let _: PhantomData<PhantomData<List<'_, Item>>> = owned.head;
    assert_eq!(owned.tail.map(|tail| tail.value.0), Some(2));
}

/// `Self` inside an expression in a type: the array length `Self::LEN` must find the item's constant.
#[latchkit]
struct Buffer {
    #[pin]
    bytes: [u8; Self::LEN],
    spare: [u8; <Self>::LEN],
}

impl Buffer {
    const LEN: usize = 4;
}

#[latchkit(project = TreeProj)]
enum Tree<T> {
    Leaf(#[pin] T),
    Node {
        left: Box<Self>,
        right: Option<Box<Self>>,
    },
}

#[test]
fn self_in_expressions_and_in_enum_variants() {
    let mut buffer = pin!(Buffer {
        bytes: [0; 4],
        spare: [1; 4]
    });
    let this = buffer.as_mut().project();
    let bytes: Pin<&mut [u8; 4]> = this.bytes;
    let spare: &mut [u8; 4] = this.spare;
    bytes.get_mut().copy_from_slice(spare);
    assert_eq!(buffer.bytes, [1; 4]);

    let mut tree = pin!(Tree::Node {
        left: Box::new(Tree::Leaf(1)),
        right: None
    });
    match tree.as_mut().project() {
        TreeProj::Node { left, right } => {
            let left: &mut Box<Tree<i32>> = left;
            let right: &mut Option<Box<Tree<i32>>> = right;
            *right = Some(std::mem::replace(left, Box::new(Tree::Leaf(2))));
        }
        TreeProj::Leaf(_) => unreachable!(),
    }
    let Tree::Node {
        left,
        right: Some(right),
    } = &*tree
    else {
        unreachable!()
    };
    assert!(matches!(
        (&**left, &**right),
        (Tree::Leaf(2), Tree::Leaf(1))
    ));
}

// ---------------------------------------------------------------------------------------------------
// Raw identifiers as the item's and the fields' names.

#[latchkit(project_replace)]
struct r#Move {
    #[pin]
    r#type: PhantomPinned,
    r#match: u8,
}

#[test]
fn raw_identifiers() {
    let mut value = pin!(r#Move {
        r#type: PhantomPinned,
        r#match: 1
    });
    let this = value.as_mut().project();
    let _: Pin<&mut PhantomPinned> = this.r#type;
    *this.r#match += 1;
    assert_eq!(*value.as_ref().project_ref().r#match, 2);
    let owned = value.as_mut().project_replace(Move {
        r#type: PhantomPinned,
        r#match: 0,
    });
    assert_eq!(owned.r#match, 2);
}

/// A field's own binder named like the projection lifetime: the generated one takes another name.
#[latchkit(project = BinderInFieldProj)]
struct BinderInField {
    #[pin]
    first: for<'pin> fn(&'pin u8) -> u8,
    then: Box<dyn for<'pin> Fn(&'pin u8) -> u8>,
}

#[test]
fn a_binder_in_a_field_named_like_the_projection_lifetime() {
    fn double(x: &u8) -> u8 {
        x * 2
    }
    let mut value = pin!(BinderInField {
        first: double,
        then: Box::new(|x| x + 1),
    });
    let BinderInFieldProj { first, then } = value.as_mut().project();
    assert_eq!((then)(&(*first)(&3)), 7);
}
