// Malformed, unknown and repeated arguments: each item fails with its own message at the tokens at
// fault, and only the first fault of an item is reported.
use latchkit::latchkit;

#[latchkit(unknown)]
struct Unknown(u8);

#[latchkit(Replace)]
struct RemovedReplace(u8);

#[latchkit(, PinnedDrop)]
struct LeadingComma(u8);

#[latchkit(PinnedDrop project = Proj)]
struct MissingComma(u8);

#[latchkit(project)]
struct NameWithoutValue(u8);

#[latchkit(project_ref =)]
struct NameWithoutIdentifier(u8);

#[latchkit(project, PinnedDrop)]
struct NameWithoutEquals(u8);

#[latchkit(project = 1)]
struct ValueNotIdentifier(u8);

#[latchkit(!)]
struct LoneBang(u8);

#[latchkit(!Send)]
struct BangNotUnpin(u8);

#[latchkit(PinnedDrop, UnsafeUnpin, PinnedDrop)]
struct DuplicateFlag(u8);

#[latchkit(!Unpin, ! Unpin)]
struct DuplicateNotUnpin(u8);

#[latchkit(project = A, project = B)]
struct DuplicateName(u8);

#[latchkit(project_replace = A, project_replace)]
struct DuplicateReplace(u8);

fn main() {}
