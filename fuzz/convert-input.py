#!/usr/bin/env python3
"""Converts stored fuzz inputs of an older form to the current one.

An input's first line names its setup and its format ("pilo/160x120 9");
the bytes after it are the target's decisions. The format says how many
entries of each table the decisions pick from and how they are read (each
target's kFormats): the tables only grow at their end and a way of reading
that changes makes a new format, so an input keeps its meaning. Two older forms are converted:

- an input whose first line names its setup alone ("pilo/160x120"): its
  format is the one of the target as it was when the input's decisions were
  stored, found in the repository's history (the commit where the bytes
  after the first line took their present value, and the target as it was
  at that commit: the config target's tables, the draw target's way of
  reading list lengths, colours, boxes and console switches);
- an input of the old numbering, whose first byte picked its setup modulo
  the number of setups then (the setups were listed in fuzz/fuzz_common.h,
  each list the first entries of the last one, 86 setups, listed below): it
  names that setup, and its format is found as above. An input committed
  before the setups it was found on (one stored with a new driver whose
  setups came in a later commit) cannot be told from the history: check
  that the setup it gets is the driver the commit is about.

    python3 fuzz/convert-input.py [--dry-run] [--recheck] FILE...

rewrites each FILE in place (an input of the current form is left as it
is, unless --recheck asks to derive its setup and format again) and prints a line per file: its setup, its format, and the commit its
format was read from. Run it in the repository; a FILE must be in the
target's directory of fuzz/corpus, fuzz/regressions or fuzz/pending (draw or
config) and committed, so that its history can be read.
"""
import hashlib
import os
import re
import subprocess
import sys

OLD_SETUPS = """
brisko8/640x480
brisko15/640x480
brisko16/640x480
brisko24/640x480
lomvi8/640x480
lomvi16/640x480
hadra24/640x480
brisko8/example
hadra24/example
fuska/example
tolva16/example
tolva8/example
lomvi8/640x480-pitch1024
hadra24/640x480-pitch2048
lomvi8/800x600
brisko24/800x600
tolva16/large
brisko8/160x120
brisko15/100x75
brisko16/64x48
brisko24/120x90
lomvi8/96x64
lomvi8/100x60
lomvi16/80x60
hadra24/160x120
hadra24/72x40
fuska/160x120
fuska/96x72-d8
fuska/64x48-d15
fuska/120x90-d24
tolva16/160x120
tolva16/100x75
tolva8/128x96
tolva8/72x40
tolva16/96x64-gd5434
tolva16/large-160x120
fuska/100x75-d8
nelto/160x120-d8
nelto/100x75-d15
nelto/64x48-d16
nelto/120x90-d24
nelto/72x40-d32
nelto/96x64-d16-noaccel
nelto/example
savage/160x120-d8
savage/100x75-d15
savage/64x48-d16-nofill
savage/120x90-d24
savage/72x40-d32
savage/example
pravo8/160x120
pravo16/100x75
pravo24/96x64
skerl8/120x90
skerl16/64x48
skerl24/80x60
tunga8/700x40
tunga16/128x96
tunga24/72x40
rasmo/128x96
rasmo/2m-96x72
rasmo/128x1340
pilo/160x120
pilo/100x75-d4
pilo/96x64-d16
pilo/512k-72x40
pilo/2m-120x90
hobra/128x64
hobra/4planes-96x64
hobra/ati-120x90
tesk/640x32
vandu/640x32-d16
merro/640x32-d32
pilo/96x1023-d4-sprite
pilo/2m-64x48-d16
pilo/2m-1100x40
tesk/640x48-d32
vandu/800x40-d8
merro/640x40-d16-512k
merro/640x16-d8
hobra/128x64-fullcache
hobra/4planes-96x64-oneslot
hobra/96x40-bands
rasmo/1280x16
rasmo/128x96-swcursor
rasmo/128x96-d16
""".split()

NAME_CHARS = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./")


def split(data):
    """(setup, format or None, body) of an input in any form."""
    line, sep, rest = data.partition(b"\n")
    if sep and len(line) <= 68 and line:
        name, _, fmt = line.partition(b" ")
        if b"/" in name and set(name) <= NAME_CHARS and (not fmt or fmt.isdigit()):
            return name.decode(), int(fmt) if fmt else None, rest
    # The old numbering; an empty input read its first byte as 0.
    return OLD_SETUPS[(data[0] if data else 0) % len(OLD_SETUPS)], None, data[1:]


def git(*args):
    return subprocess.run(["git", *args], capture_output=True, check=True).stdout


def config_format(commit):
    """The config target's format as the target was at `commit`."""
    src = git("show", commit + ":fuzz/config_target.cpp").decode()
    keys = len(re.findall(r'"(\w+)"', re.search(r"kIntKeys = \{(.*?)\};", src, re.S).group(1)))
    m = re.search(r"switch \(in.range\(0, (\d+)\)\) \{\n    case 0:\n    case 1", src)
    if "kFormats" in src:
        raise ValueError("the input names no format, yet the target had formats at " + commit)
    edits = int(m.group(1)) + 1
    ones = "nothing loaded yet" in src
    glyph = "GLYPH_CACHE" in src
    layouts = "piloGeometry" in src
    table = {
        (11, 8, False, False, False): 1,
        (11, 9, False, False, False): 2,
        (11, 9, True, False, True): 3,
        (16, 9, True, False, True): 4,
        (17, 9, True, False, True): 5,
        (16, 10, True, False, True): 6,
        (11, 9, True, True, True): 7,
        (30, 10, True, True, True): 8,
        (24, 9, True, False, True): 9,
        (11, 9, True, False, False): 12,
    }
    key = (keys, edits, ones, glyph, layouts)
    if key not in table:
        raise ValueError(f"no format has the config target of {commit} {key}")
    return table[key]


def draw_format(commit):
    """The draw target's format as the target was at `commit`: the format
    that reads an input's decisions as the target read them then."""
    src = git("show", commit + ":fuzz/draw_target.cpp").decode()
    if "kStepsOfFormat" in src or "kFormats" in src:
        raise ValueError("the input names no format, yet the target had formats at " + commit)
    # Before the target kept its screen from input to input it read the
    # arguments of several calls in another order: no format reads that.
    if "struct Live" not in src:
        raise ValueError("no format reads the draw target of " + commit)
    pixel = src[src.index("uint32_t pixel()") :]
    pixel = pixel[: pixel.index("\n    }")]
    long_lists = "int listLength(" in src
    all_ones = "return ~0u;" in pixel
    # Boxes made shorter where they cover too much: the way every format
    # that has caps makes them.
    caps = "std::pair<int, int> size(" in src
    one_switch = "ended = true;" in src
    table = {
        (True, True, True, True): 1,
        (False, True, False, False): 2,
        (True, True, False, False): 3,
        (False, False, False, False): 4,
    }
    key = (long_lists, all_ones, caps, one_switch)
    if key not in table:
        raise ValueError(f"no format has the draw target of {commit} {key}")
    return table[key]


def stored_at(path, body):
    """The oldest commit of the newest run of commits in which the file's
    decisions were `body` (its name or first line may have changed since),
    and the file as it was there."""
    log = git("log", "--follow", "--name-only", "--format=@%H", "--", path).decode()
    found = None
    commit = None
    for line in log.splitlines():
        if line.startswith("@"):
            commit = line[1:]
        elif line.strip() and commit:
            try:
                then = git("show", f"{commit}:{line.strip()}")
            except subprocess.CalledProcessError:
                break
            if split(then)[2] != body:
                break
            found = (commit, then)
            commit = None
    if not found:
        raise ValueError("not committed with its present decisions")
    return found


NUMBERED_AT = "f2d1bb0"  # the commit whose setups OLD_SETUPS lists


def numbered_setups(commit):
    """The setups of the old numbering at `commit`, each as its source text
    without blanks."""
    src = git("show", commit + ":fuzz/fuzz_common.h").decode()
    start = src.index("static const std::vector<Setup> table = {")
    block = src[start:src.index("\n    };", start)]
    block = re.sub(r"\s", "", re.sub(r"//[^\n]*", "", block))
    entries = re.findall(r'\{"[a-z0-9]+",.*?(?=,\{"[a-z0-9]+",|$)', block.split("={", 1)[1])
    return [e.rstrip(",") for e in entries]


def old_setup(commit, first):
    """The setup an input of the old numbering picked by its first byte at
    `commit`: the number of setups then decides, and the setups then must be
    the first of those OLD_SETUPS lists."""
    then, listed = numbered_setups(commit), numbered_setups(NUMBERED_AT)
    if len(listed) != len(OLD_SETUPS) or then != listed[: len(then)]:
        raise ValueError(f"the setups of {commit} are not the first of {NUMBERED_AT}'s")
    return OLD_SETUPS[first % len(then)]


def convert(path, recheck=False):
    with open(path, "rb") as f:
        data = f.read()
    setup, fmt, body = split(data)
    if fmt is not None and not recheck:
        return None, setup, fmt, "-"
    target = os.path.basename(os.path.dirname(os.path.abspath(path.removesuffix(".before"))))
    commit, then = stored_at(path, body)
    if split(then)[1] is None and not re.match(rb"^[a-z0-9]+/[^\n]*\n", then):
        # The old numbering: the number of setups when it was stored decides.
        setup = old_setup(commit, then[0] if then else 0)
    fmt = config_format(commit) if target == "config" else draw_format(commit)
    out = f"{setup} {fmt}\n".encode() + body
    return (out if out != data else None), setup, fmt, commit[:7]


def main(argv):
    dry = "--dry-run" in argv
    recheck = "--recheck" in argv
    files = [a for a in argv[1:] if a not in ("--dry-run", "--recheck")]
    if not files:
        sys.stderr.write(__doc__)
        return 2
    status = 0
    for path in files:
        try:
            out, setup, fmt, commit = convert(path, recheck)
        except (ValueError, subprocess.CalledProcessError) as e:
            print(f"{path}: {e}", file=sys.stderr)
            status = 1
            continue
        if out is not None and not dry:
            with open(path, "wb") as f:
                f.write(out)
        print(f"{path}: {setup} {fmt} {commit}" + (" (rewritten)" if out is not None else ""))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
