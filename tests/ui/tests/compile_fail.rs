//! Errors of the macros, checked with the message and the caret where the compiler prints them.

#[test]
fn attribute() {
    trybuild::TestCases::new().compile_fail("tests/ui/attribute/*.rs");
}

#[test]
fn pinned_drop() {
    trybuild::TestCases::new().compile_fail("tests/ui/pinned_drop/*.rs");
}

#[test]
fn derive() {
    trybuild::TestCases::new().compile_fail("tests/ui/derive/*.rs");
}

#[test]
fn unpin() {
    trybuild::TestCases::new().compile_fail("tests/ui/unpin/*.rs");
}

#[test]
fn drop() {
    trybuild::TestCases::new().compile_fail("tests/ui/drop/*.rs");
}
