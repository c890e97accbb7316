//! What several test crates share: trait questions answered while the crate compiles.

/// `implements!(Type: Trait)` is true when `Type: Trait` holds. An inherent constant takes priority
/// over a trait's when its impl's bounds hold, and the trait's blanket default answers otherwise.
macro_rules! implements {
    ($ty:ty : $trait:path) => {{
        struct Probe<T: ?Sized>(::std::marker::PhantomData<T>);
        #[allow(dead_code)]
        trait Fallback {
            const HOLDS: bool = false;
        }
        impl<T: ?Sized> Fallback for Probe<T> {}
        impl<T: ?Sized + $trait> Probe<T> {
            #[allow(dead_code)]
            const HOLDS: bool = true;
        }
        <Probe<$ty>>::HOLDS
    }};
}
