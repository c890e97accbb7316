// A packed layout cannot be projected: fields of a packed struct may be unaligned.
use latchkit::latchkit;

#[latchkit]
#[repr(packed)]
struct Packed {
    #[pin]
    field: u16,
}

#[latchkit]
#[repr(C, packed(2))]
struct PackedInList(#[pin] u32);

#[latchkit]
#[repr(C)]
#[repr(packed)]
struct PackedInSecondRepr {
    field: u8,
}

// The check runs before the one for zero fields.
#[latchkit]
#[repr(packed)]
struct PackedUnit;

#[latchkit]
#[repr(packed = 2)]
struct NameValue {
    field: u8,
}

#[latchkit(project = PackedEnumProj)]
#[repr(packed)]
enum PackedEnum {
    A(u8),
}

fn main() {}
