//! The jobserver client of build.rs against real pipes and fifos: tokens are taken without
//! waiting, the inherited descriptor keeps its flags, every byte taken goes back, and descriptors
//! that are not one pipe are not used. A process of its own, since it sets `CARGO_MAKEFLAGS`.

#[allow(dead_code)]
#[path = "../../../latchkit-macros/build/jobserver.rs"]
mod jobserver;

use std::io::{Read, Write};
use std::os::unix::io::AsRawFd;
use std::process::Command;
use std::time::{Duration, Instant};

/// The `flags:` of a descriptor's file description, as the kernel reports them.
fn description_flags(fd: i32) -> u32 {
    let info = std::fs::read_to_string(format!("/proc/self/fdinfo/{fd}")).expect("fdinfo");
    for line in info.lines() {
        if let Some(flags) = line.strip_prefix("flags:") {
            return u32::from_str_radix(flags.trim(), 8).expect("octal flags");
        }
    }
    panic!("no flags in fdinfo of {fd}")
}

fn take_all(tokens: &mut jobserver::Tokens) -> usize {
    let mut taken = 0;
    while tokens.try_acquire() {
        taken += 1;
    }
    taken
}

fn connect(makeflags: &str) -> Option<jobserver::Tokens> {
    std::env::set_var("CARGO_MAKEFLAGS", makeflags);
    jobserver::Tokens::from_env()
}

#[test]
fn tokens_come_without_waiting_and_go_back_byte_for_byte() {
    // A read that blocks would hang the test instead of failing it.
    std::thread::spawn(|| {
        std::thread::sleep(Duration::from_secs(60));
        eprintln!("the jobserver client blocked");
        std::process::exit(1);
    });

    // An inherited pipe, as cargo passes its own.
    let (mut reader, mut writer) = std::io::pipe().expect("pipe");
    let (r, w) = (reader.as_raw_fd(), writer.as_raw_fd());
    let before = description_flags(r);
    writer.write_all(b"+|").expect("tokens");
    let mut tokens = connect(&format!(
        "-j --jobserver-fds={r},{w} --jobserver-auth={r},{w}"
    ))
    .expect("the pipe's jobserver");
    assert_eq!(take_all(&mut tokens), 2);
    assert_eq!(tokens.held(), 2);
    assert_eq!(
        description_flags(r),
        before,
        "the shared description changed"
    );

    // No token: the wait lasts its timeout; a token written: it ends at once.
    let start = Instant::now();
    tokens.wait(Duration::from_millis(100));
    assert!(
        start.elapsed() >= Duration::from_millis(90),
        "{:?}",
        start.elapsed()
    );
    writer.write_all(b"*").expect("token");
    let start = Instant::now();
    tokens.wait(Duration::from_secs(20));
    assert!(
        start.elapsed() < Duration::from_secs(5),
        "{:?}",
        start.elapsed()
    );
    assert_eq!(take_all(&mut tokens), 1);

    tokens.release();
    assert_eq!(tokens.held(), 2);
    // Dropped, as the build drops them before it fails: the rest go back.
    drop(tokens);
    let mut back = [0u8; 3];
    reader.read_exact(&mut back).expect("the tokens back");
    back.sort();
    assert_eq!(&back, b"*+|");

    // A named fifo, as make 4.4 may pass.
    let dir = std::env::temp_dir().join(format!("latchkit-jobserver-{}", std::process::id()));
    let _ = std::fs::remove_dir_all(&dir);
    std::fs::create_dir_all(&dir).expect("temporary directory");
    let fifo = dir.join("fifo");
    assert!(Command::new("mkfifo")
        .arg(&fifo)
        .status()
        .expect("mkfifo")
        .success());
    let mut held_open = std::fs::OpenOptions::new()
        .read(true)
        .write(true)
        .open(&fifo)
        .expect("the fifo");
    held_open.write_all(b"++").expect("tokens");
    let mut tokens = connect(&format!("-j3 --jobserver-auth=fifo:{}", fifo.display()))
        .expect("the fifo's jobserver");
    assert_eq!(take_all(&mut tokens), 2);
    tokens.release_all();
    assert_eq!(tokens.held(), 0);
    let mut back = [0u8; 2];
    held_open.read_exact(&mut back).expect("the tokens back");
    assert_eq!(&back, b"++");
    let _ = std::fs::remove_dir_all(&dir);

    // Descriptors that are not the two ends of one pipe, or not open: nothing is taken from them.
    let (other_reader, _other_writer) = std::io::pipe().expect("pipe");
    let file = std::fs::File::open("/dev/null").expect("/dev/null");
    let cases = [
        format!("--jobserver-auth={},{w}", other_reader.as_raw_fd()),
        format!("--jobserver-auth={0},{0}", file.as_raw_fd()),
        "--jobserver-auth=900,901".to_string(),
        format!("--jobserver-auth=fifo:{}", dir.join("gone").display()),
    ];
    for makeflags in cases {
        assert!(connect(&makeflags).is_none(), "{makeflags}");
    }
    std::env::remove_var("CARGO_MAKEFLAGS");
    assert!(jobserver::Tokens::from_env().is_none());
}

/// The script reads counts by hand: the same values, and the same refusals, as `str::parse`.
#[test]
fn counts_read_as_the_standard_parser_reads_them() {
    let max = usize::MAX.to_string();
    let over = format!("{max}0");
    let inputs = [
        "0", "3", "+4", "015", "", "+", "-1", "3 ", " 3", "1_0", "4a", "++1", "\u{0663}", &max,
        &over,
    ];
    for text in inputs {
        assert_eq!(
            jobserver::decimal(text),
            text.parse::<usize>().ok(),
            "{text:?}"
        );
    }
}
