// The user's `drop` is a safe method: a target feature on it would be one the generated `Drop`
// never checks for, so safe code would run instructions the processor may not have.
use std::pin::Pin;

use latchkit::{latchkit, pinned_drop};

#[latchkit(PinnedDrop)]
struct Direct {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for Direct {
    #[target_feature(enable = "avx2")]
    fn drop(self: Pin<&mut Self>) {}
}

#[latchkit(PinnedDrop)]
struct UnderCfgAttr {
    field: u8,
}

#[pinned_drop]
impl PinnedDrop for UnderCfgAttr {
    #[inline]
    #[cfg_attr(all(), target_feature(enable = "avx2"))]
    fn drop(self: Pin<&mut Self>) {}
}

macro_rules! with_attribute {
    ($name:ident, #[$m:meta]) => {
        #[latchkit(PinnedDrop)]
        struct $name {
            field: u8,
        }

        #[pinned_drop]
        impl PinnedDrop for $name {
            #[$m]
            fn drop(self: Pin<&mut Self>) {}
        }
    };
}

with_attribute!(Fragment, #[target_feature(enable = "avx2")]);

fn main() {}
