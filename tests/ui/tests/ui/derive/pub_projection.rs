// The projection types of a `pub` item are `pub(crate)`, also when the visibility comes from a
// macro's `vis` fragment: they cannot be re-exported as public.
mod shapes {
    use latchkit::latchkit;

    #[latchkit(project = PublicProj)]
    pub struct Public {
        #[pin]
        pub field: u8,
    }

    macro_rules! declare {
        ($vis:vis struct $name:ident, $proj:ident) => {
            #[latchkit(project_ref = $proj)]
            $vis struct $name(#[pin] u8);
        };
    }

    declare!(pub struct FromMacro, FromMacroProjRef);
}

#[allow(unused_imports)]
pub use shapes::{FromMacroProjRef, PublicProj};

fn main() {}
