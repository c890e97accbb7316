fn f() { let s = "unterminated
