fn main() {
    let x = 1 + 2 * 3 - -4 / 5 % 6 << 7 >> 8 & 9 ^ 10 | 11;
    let y: u8 = if a && b || !c { 1 } else if let Some(z) = w { 2 } else { 3 };
    let Some(v) = opt else { return };
    x += 1; x <<= 2; x = y as u16 as u32;
    let r = &mut *p; let q = &raw const v; let c = |a, b: u8| -> u8 { a + b };
    let m = move || async move { f.await? };
    match e { A | B if g => {}, C { x, .. } => x, D(1..=5, ref mut w @ _) => (), [f, .., l] => {}, _ => unreachable!() }
    'outer: loop { while let Some(x) = it.next() { for i in 0..n { break 'outer 5; } continue; } }
    s.method::<T>(a, b).field.0[1]?; S { a, b: 2, ..Default::default() };
    let t = (1,); let u = (); let arr = [0; 4]; let a2 = [1, 2, 3];
    unsafe { *ptr = 1 }; const { 1 }; async {}; x..; ..y; ..=z; a..b;
    return; yield_now(); "lit"; b'c'; 1.0e10f64; 0xffu8; r#"raw"#; c'x';
}
