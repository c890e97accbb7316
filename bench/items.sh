#!/usr/bin/env bash
# Prints the body of a crate of COUNT items under `#[latchkit]`, cycling through five shapes (a
# struct with named fields, a tuple struct, an enum with named projections, a struct with a
# lifetime, a const parameter and a where clause under `!Unpin`, one with `project_replace`).
# The benchmarks write `#![allow(dead_code)]` and a `use … as latchkit;` above it, so that every macro pair reads the same text.
#
# usage: bench/items.sh COUNT
set -euo pipefail
count=${1:?usage: items.sh COUNT}

for ((i = 0; i < count; i++)); do
  case $((i % 5)) in
    0) cat <<ITEM
/// A future with a counter beside it.
#[latchkit]
pub struct Named$i<T, U> {
    #[pin]
    future: T,
    count: u32,
    pub label: U,
}
ITEM
      ;;
    1) cat <<ITEM
#[latchkit]
struct Tuple$i<T>(#[pin] T, u8, &'static str);
ITEM
      ;;
    2) cat <<ITEM
#[latchkit(project = Enum${i}Proj, project_ref = Enum${i}ProjRef)]
enum Enum$i<A, B> {
    Struct {
        #[pin]
        a: A,
        b: u8,
    },
    Tuple(#[pin] B, u16),
    Unit,
}
ITEM
      ;;
    3) cat <<ITEM
#[latchkit(!Unpin)]
pub(crate) struct Bounded$i<'a, T: Clone + 'a, const N: usize>
where
    T: Send,
{
    #[pin]
    inner: T,
    slice: &'a [u8; N],
}
ITEM
      ;;
    4) cat <<ITEM
#[latchkit(project_replace)]
struct Replace$i<T> {
    #[pin]
    a: T,
    b: Vec<T>,
    c: Option<Box<dyn Fn(&T) -> bool>>,
}
ITEM
      ;;
  esac
done
