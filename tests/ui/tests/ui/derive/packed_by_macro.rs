// `#[repr(packed)]` that reaches the item through a `meta` fragment is the representation rustc
// reads, and the scan of the item's attributes reads it too, at the tokens the macro's caller wrote.
// (The borrows of every field in the generated alignment check stand behind the scan.)
use latchkit::latchkit;

macro_rules! with_attribute {
    (#[$attribute:meta] $item:item) => {
        #[$attribute]
        $item
    };
}

with_attribute! {
    #[repr(packed)]
    #[latchkit]
    struct Hidden {
        #[pin]
        field: u16,
        other: u32,
    }
}

fn main() {}
