$() struct A;
$(pub) struct B { $(pub(crate)) x: $(Vec<u8>), }
$(#[derive(Debug)] struct C;)
$(fn f() {})
fn g<T: $(Clone)>(x: $(&'a T)) -> $(u8) where $(T): Copy {
    let $(Some(y)) = $(x) else { return $(1) };
    $(a + b) * c;
    $($(1)) .. $(2);
    match $(e) { $(A | B) if $(g) => $({}), _ => $(0) }
    $(m!()) ;
    $($path::to)::f($(a), $(b));
    let _: $(<T as $(Tr)>::A) = $(S { a: 1 });
}
