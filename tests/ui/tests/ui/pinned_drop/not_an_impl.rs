use latchkit::pinned_drop;

#[pinned_drop]
struct NotAnImpl;

#[pinned_drop(whatever, the = arguments)]
pub fn not_an_impl_either() {}

fn main() {}
