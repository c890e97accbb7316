//! Turns the expansions that expand.sh captured from ours (the file named by
//! `LATCHKIT_SAME_OUTPUT`: records of an item name, a NUL, the code, a NUL) into the token
//! programs the derive plays back: lexed here, outside the compiler, by proc-macro2's own lexer,
//! so that the measured expansion does no lexing, as quote-generated code does none.
//!
//! A program is a run of operations, each a kind byte, the length of its text in decimal, `:`
//! and the text: `i` identifier, `r` raw identifier (text without `r#`), `j`/`a` punctuation
//! joint/alone, `l` literal, `(` `[` `{` `0` a group opening (`0` invisible), `)` its end.

use proc_macro2::{Delimiter, Spacing, TokenStream, TokenTree};
use std::fmt::Write as _;
use std::path::Path;

fn op(out: &mut String, kind: char, text: &str) {
    let _ = write!(out, "{kind}{}:{text}", text.len());
}

fn program(out: &mut String, tokens: TokenStream) {
    for token in tokens {
        match token {
            TokenTree::Ident(ident) => {
                let text = ident.to_string();
                match text.strip_prefix("r#") {
                    Some(raw) => op(out, 'r', raw),
                    None => op(out, 'i', &text),
                }
            }
            TokenTree::Punct(punct) => {
                let kind = if punct.spacing() == Spacing::Joint {
                    'j'
                } else {
                    'a'
                };
                op(out, kind, punct.as_char().encode_utf8(&mut [0; 4]));
            }
            TokenTree::Literal(literal) => op(out, 'l', &literal.to_string()),
            TokenTree::Group(group) => {
                let open = match group.delimiter() {
                    Delimiter::Parenthesis => '(',
                    Delimiter::Bracket => '[',
                    Delimiter::Brace => '{',
                    Delimiter::None => '0',
                };
                op(out, open, "");
                program(out, group.stream());
                op(out, ')', "");
            }
        }
    }
}

fn main() {
    println!("cargo:rerun-if-env-changed=LATCHKIT_SAME_OUTPUT");
    let out_dir = std::env::var("OUT_DIR").expect("cargo sets OUT_DIR");
    let mut programs = String::new();
    let mut index = String::from("&[\n");
    if let Ok(path) = std::env::var("LATCHKIT_SAME_OUTPUT") {
        println!("cargo:rerun-if-changed={path}");
        let text =
            std::fs::read_to_string(&path).unwrap_or_else(|e| panic!("cannot read {path}: {e}"));
        let mut fields = text.split('\0');
        while let (Some(name), Some(code)) = (fields.next(), fields.next()) {
            let tokens: TokenStream = code
                .parse()
                .unwrap_or_else(|e| panic!("the captured expansion of {name} lexes: {e:?}"));
            let start = programs.len();
            program(&mut programs, tokens);
            let _ = writeln!(index, "    ({name:?}, {start}, {}),", programs.len());
        }
    }
    index.push(']');
    std::fs::write(Path::new(&out_dir).join("programs.txt"), programs)
        .expect("OUT_DIR is writable");
    std::fs::write(Path::new(&out_dir).join("index.rs"), index).expect("OUT_DIR is writable");
}
