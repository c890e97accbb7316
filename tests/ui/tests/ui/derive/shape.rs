// Items that have nothing to project, or that the projections cannot rebuild.
use latchkit::latchkit;

#[latchkit]
struct Unit;

#[latchkit]
struct EmptyBraces {}

#[latchkit]
struct EmptyParens();

#[latchkit]
enum NoVariants {}

#[latchkit]
enum NoFields {
    A,
    B,
}

#[latchkit]
#[repr(u8)]
enum Discriminant {
    A(u8),
    B = 2,
}

// The discriminant is reported before the lack of fields.
#[latchkit]
enum OnlyDiscriminant {
    A = 1,
}

#[latchkit]
enum PinOnVariant {
    #[pin]
    A(u8),
}

// An enum has no owned projection without a name for it; this is reported before anything else.
#[latchkit(project_replace)]
enum BareReplace {}

fn main() {}
