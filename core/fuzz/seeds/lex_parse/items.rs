#![allow(dead_code)]
//! Inner doc.
use std::{collections::HashMap as Map, fmt::{self, Display}, *};
extern crate alloc as a;
pub(crate) mod m { pub(in crate::m) struct U; }
/// Outer doc.
#[derive(Debug, Clone)]
pub struct S<'a, T: ?Sized + 'a, const N: usize = 3> where T: Clone { pub a: &'a T, b: [u8; N] }
struct Tuple(pub u8, #[pin] i32);
struct Unit;
enum E<T> { A, B(T), C { x: u8 } = 4, }
union Un { a: u32, b: f32 }
const C: u8 = 1; static mut M: &str = "s";
type Alias<T> = Box<dyn Fn(T) -> T + Send + 'static>;
trait Tr<T>: Sized where Self: Copy { type A: Clone = u8; const K: u8; fn f(&self) -> Self::A; fn g(self: Pin<&mut Self>) {} }
impl<T> Tr<T> for S<'_, T> { type A = u8; const K: u8 = 0; fn f(&self) -> u8 { 0 } }
unsafe impl<T: Send> Send for Un {}
impl !Sync for Unit {}
extern "C" { fn puts(s: *const u8) -> i32; static X: u8; }
async unsafe fn h<F: for<'b> Fn(&'b u8)>(f: F, (a, b): (u8, u8), ..: ()) -> impl Iterator<Item = u8> {}
macro_rules! m { ($x:expr) => { $x }; }
m!{ a b c }
