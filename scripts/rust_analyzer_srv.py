#!/usr/bin/env python3
"""The built macro crate inside rust-analyzer's proc-macro server, as an IDE runs it.

Starts the toolchain's `rust-analyzer-proc-macro-srv` (the sysroot's `libexec/`), asks it for the
macros of the given library, and has it expand `#[latchkit]` on a struct, the derive that this
expansion adds, and `#[latchkit]` on a function, checking the tokens that come back and their spans.
Exits 77 with a message when the toolchain has no server.

The server speaks JSON, one message a line, on stdin and stdout. Token streams travel as "flat
trees" in the server's token-id span mode, where each token's span is a number the client chose:
  subtree     5 words a group: open span, close span, delimiter (0 none, 1 parenthesis, 2 brace,
              3 bracket), first and end index of its children in token_tree
  ident       3 words: span, index into text, raw flag
  punct       3 words: span, char, spacing (0 alone, 1 joint)
  literal     4 words: span, index into text, kind, index of the suffix into text or u32::MAX
  token_tree  one word a child: index << 2 | 0 subtree, 1 literal, 2 punct, 3 ident
Subtree 0 is the whole stream; a group's children are numbered after it, level by level.

Usage: rust_analyzer_srv.py MACRO_LIBRARY.so
"""

import json
import os
import re
import subprocess
import sys

# The only version whose flat trees this script writes and reads.
API_VERSION = 6
NO_SUFFIX = 0xFFFF_FFFF
CALL_SITE, DEF_SITE, MIXED_SITE = 0, 1, 2
DELIMITERS = {"(": (1, ")"), "{": (2, "}"), "[": (3, "]")}
CLOSERS = {1: ")", 2: "}", 3: "]"}
OPENERS = {1: "(", 2: "{", 3: "["}
# The kind the server gives a string literal, whose text comes without its quotes: the only kind
# of literal in the outputs checked here.
LITERAL_STR = 5


class Group:
    def __init__(self, delimiter, open_span, close_span, children):
        self.delimiter = delimiter
        self.open_span = open_span
        self.close_span = close_span
        self.children = children


class Leaf:
    def __init__(self, kind, text, span, joint=False):
        self.kind = kind  # "ident", "punct" or "literal"
        self.text = text
        self.span = span
        self.joint = joint


def lex(source, first_span):
    """Token trees of a small Rust snippet (identifiers, punctuation, groups: all our inputs have),
    each token spanned with the next number from `first_span` on. Returns the trees and a map from
    span to the token's text and position in `source`, for the checks."""
    spans = {}
    next_span = [first_span]

    def span_of(text, at):
        span = next_span[0]
        next_span[0] += 1
        spans[span] = (text, at)
        return span

    stack = [[]]
    opens = []
    at = 0
    while at < len(source):
        c = source[at]
        if c.isspace():
            at += 1
            continue
        word = re.match(r"[A-Za-z_][A-Za-z0-9_]*", source[at:])
        if word:
            stack[-1].append(Leaf("ident", word.group(), span_of(word.group(), at)))
            at += len(word.group())
            continue
        if c in DELIMITERS:
            opens.append((DELIMITERS[c][0], span_of(c, at)))
            stack.append([])
        elif c in ")}]":
            delimiter, open_span = opens.pop()
            if CLOSERS[delimiter] != c:
                raise ValueError(f"unbalanced {c} at {at}")
            children = stack.pop()
            stack[-1].append(Group(delimiter, open_span, span_of(c, at), children))
        else:
            joint = at + 1 < len(source) and source[at + 1] in "!#$%&*+-./:;<=>?@^|~'"
            stack[-1].append(Leaf("punct", c, span_of(c, at), joint))
        at += 1
    if opens:
        raise ValueError("unclosed group")
    return stack[0], spans


def encode(trees):
    """The flat tree of a stream."""
    flat = {k: [] for k in ("subtree", "literal", "punct", "ident", "token_tree", "text")}
    work = [(0, Group(0, CALL_SITE, CALL_SITE, trees))]
    flat["subtree"].extend([0] * 5)
    while work:
        index, group = work.pop(0)
        first = len(flat["token_tree"])
        for tree in group.children:
            if isinstance(tree, Group):
                child = len(flat["subtree"]) // 5
                flat["subtree"].extend([0] * 5)
                work.append((child, tree))
                flat["token_tree"].append(child << 2 | 0)
            elif tree.kind == "ident":
                flat["token_tree"].append(len(flat["ident"]) // 3 << 2 | 3)
                flat["ident"].extend([tree.span, len(flat["text"]), 0])
                flat["text"].append(tree.text)
            elif tree.kind == "punct":
                flat["token_tree"].append(len(flat["punct"]) // 3 << 2 | 2)
                flat["punct"].extend([tree.span, ord(tree.text), 1 if tree.joint else 0])
            else:
                raise ValueError(f"no literals in inputs: {tree.text}")
        flat["subtree"][index * 5 : index * 5 + 5] = [
            group.open_span,
            group.close_span,
            group.delimiter,
            first,
            len(flat["token_tree"]),
        ]
    return flat


def decode(flat):
    """The trees of subtree 0 of a flat tree."""

    def group(index):
        open_span, close_span, delimiter, first, end = flat["subtree"][index * 5 : index * 5 + 5]
        children = []
        for word in flat["token_tree"][first:end]:
            tag, at = word & 3, word >> 2
            if tag == 0:
                children.append(group(at))
            elif tag == 1:
                span, text, kind, suffix = flat["literal"][at * 4 : at * 4 + 4]
                text = flat["text"][text]
                if kind == LITERAL_STR:
                    text = '"' + text + '"'
                if suffix != NO_SUFFIX:
                    text += flat["text"][suffix]
                children.append(Leaf("literal", text, span))
            elif tag == 2:
                span, char, spacing = flat["punct"][at * 3 : at * 3 + 3]
                children.append(Leaf("punct", chr(char), span, spacing == 1))
            else:
                span, text, raw = flat["ident"][at * 3 : at * 3 + 3]
                children.append(Leaf("ident", ("r#" if raw else "") + flat["text"][text], span))
        return Group(delimiter, open_span, close_span, children)

    return group(0).children


def show(trees):
    """A stream as text: one space between tokens, none after a joint punct."""
    out = []

    def walk(trees):
        for tree in trees:
            if isinstance(tree, Group):
                if tree.delimiter:
                    out.append((OPENERS[tree.delimiter], False))
                walk(tree.children)
                if tree.delimiter:
                    out.append((CLOSERS[tree.delimiter], False))
            else:
                out.append((tree.text, tree.kind == "punct" and tree.joint))
    walk(trees)
    text = ""
    for i, (token, joint) in enumerate(out):
        text += token
        if i + 1 < len(out) and not joint:
            text += " "
    return text


def leaves(trees):
    for tree in trees:
        if isinstance(tree, Group):
            yield Leaf("punct", OPENERS.get(tree.delimiter, ""), tree.open_span)
            yield from leaves(tree.children)
            yield Leaf("punct", CLOSERS.get(tree.delimiter, ""), tree.close_span)
        else:
            yield tree


class Server:
    def __init__(self, path):
        env = dict(os.environ, RUST_ANALYZER_INTERNALS_DO_NOT_USE="this is unstable")
        self.process = subprocess.Popen(
            [path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True
        )

    def ask(self, request):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError(f"the server closed its output after {list(request)[0]}")
        return json.loads(line)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


failures = []


def check(what, got, expected):
    if got == expected:
        print(f"ok: {what}")
    else:
        failures.append(what)
        print(f"FAILED: {what}\n  expected: {expected!r}\n  got:      {got!r}")


def expand(server, library, name, item, args=None):
    request = {
        "lib": library,
        "env": [],
        "current_dir": os.getcwd(),
        "macro_body": encode(item),
        "macro_name": name,
        "attributes": encode(args) if args is not None else None,
        "has_global_spans": {"def_site": DEF_SITE, "call_site": CALL_SITE, "mixed_site": MIXED_SITE},
    }
    answer = server.ask({"ExpandMacro": request})["ExpandMacro"]
    if "Ok" not in answer:
        raise RuntimeError(f"expanding {name} failed: {answer}")
    return decode(answer["Ok"])


STRUCT = "struct Wrapper<T> { #[pin] inner: T, count: u32 }"
# As `show` prints streams: the derive and its carrier of the (here empty) arguments, then the item.
ATTRIBUTE_OUTPUT = (
    "# [ derive ( :: latchkit :: __private :: __LatchkitInternalDerive ) ] "
    "# [ pin ( __private ( ) ) ] "
    "struct Wrapper < T > { # [ pin ] inner : T , count : u32 }"
)
MISUSE = "fn function() {}"
MISUSE_MESSAGE = '"#[latchkit] attribute may only be used on structs or enums"'


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    library = os.path.abspath(sys.argv[1])
    sysroot = subprocess.run(
        ["rustc", "--print", "sysroot"], capture_output=True, text=True, check=True
    ).stdout.strip()
    server_path = os.path.join(sysroot, "libexec", "rust-analyzer-proc-macro-srv")
    if not os.access(server_path, os.X_OK):
        print(f"skipped: this toolchain has no {server_path}")
        print("(rustup's toolchains ship it with rustc; some distributions' packages leave it out)")
        return 77

    server = Server(server_path)
    try:
        version = server.ask({"ApiVersionCheck": {}})["ApiVersionCheck"]
        if version < API_VERSION:
            print(f"skipped: the server speaks version {version}, older than {API_VERSION}")
            return 77
        print(f"server {server_path}, protocol version {version}")

        macros = server.ask({"ListMacros": {"dylib_path": library}})["ListMacros"]
        check(
            "the server lists the three macros",
            macros,
            {
                "Ok": [
                    ["latchkit", "Attr"],
                    ["pinned_drop", "Attr"],
                    ["__LatchkitInternalDerive", "CustomDerive"],
                ]
            },
        )

        item, item_spans = lex(STRUCT, 100)
        output = expand(server, library, "latchkit", item, args=[])
        check("#[latchkit] on a struct", show(output), ATTRIBUTE_OUTPUT)
        # The item comes back as the user wrote it: every one of its tokens keeps its own span.
        kept = [leaf.span for leaf in leaves(output) if leaf.span in item_spans]
        check("the struct's tokens keep their spans", kept, sorted(item_spans))

        derived = show(expand(server, library, "__LatchkitInternalDerive", output))
        # Its projections, which the IDE completes on: the pinned field pinned, the other plain.
        check(
            "the derive generates the projection methods and fields",
            [
                piece in derived
                for piece in (
                    "fn project < 'pin > (",
                    "fn project_ref < 'pin > (",
                    "inner : :: latchkit :: __private :: Pin <& 'pin mut ( T ) > ,",
                    "count : & 'pin mut ( u32 ) ,",
                )
            ],
            [True] * 4,
        )

        misuse, misuse_spans = lex(MISUSE, 200)
        errors = expand(server, library, "latchkit", misuse, args=[])
        shown = show(errors)
        check(
            "#[latchkit] on a function is a compile error",
            shown,
            f":: core :: compile_error ! {{ {MISUSE_MESSAGE} }}",
        )
        # The error covers the function, from `fn` to its last token: the path and `!` carry the
        # first span, the braces and the message the last, which is how rustc joins them.
        spans = [misuse_spans.get(leaf.span, ("?",))[0] for leaf in leaves(errors)]
        check(
            "the error is spanned from the function's first token to its last",
            spans,
            ["fn"] * 7 + ["}"] * 3,
        )
    finally:
        server.close()

    if failures:
        print(f"{len(failures)} check(s) failed: {', '.join(failures)}")
        return 1
    print("rust-analyzer's proc-macro server lists and expands the macros")
    return 0


if __name__ == "__main__":
    sys.exit(main())
