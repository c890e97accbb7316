fn f() {
    let (a, ref b, ref mut c, mut d, _, ..) = t;
    let S { x: 0 | 1, y: ref z, .. } = s;
    let [a, b @ .., c] = arr;
    let &(x, &mut y) = p;
    if let E::V(-1..=1 | 5.., box_ @ Some(_)) = q {}
    let m!() = 1;
    let <T as Tr>::C = 2;
    let (|a| b) = 3;
}
