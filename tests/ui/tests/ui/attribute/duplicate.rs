// A second `#[latchkit]` is reported over itself, however the first was written.
use latchkit::latchkit;

#[latchkit]
#[latchkit]
struct Twice {
    #[pin]
    field: u8,
}

#[latchkit(project = Proj)]
#[derive(Clone)]
#[latchkit(project = Again)]
struct Apart {
    field: u8,
}


// A second attribute under another path, or under an alias, is the duplicate at its own place.
#[latchkit]
#[latchkit::latchkit]
struct LongerPath {
    #[pin]
    field: u8,
}

mod aliased {
    use latchkit::latchkit as projected;

    #[projected]
    #[projected(project = Again)]
    struct Alias {
        #[pin]
        field: u8,
    }
}

fn main() {}
