// The forms of `repr(packed)` that rustc reads as packed, through `macro_rules!` fragments and
// under raw names, are refused as `#[repr(packed)]` is.
use latchkit::latchkit;

macro_rules! with_attribute {
    ($name:ident, #[$m:meta]) => {
        #[latchkit]
        #[$m]
        struct $name {
            #[pin]
            field: u8,
        }
    };
}

macro_rules! with_repr {
    ($name:ident, $r:meta) => {
        #[latchkit]
        #[repr($r)]
        struct $name {
            #[pin]
            field: u8,
        }
    };
}

with_attribute!(WholeAttribute, #[repr(packed)]);
with_repr!(ReprItem, packed);
with_repr!(ReprNameValue, packed = 2);

#[latchkit]
#[repr(r#packed)]
struct RawPacked {
    #[pin]
    field: u8,
}

#[latchkit]
#[r#repr(packed)]
struct RawRepr {
    #[pin]
    field: u8,
}

fn main() {}
