// The derive that `#[latchkit]` places on the item is not written by hand: without the attribute's
// carrier it has no arguments to read and stops with an error instead of guessing.
#[derive(latchkit::__private::__LatchkitInternalDerive)]
struct NoCarrier {
    #[pin]
    field: u8,
}

#[derive(latchkit::__private::__LatchkitInternalDerive)]
#[pin()]
struct EmptyCarrier(u8);

#[derive(latchkit::__private::__LatchkitInternalDerive)]
#[pin(something)]
struct OtherCarrier(u8);

#[derive(latchkit::__private::__LatchkitInternalDerive)]
#[pin]
struct BareCarrier(u8);

#[derive(latchkit::__private::__LatchkitInternalDerive)]
#[pin(__private())]
#[pin(__private())]
struct TwoCarriers(u8);

#[derive(latchkit::__private::__LatchkitInternalDerive)]
#[pin(__private(PinnedDrop) extra)]
struct TrailingToken(u8);

#[derive(latchkit::__private::__LatchkitInternalDerive)]
#[pin(__private())]
union Union {
    field: u8,
}

fn main() {}
