//! A crate that offers latchkit to its own users: they depend on `facade` alone and write
//! `#[latchkit(crate = ::facade::latchkit)]`, the path under which this crate re-exports it.

pub use latchkit;
