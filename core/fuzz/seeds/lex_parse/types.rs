type A = <Vec<T> as IntoIterator>::Item;
type B = &'static mut [(u8, &dyn Trait<'a, Assoc = u8>); 16];
type C = fn(u8, ...) -> !;
type D = unsafe extern "C" fn(*mut u8, *const ()) -> Option<Box<dyn for<'a> Fn(&'a str) + Send>>;
type E = impl Future<Output = ()> + use<'a, T>;
type F = m!(tokens);
type G = (((u8)));
type H = Fn(A) -> B;
type I = [_; N::<{ 1 + 2 }>];
