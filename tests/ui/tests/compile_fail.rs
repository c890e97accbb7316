//! Errors of the macros, checked with the message and the caret where the compiler prints them.

use std::sync::Once;

/// The compile-fail cases under `dir`.
fn compile_fail(dir: &str) {
    static QUIET: Once = Once::new();
    QUIET.call_once(link_cargo_config);
    trybuild::TestCases::new().compile_fail(format!("tests/ui/{dir}/*.rs"));
}

/// trybuild writes the cargo configuration of the project it builds to `.cargo/config`, which cargo
/// still reads but calls deprecated in every build of every case. Cargo reads that name without a
/// word when it is a link to `config.toml`, the name it wants: trybuild's write then goes through
/// the link.
fn link_cargo_config() {
    #[cfg(unix)]
    {
        use std::fs;
        use std::path::PathBuf;
        // This test runs as `<target>/debug/deps/compile_fail-…`; trybuild's project lives in
        // `<target>/tests/trybuild/<package>`.
        let exe = std::env::current_exe().expect("the test knows its own path");
        let target: PathBuf = exe
            .ancestors()
            .nth(3)
            .expect("a test binary under a target directory")
            .into();
        let dir = target
            .join("tests/trybuild")
            .join(env!("CARGO_PKG_NAME"))
            .join(".cargo");
        let config = dir.join("config");
        let config_toml = dir.join("config.toml");
        if fs::read_link(&config).ok().as_ref() == Some(&config_toml) {
            return;
        }
        fs::create_dir_all(&dir).expect("trybuild's project directory can be made");
        if !config_toml.exists() {
            fs::write(&config_toml, "").expect("config.toml can be written");
        }
        let _ = fs::remove_file(&config);
        std::os::unix::fs::symlink(&config_toml, &config).expect("config can link to config.toml");
    }
}

#[test]
fn attribute() {
    compile_fail("attribute");
}

#[test]
fn pinned_drop() {
    compile_fail("pinned_drop");
}

#[test]
fn derive() {
    compile_fail("derive");
}

#[test]
fn unpin() {
    compile_fail("unpin");
}

#[test]
fn drop() {
    compile_fail("drop");
}
