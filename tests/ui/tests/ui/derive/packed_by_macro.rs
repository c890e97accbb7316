// `#[repr(packed)]` that reaches the item through a `meta` fragment is not seen by the scan of the
// item's attributes; the borrows of every field in the generated alignment check still reject it.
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
