// Arguments that are each well formed but do not go together, and projection names that clash
// with each other or with the type's own name.
use latchkit::latchkit;

#[latchkit(project = Proj, project_ref = Proj)]
struct SameMutAndRef(u8);

#[latchkit(project_ref = Proj, project_replace = Proj)]
struct SameRefAndOwned(u8);

#[latchkit(project = Proj, project_replace = Proj)]
struct SameMutAndOwned(u8);

#[latchkit(project_replace, PinnedDrop)]
struct PinnedDropAndReplace(u8);

#[latchkit(!Unpin, UnsafeUnpin)]
struct UnsafeUnpinAndNotUnpin(u8);

#[latchkit(PinnedDrop, project_replace, UnsafeUnpin, !Unpin)]
struct BothConflicts(u8);

#[latchkit(project = OwnName)]
struct OwnName(u8);

#[latchkit(project_ref = RefName)]
struct RefName(u8);

#[latchkit(project_replace = OwnedName)]
enum OwnedName {
    A(u8),
}

fn main() {}
