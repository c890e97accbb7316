//! The exact command lines the build script runs, per compiler family and target, and the
//! conventions of `cc`-based scripts that change them.

use std::path::{Path, PathBuf};

use crate::cxx::{link_lines, Family, Library, Settings, Toolchain};

fn settings(target: &'static str) -> Settings {
    Settings {
        target,
        cxx: None,
        cxxflags: None,
        ar: None,
        cxxstdlib: None,
        rustc_wrapper: None,
        opt_level: "0",
        debug: false,
        crt_static: false,
    }
}

fn toolchain(settings: &Settings, family: Family) -> Toolchain {
    let include = [PathBuf::from("/core")];
    let defines = ["LATCHKIT_ABI_TAG=v0_1_0".to_string()];
    let library = Library {
        name: "latchkit_core_v0_1_0",
        sources: &[],
        include_dirs: &include,
        defines: &defines,
    };
    Toolchain::new(settings, family, &library)
}

fn compile_line(tools: &Toolchain) -> String {
    tools
        .compile_command(
            Path::new("/out/unity0.cpp"),
            Path::new("/out/unity0.o"),
            Path::new("/out/unity0.d"),
        )
        .join(" ")
}

fn archive_line(tools: &Toolchain) -> String {
    let library = PathBuf::from("/out").join(tools.archive_file("latchkit_core_v0_1_0"));
    tools
        .archive_command(
            &library,
            &[Path::new("/out/unity0.o"), Path::new("/out/unity1.o")],
        )
        .join(" ")
}

const GNU_FLAGS: &str = "-fvisibility=hidden -fvisibility-inlines-hidden -ffunction-sections \
                         -fdata-sections";
const GNU_TAIL: &str = "-I/core -DLATCHKIT_ABI_TAG=v0_1_0 -MMD -MF /out/unity0.d -c \
                        /out/unity0.cpp -o /out/unity0.o";
const MSVC_FLAGS: &str = "/nologo /std:c++17 /EHsc /utf-8 /Gy /Gw /MD";
const MSVC_TAIL: &str = "/I/core /DLATCHKIT_ABI_TAG=v0_1_0 /c /out/unity0.cpp /Fo/out/unity0.o";
const TARGETS: [&str; 5] = [
    "x86_64-unknown-linux-gnu",
    "x86_64-unknown-linux-musl",
    "aarch64-apple-darwin",
    "x86_64-pc-windows-msvc",
    "x86_64-pc-windows-gnu",
];

#[test]
fn every_family_on_every_target_gets_its_own_dialect() {
    for target in TARGETS {
        let windows = target.contains("windows");
        let pic = if windows { "" } else { " -fPIC" };
        let (lib, gnu_ar) = if target.contains("msvc") {
            (
                "latchkit_core_v0_1_0.lib",
                "ar crs /out/latchkit_core_v0_1_0.lib",
            )
        } else {
            (
                "liblatchkit_core_v0_1_0.a",
                "ar crs /out/liblatchkit_core_v0_1_0.a",
            )
        };
        let cases = [
            (
                Family::Gnu,
                "g++",
                format!("g++ -std=c++17{pic} {GNU_FLAGS} -Og {GNU_TAIL}"),
                format!("{gnu_ar} /out/unity0.o /out/unity1.o"),
            ),
            (
                Family::Clang,
                "clang++",
                format!("clang++ -std=c++17{pic} {GNU_FLAGS} -O0 {GNU_TAIL}"),
                format!("{gnu_ar} /out/unity0.o /out/unity1.o"),
            ),
            (
                Family::Msvc,
                "cl",
                format!("cl {MSVC_FLAGS} /O1 {MSVC_TAIL}"),
                format!("lib /nologo /OUT:/out/{lib} /out/unity0.o /out/unity1.o"),
            ),
            (
                Family::ClangCl,
                "clang-cl",
                format!("clang-cl {MSVC_FLAGS} /Od {MSVC_TAIL}"),
                format!("llvm-lib /nologo /OUT:/out/{lib} /out/unity0.o /out/unity1.o"),
            ),
        ];
        for (family, cxx, compile, archive) in cases {
            let mut s = settings(target);
            s.cxx = Some(("CXX", cxx));
            let tools = toolchain(&s, family);
            assert_eq!(compile_line(&tools), compile, "{cxx} for {target}");
            assert_eq!(archive_line(&tools), archive, "{cxx} for {target}");
        }
    }
}

/// `CXX` unset: `cl` where the target's environment is MSVC's, `c++` elsewhere; named compilers
/// by their file name, wherever they live and with or without `.exe`, past a launcher.
#[test]
fn the_family_comes_from_the_compilers_name_or_the_target() {
    use crate::cxx::family_of_settings;
    let cases: [(&str, Option<&str>, Option<Family>); 9] = [
        ("x86_64-pc-windows-msvc", None, Some(Family::Msvc)),
        ("x86_64-unknown-linux-gnu", None, None),
        (
            "x86_64-pc-windows-msvc",
            Some(r"C:\VS\bin\Hostx64\x64\CL.EXE"),
            Some(Family::Msvc),
        ),
        (
            "x86_64-pc-windows-msvc",
            Some("clang-cl --target=x86_64-pc-windows-msvc"),
            Some(Family::ClangCl),
        ),
        (
            "x86_64-pc-windows-gnu",
            Some("x86_64-w64-mingw32-g++-posix"),
            Some(Family::Gnu),
        ),
        (
            "aarch64-apple-darwin",
            Some("/usr/bin/clang++"),
            Some(Family::Clang),
        ),
        (
            "x86_64-unknown-linux-gnu",
            Some("ccache g++"),
            Some(Family::Gnu),
        ),
        (
            "x86_64-unknown-linux-gnu",
            Some("sccache clang++-14"),
            Some(Family::Clang),
        ),
        ("x86_64-unknown-linux-musl", Some("musl-c++"), None),
    ];
    for (target, cxx, family) in cases {
        let mut s = settings(target);
        s.cxx = cxx.map(|cxx| ("CXX", cxx));
        assert_eq!(family_of_settings(&s), family, "{cxx:?} for {target}");
    }
}

/// `RUSTC_WRAPPER` naming a compiler cache leads the compile line (not a launcher `CXX` already
/// names, and no other wrapper); `DEBUG=true` adds debug info; `CXXFLAGS` come after ours so
/// that they win, before the definitions; `crt-static` takes MSVC's static runtime; cargo's
/// levels map onto each dialect's.
#[test]
fn conventions_of_cc_change_the_lines_as_they_do_there() {
    struct Case {
        name: &'static str,
        family: Family,
        target: &'static str,
        cxx: &'static str,
        edit: fn(&mut Settings),
        compile: &'static str,
    }
    let cases = [
        Case {
            name: "sccache as RUSTC_WRAPPER",
            family: Family::Gnu,
            target: "x86_64-unknown-linux-gnu",
            cxx: "g++",
            edit: |s| s.rustc_wrapper = Some("/usr/bin/sccache"),
            compile: "/usr/bin/sccache g++ -std=c++17 -fPIC … -Og",
        },
        Case {
            name: "a wrapper that is no cache",
            family: Family::Gnu,
            target: "x86_64-unknown-linux-gnu",
            cxx: "g++",
            edit: |s| s.rustc_wrapper = Some("clippy-driver-wrapper"),
            compile: "g++ -std=c++17 -fPIC … -Og",
        },
        Case {
            name: "CXX already names a launcher",
            family: Family::Gnu,
            target: "x86_64-unknown-linux-gnu",
            cxx: "ccache g++",
            edit: |s| s.rustc_wrapper = Some("sccache"),
            compile: "ccache g++ -std=c++17 -fPIC … -Og",
        },
        Case {
            name: "sccache before cl",
            family: Family::Msvc,
            target: "x86_64-pc-windows-msvc",
            cxx: "cl.exe",
            edit: |s| s.rustc_wrapper = Some(r"C:\tools\sccache.exe"),
            compile: r"C:\tools\sccache.exe cl.exe /nologo … /MD /O1",
        },
        Case {
            name: "DEBUG=true, GCC",
            family: Family::Gnu,
            target: "x86_64-unknown-linux-gnu",
            cxx: "g++",
            edit: |s| s.debug = true,
            compile: "g++ -std=c++17 -fPIC … -Og -g",
        },
        Case {
            name: "DEBUG=true, cl",
            family: Family::Msvc,
            target: "x86_64-pc-windows-msvc",
            cxx: "cl",
            edit: |s| s.debug = true,
            compile: "cl /nologo … /MD /O1 /Z7",
        },
        Case {
            name: "crt-static",
            family: Family::Msvc,
            target: "x86_64-pc-windows-msvc",
            cxx: "cl",
            edit: |s| s.crt_static = true,
            compile: "cl /nologo … /MT /O1",
        },
        Case {
            name: "release, GCC",
            family: Family::Gnu,
            target: "x86_64-unknown-linux-gnu",
            cxx: "g++",
            edit: |s| s.opt_level = "3",
            compile: "g++ -std=c++17 -fPIC … -O3",
        },
        Case {
            name: "release, clang-cl",
            family: Family::ClangCl,
            target: "x86_64-pc-windows-msvc",
            cxx: "clang-cl",
            edit: |s| s.opt_level = "3",
            compile: "clang-cl /nologo … /MD /O2",
        },
        Case {
            name: "size, clang",
            family: Family::Clang,
            target: "aarch64-apple-darwin",
            cxx: "clang++",
            edit: |s| s.opt_level = "s",
            compile: "clang++ -std=c++17 -fPIC … -Os",
        },
    ];
    for case in cases {
        let mut s = settings(case.target);
        s.cxx = Some(("CXX", case.cxx));
        (case.edit)(&mut s);
        let line = compile_line(&toolchain(&s, case.family));
        // The expectation elides the fixed flags between its first and its last words.
        let (head, tail) = case.compile.split_once(" … ").expect("an elided middle");
        assert!(
            line.starts_with(&format!("{head} ")),
            "{}: {line}",
            case.name
        );
        let after = if case.family.is_msvc() {
            " /I/core /DLATCHKIT_ABI_TAG=v0_1_0 /c"
        } else {
            " -I/core -DLATCHKIT_ABI_TAG=v0_1_0 -MMD"
        };
        assert!(
            line.contains(&format!(" {tail}{after}")),
            "{}: {line}",
            case.name
        );
    }

    // The user's flags after ours and before the definitions; words split as a shell would not
    // (cc splits on whitespace too).
    let mut s = settings("x86_64-unknown-linux-gnu");
    s.cxx = Some(("CXX", "g++"));
    s.cxxflags = Some("-O2  -march=native");
    let line = compile_line(&toolchain(&s, Family::Gnu));
    assert!(
        line.contains(" -Og -I/core -O2 -march=native -DLATCHKIT_ABI_TAG=v0_1_0 -MMD"),
        "{line}"
    );
    // `AR` wins over every default.
    let mut s = settings("x86_64-pc-windows-msvc");
    s.ar = Some("llvm-lib-14");
    assert!(archive_line(&toolchain(&s, Family::Msvc)).starts_with("llvm-lib-14 /nologo /OUT:"));
}

#[test]
fn link_lines_name_the_archive_and_the_runtime() {
    use crate::cxx::runtime_for;
    let cases: [(&str, Option<&str>); 5] = [
        ("x86_64-unknown-linux-gnu", Some("stdc++")),
        ("x86_64-unknown-linux-musl", Some("stdc++")),
        ("aarch64-apple-darwin", Some("c++")),
        ("x86_64-pc-windows-msvc", None),
        ("x86_64-pc-windows-gnu", Some("stdc++")),
    ];
    for (target, runtime) in cases {
        assert_eq!(
            runtime_for(&settings(target), None, "c++"),
            runtime,
            "{target}"
        );
        let mut expected = vec![
            "cargo::rustc-link-search=native=/out".to_string(),
            "cargo::rustc-link-lib=static=latchkit_core_v0_1_0".to_string(),
        ];
        if let Some(runtime) = runtime {
            expected.push(format!("cargo::rustc-link-lib=dylib={runtime}"));
        }
        assert_eq!(
            link_lines(Path::new("/out"), "latchkit_core_v0_1_0", runtime),
            expected
        );
    }
}

/// `CARGO_MAKEFLAGS` as cargo 1.95 passes it to a build script (its own pipe; a fifo it took over
/// from make 4.4, under both names), as make passes it, and the forms this script cannot use.
#[test]
fn cargo_makeflags_name_the_jobserver() {
    use crate::cxx::jobserver::{parse, Auth};
    let fifo = |path| Auth::Fifo(Path::new(path));
    let cases = [
        (
            "-j --jobserver-fds=6,7 --jobserver-auth=6,7",
            Auth::Pipe(6, 7),
        ),
        (" -j2 --jobserver-fds=3,4", Auth::Pipe(3, 4)),
        (
            "-j --jobserver-fds=fifo:/tmp/GMfifo12 --jobserver-auth=fifo:/tmp/GMfifo12",
            fifo("/tmp/GMfifo12"),
        ),
        (
            "--jobserver-auth=3,4 --jobserver-auth=fifo:/run/js",
            fifo("/run/js"),
        ),
        (
            "--jobserver-auth=fifo:/run/js -j --jobserver-auth=8,9",
            Auth::Pipe(8, 9),
        ),
        ("", Auth::None),
        ("-j8 -k", Auth::None),
        ("--jobserver-authority=3,4", Auth::None),
        (
            "-j --jobserver-auth=__rust_jobserver_semaphore_1234",
            Auth::Other("__rust_jobserver_semaphore_1234"),
        ),
        ("--jobserver-auth=-2,-2", Auth::Other("-2,-2")),
        ("--jobserver-fds=3,4x", Auth::Other("3,4x")),
    ];
    for (makeflags, auth) in cases {
        assert_eq!(parse(makeflags), auth, "{makeflags:?}");
    }
}

/// The script's own string search and replace answer as the standard ones do, on the shapes it
/// feeds them: targets, compiler names, compiler output with paths, depfile rules.
#[test]
fn search_and_replace_by_hand_agree_with_the_standard_ones() {
    let texts = [
        "",
        "x86_64-pc-windows-msvc",
        "aarch64-linux-android",
        "clang-cl",
        "x86_64-w64-mingw32-g++",
        "obj.o: a b.cpp \\\n c.h",
        "ääa: ä: b",
        "aaaa",
    ];
    let needles = [
        "-msvc", "android", "clang", "g++", ": ", "ä", "aa", "a", "-", "zz",
    ];
    for text in texts {
        for needle in needles {
            assert_eq!(
                crate::cxx::find(text, needle),
                text.find(needle),
                "{text:?} {needle:?}"
            );
            assert_eq!(crate::cxx::contains(text, needle), text.contains(needle));
            for to in ["", "_", "\\ "] {
                assert_eq!(
                    crate::cxx::replace(text, needle, to),
                    text.replace(needle, to),
                    "{text:?} {needle:?} {to:?}"
                );
            }
        }
    }
}

/// The script's own splitters answer as `split_whitespace`, `split` without empty words and
/// `lines` do, on the shapes they read: flag variables, target features, encoded rustflags,
/// compiler output; and a depfile's rule gives its prerequisites with escaped spaces and
/// continued lines.
#[test]
fn splitting_by_hand_agrees_with_the_standard_splitters() {
    use crate::cxx::jobserver::next_word;
    use crate::cxx::{depfile_inputs, next_line};
    let texts = [
        "",
        "  ",
        "-O2  -march=native",
        "\t-g\n-O1 \x0b-x\x0c",
        "+crt-static,,+sse2,",
        "--cfg\x1ffoo\x1f\x1f-Cdebuginfo=2\x1f",
        "a\u{a0}b\u{2003}c ä\u{3000}",
        "line one\r\nline two\n\nlast",
        "trailing\n",
        "\r\n\r",
    ];
    for text in texts {
        let mut rest = text;
        let mut words = Vec::new();
        while let Some(word) = next_word(&mut rest, None) {
            words.push(word);
        }
        assert_eq!(
            words,
            text.split_whitespace().collect::<Vec<_>>(),
            "{text:?}"
        );
        for separator in [b',', b'\x1f'] {
            let mut rest = text;
            let mut words = Vec::new();
            while let Some(word) = next_word(&mut rest, Some(separator)) {
                words.push(word);
            }
            let expected: Vec<&str> = text
                .split(char::from(separator))
                .filter(|word| !word.is_empty())
                .collect();
            assert_eq!(words, expected, "{text:?} at {separator}");
        }
        let mut rest = text;
        let mut lines = Vec::new();
        while let Some(line) = next_line(&mut rest) {
            lines.push(line);
        }
        assert_eq!(lines, text.lines().collect::<Vec<_>>(), "{text:?}");
    }

    let rules = [
        ("obj.o: a.cpp b.h", vec!["a.cpp", "b.h"]),
        (
            "/out/unity0.o: /out/unity0.cpp \\\n /core/my\\ dir/x.h \\\r\n /core/ä.h\n",
            vec!["/out/unity0.cpp", "/core/my dir/x.h", "/core/ä.h"],
        ),
        ("obj.o:", vec![]),
        ("no rule here", vec![]),
    ];
    for (rule, inputs) in rules {
        assert_eq!(depfile_inputs(rule), inputs, "{rule:?}");
    }
}
