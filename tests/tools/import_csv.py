#!/usr/bin/env python3
"""qvr-import on a table of small CSV files: the samples, the encoding file and the
weights it writes, against values worked out by hand, and every kind of bad data
with its message, exit status 1 and no file left behind.

The failures and signals of a re-import run on a directory that holds a trained
network: every file there keeps its bytes, mode and owner, and nothing new is left.

Usage: import_csv.py QVR_IMPORT QVR QVR_TRAIN
"""
import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile

IMPORT, QVR, TRAIN = sys.argv[1], sys.argv[2], sys.argv[3]
BOM = b"\xef\xbb\xbf"
ONE_THIRD = "0.3333333432674408"   # float (3 - 1) / (7 - 1) = 0.333333343267440796...
TWO_THIRDS = "0.6666666865348816"  # float (5 - 1) / (7 - 1) = 0.666666686534881591...

# name, CSV bytes, arguments, inputs per training row, outputs, inputs per held-out
# row, outputs, hidden neurons, the encoding file, the summary (None: not checked).
# Below 10,000 training rows the suggested command has the rate 0.01 and reports every
# 10 epochs (check_training_rule checks the larger sizes).
GOOD = [
    ("quoted fields, CRLF, byte-order mark, categories, a constant and an ignored column",
     BOM + b'id,"size, cm",colour,flat,"the ""kind"""\r\n'
     b'1,2,red,5,a\r\n'
     b'2,6,"gre\r\nen",5,b\r\n'
     b'3,4,red,5,a\r\n'
     b'4,3,blue,5,b\r\n',
     ["--test", "0", "--ignore", "id"],
     # size (x - 2) / 4; red, gre\r\nen, blue; flat always 0; a -> 0, b -> 1
     [[0, 1, 0, 0, 0], [1, 0, 1, 0, 0], [0.5, 1, 0, 0, 0], [0.25, 0, 0, 1, 0]], [[0], [1], [0], [1]],
     [], [], 3,
     'qvr-encoding 1\n'
     'ignored "id"\n'
     'numeric "size, cm" 2 6\n'
     'categorical "colour" "red" "gre\\r\\nen" "blue"\n'
     'numeric "flat" 5 5\n'
     'target "the \\"kind\\""\n'
     'class "a"\n'
     'class "b"\n',
     'd.csv: 4 rows: 4 for training in d.net, 0 held out in d-test.net\n'
     'columns: 2 numeric, 1 categorical, 1 ignored; encoding in d.encoding\n'
     'network: 5-3-1 (inputs, hidden, outputs)\n'
     'classes: "a" 2, "b" 2\n'
     'train with: qvr-train d.net --optimizer adam --loss cross-entropy --batch 32 --step 0.01 --error 0.1 '
     '--epochs 10000 --report 10\n'),
    # Seed 2 holds out rows 2, 3 and 4 (row 2 of class a, rows 3 and 4 of class b):
    # class a's shuffle of 2 rows draws once, class b's of 3 rows twice, from the same
    # source. Training range of x: 1 to 7; category v appears in held-out rows only.
    ("held-out rows: clamped, an unseen category, the target by name, LF without a last line break",
     b'x,c,label,note\n1,u,a,p\n3,u,a,q\n5,v,b,r\n9,v,b,s\n7,w,b,t',
     ["--test", "0.5", "--seed", "2", "--target", "label", "--ignore", "4", "--hidden", "5"],
     [[0, 1, 0], [1, 0, 1]], [[0], [1]],
     [[ONE_THIRD, 1, 0], [TWO_THIRDS, 0, 0], [1, 0, 0]], [[0], [1], [1]], 5,
     'qvr-encoding 1\n'
     'numeric "x" 1 7\n'
     'categorical "c" "u" "w"\n'
     'target "label"\n'
     'ignored "note"\n'
     'class "a"\n'
     'class "b"\n',
     'd.csv: 5 rows: 2 for training in d.net, 3 held out in d-test.net\n'
     'columns: 1 numeric, 1 categorical, 1 ignored; encoding in d.encoding\n'
     'network: 3-5-1 (inputs, hidden, outputs)\n'
     'classes: "a" 2, "b" 3\n'
     'train with: qvr-train d.net --optimizer adam --loss cross-entropy --batch 32 --step 0.01 --error 0.1 '
     '--epochs 10000 --report 10 --test d-test.net --patience 10\n'),
    ("three classes one-hot, the target not last, numbers as categories",
     b'k,n,z\nB,1,10\nA,2,1\nC,3,x\nB,4,10\n',
     ["--target", "1", "--test", "0"],
     # n (x - 1) / 3; z has "x" so every value is a category: 10, 1, x
     [[0, 1, 0, 0], [ONE_THIRD, 0, 1, 0], [TWO_THIRDS, 0, 0, 1], [1, 1, 0, 0]],
     [[1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 0, 0]],
     [], [], 4,
     'qvr-encoding 1\n'
     'target "k"\n'
     'numeric "n" 1 4\n'
     'categorical "z" "10" "1" "x"\n'
     'class "B"\n'
     'class "A"\n'
     'class "C"\n',
     None),
]

MISSING = "no-such-file.csv"
# name, CSV bytes (None: no file), arguments, exit status, message on standard error;
# a directory named d-test.net stands where the second file should go in one case.
BAD = [
    ("empty file", b"", [], 1, "d.csv: empty file"),
    ("header only", b"a,b\r\n", [], 1, "d.csv: a header and no rows"),
    ("too few fields", b"a,b,c\n1,2,x\n1,2\n", [], 1, "d.csv:3: 2 fields where the header has 3"),
    ("too many fields", b"a,b\n1,x\n1,2,y\n", [], 1, "d.csv:3: 3 fields where the header has 2"),
    ("line of a record after a field with line breaks", b'a,b\n"1\n\n2",x\n3\n', [], 1,
     "d.csv:5: 1 field where the header has 2"),
    ("empty value", b"a,b,c\n1,,x\n", [], 1, "d.csv:2: column 2 (b): empty value"),
    ("empty quoted target", b'a,b\n1,""\n', [], 1, "d.csv:2: column 2 (b): empty value"),
    ("one class", b"a,b\n1,x\n2,x\n", [], 1, 'd.csv: column 2 (b): the target has one class only, "x"'),
    ("class without a training row", b"a,b\n1,x\n2,x\n3,y\n", ["--test", "0.5"], 1,
     'd.csv: class "y" has no training row (all 1 of its rows held out)'),
    ("quote out of place", b'a,b\n1,x"y\n', [], 1,
     "d.csv:2: a quote out of place (a quoted field must be quoted whole, its quotes doubled)"),
    ("quoted field not closed", b'a,b\n1,x\n2,"y\n', [], 1, "d.csv:3: a quoted field is not closed"),
    ("no input column", b"a,b\n1,x\n2,y\n", ["--ignore", "a"], 1, "d.csv: no column left for the inputs"),
    ("file that cannot be read", None, [], 1, MISSING + ": cannot be read: No such file or directory"),
    ("unknown target", b"a,b\n1,x\n", ["--target", "c"], 2,
     'd.csv: no column "c" (neither a name in the header nor a number from 1 to 2)'),
    ("target ignored", b"a,b\n1,x\n", ["--ignore", "b"], 2, 'the target column "b" cannot be ignored'),
    ("second file cannot be written: the first is taken away", b"a,b\n1,x\n2,y\n", ["--test", "0"], 1,
     "d-test.net: cannot be written: Is a directory"),
]
IN_THE_WAY = "d-test.net"


def net_sections(path):
    """The header counts and the value texts of each section of a network file."""
    words = open(path).read().split()
    counts = [int(words[k]) for k in (1, 3, 5, 7)]
    i, h, o, n = counts
    sizes = [h + o, i * h + h * o, n * i, n * o]
    sections, at = [], 8
    for size in sizes:
        sections.append(words[at + 1:at + 1 + size])  # after the section's title
        at += 1 + size
    return counts, sections


def text(v):
    return v if isinstance(v, str) else "%.16f" % v


def flat(rows):
    return [text(v) for row in rows for v in row]


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=60)


def fresh_net_weights(counts, cwd):
    script = "net %d %d %d\nsave fresh.net\nquit\n" % tuple(counts[:3])
    subprocess.run([QVR], input=script.encode(), cwd=cwd, stdout=subprocess.DEVNULL, check=True, timeout=60)
    return net_sections(os.path.join(cwd, "fresh.net"))[1][:2]


def loads_and_saves_alike(name, cwd):
    script = "load %s\nsave again.net\nquit\n" % name
    subprocess.run([QVR], input=script.encode(), cwd=cwd, stdout=subprocess.DEVNULL, check=True, timeout=60)
    return open(os.path.join(cwd, name), "rb").read() == open(os.path.join(cwd, "again.net"), "rb").read()


def check_good(case, problems):
    name, data, args, train_in, train_out, test_in, test_out, hidden, enc, summary = case
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "d.csv"), "wb").write(data)
        p = run([IMPORT, "d.csv"] + args, d)
        if p.returncode != 0:
            problems.append("%s: status %d, %r" % (name, p.returncode, p.stderr))
            return
        if summary is not None and p.stdout.decode() != summary:
            problems.append("%s: summary\n%s\nwanted\n%s" % (name, p.stdout.decode(), summary))
        inputs, outputs = len((train_in or test_in)[0]), len((train_out or test_out)[0])
        for file, rows_in, rows_out in (("d.net", train_in, train_out), ("d-test.net", test_in, test_out)):
            counts, sections = net_sections(os.path.join(d, file))
            want = [inputs, hidden, outputs, len(rows_in)]
            if counts != want:
                problems.append("%s: %s has sizes %s, %s wanted" % (name, file, counts, want))
                continue
            for got, expected, what in ((sections[2], flat(rows_in), "inputs"), (sections[3], flat(rows_out), "outputs")):
                if got != expected:
                    problems.append("%s: %s sample %s\n  got    %s\n  wanted %s" % (name, file, what, got, expected))
            if sections[:2] != fresh_net_weights(counts, d):
                problems.append("%s: %s: the weights are not those of net %d %d %d" % ((name, file) + tuple(counts[:3])))
            if not loads_and_saves_alike(file, d):
                problems.append("%s: load %s then save gives other bytes" % (name, file))
        got = open(os.path.join(d, "d.encoding")).read()
        if got != enc:
            problems.append("%s: encoding\n%s\nwanted\n%s" % (name, got, enc))
        again = run([IMPORT, "d.csv", "-o", "again"] + args, d)
        for suffix in (".net", "-test.net", ".encoding"):
            if open(os.path.join(d, "d" + suffix), "rb").read() != open(os.path.join(d, "again" + suffix), "rb").read():
                problems.append("%s: the same command wrote another %s" % (name, suffix))


def check_training_rule(problems):
    """The suggested options by the number of training rows (all rows train with --test 0):
    below 10,000 the rate 0.01 and reports every 10 epochs; from there the rate 0.001 and
    reports every 240,000 rows' worth of epochs, rounded up."""
    small = " --step 0.01 --error 0.1 --epochs 10000 --report 10\n"
    for rows, want in ((9999, small), (10000, " --step 0.001 --error 0.1 --epochs 10000 --report 24\n"),
                       (130000, " --step 0.001 --error 0.1 --epochs 10000 --report 2\n")):
        with tempfile.TemporaryDirectory() as d:
            open(os.path.join(d, "d.csv"), "w").write("x,c\n" + "".join("%d,%s\n" % (k, "ab"[k % 2]) for k in range(rows)))
            p = run([IMPORT, "d.csv", "--test", "0"], d)
            line = p.stdout.decode().splitlines()[-1] + "\n" if p.returncode == 0 else ""
            if line != "train with: qvr-train d.net --optimizer adam --loss cross-entropy --batch 32" + want:
                problems.append("%d training rows: %r, status %d; wanted the options%s" % (rows, line, p.returncode, want))


def check_bad(case, problems):
    name, data, args, status, message = case
    with tempfile.TemporaryDirectory() as d:
        path = MISSING
        if data is not None:
            path = "d.csv"
            open(os.path.join(d, path), "wb").write(data)
        there = {path}
        if "cannot be written" in message:
            os.mkdir(os.path.join(d, IN_THE_WAY))
            there.add(IN_THE_WAY)
        p = run([IMPORT, path] + args, d)
        first = p.stderr.decode(errors="replace").split("\n")[0]
        if p.returncode != status or first != "qvr-import: " + message:
            problems.append("%s: status %d (%d wanted), message %r\n  wanted %r" %
                            (name, p.returncode, status, first, "qvr-import: " + message))
        left = sorted(set(os.listdir(d)) - there)
        if left:
            problems.append("%s: files left: %s" % (name, left))


# 400 rows of 30 numeric columns and two classes: with half of them held out, the
# held-out network file is some 120 KB, more than a pipe holds.
WIDE = ("".join("c%d," % k for k in range(30)) + "y\n" +
        "".join("".join("%d.%d," % (r % 7, (r * k) % 10) for k in range(30)) + "ab"[r % 2] + "\n"
                for r in range(400))).encode()


def snapshot(d):
    """Every entry of the directory: its kind, mode, owner and bytes."""
    seen = {}
    for name in os.listdir(d):
        st = os.lstat(os.path.join(d, name))
        data = open(os.path.join(d, name), "rb").read() if stat.S_ISREG(st.st_mode) else None
        seen[name] = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid, data)
    return seen


def trained_dir(d):
    """d.net imported and trained a few epochs, d-test.net and d.encoding beside it;
    modes of their own, so that a replacement would show."""
    open(os.path.join(d, "d.csv"), "wb").write(WIDE)
    subprocess.run([IMPORT, "d.csv", "--test", "0.5"], cwd=d, stdout=subprocess.DEVNULL, check=True, timeout=60)
    subprocess.run([TRAIN, "d.net", "--epochs", "3"], cwd=d, stdout=subprocess.DEVNULL, check=True, timeout=60)
    os.chmod(os.path.join(d, "d.net"), 0o600)
    os.chmod(os.path.join(d, "d.encoding"), 0o640)


def in_the_way(path, kind):
    os.remove(path)
    if kind == "directory":
        os.mkdir(path)
    elif kind == "full disk":
        os.symlink("/dev/full", path)
    else:
        os.mkfifo(path)


def small_file_limit():
    resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))


# name, the file put in the way (or None) and what it is, the re-import's standard
# output, its preparation, and its exit status with the message. The re-import asks
# for another split (--seed 5), so that every file it would write differs.
KEPT = [
    ("the encoding is a directory", "d.encoding", "directory", subprocess.DEVNULL, None,
     1, "d.encoding: cannot be written: Is a directory"),
    ("the held-out file is on a full disk", "d-test.net", "full disk", subprocess.DEVNULL, None,
     1, "d-test.net: cannot be written: No space left on device"),
    ("files larger than ulimit -f allows", None, None, subprocess.DEVNULL, small_file_limit,
     1, "d.net: cannot be written: File too large"),
    ("standard output on a full disk", None, None, "/dev/full", None,
     1, "cannot write standard output: No space left on device"),
]
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]


def reimport(d, stdout, preexec):
    out = open(stdout, "wb") if isinstance(stdout, str) else stdout
    return subprocess.Popen([IMPORT, "d.csv", "--test", "0.5", "--seed", "5"], cwd=d, stdout=out,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, preexec_fn=preexec)


def compare(name, before, d, problems):
    after = snapshot(d)
    for entry in sorted(set(before) | set(after)):
        if before.get(entry) != after.get(entry):
            what = "is new" if entry not in before else "is gone" if entry not in after else "changed"
            problems.append("%s: %s %s" % (name, entry, what))


def check_kept(case, problems):
    name, path, kind, stdout, preexec, status, message = case
    with tempfile.TemporaryDirectory() as d:
        trained_dir(d)
        if path is not None:
            in_the_way(os.path.join(d, path), kind)
        before = snapshot(d)
        p = reimport(d, stdout, preexec)
        first = p.communicate(timeout=60)[1].decode(errors="replace").split("\n")[0]
        if p.returncode != status or first != "qvr-import: " + message:
            problems.append("%s: status %d (%d wanted), message %r\n  wanted %r" %
                            (name, p.returncode, status, first, "qvr-import: " + message))
        compare(name, before, d, problems)


# The held-out file is a named pipe: once the re-import writes into it (the test
# reads its first byte), the training file is staged and the pipe full, and the
# signal comes before the commit.
def check_signal(sig, problems):
    name = "signal %s before the commit" % signal.Signals(sig).name
    with tempfile.TemporaryDirectory() as d:
        trained_dir(d)
        in_the_way(os.path.join(d, "d-test.net"), "pipe")
        before = snapshot(d)
        p = reimport(d, subprocess.DEVNULL, None)
        with open(os.path.join(d, "d-test.net"), "rb") as pipe:
            pipe.read(1)
            p.send_signal(sig)
            p.wait(timeout=60)
        if p.returncode != -sig:
            problems.append("%s: status %d, not ended by the signal" % (name, p.returncode))
        compare(name, before, d, problems)


# A re-import that succeeds replaces all three files, each with the old one's mode.
def check_replaced(problems):
    name = "re-import over a trained network"
    with tempfile.TemporaryDirectory() as d:
        trained_dir(d)
        before = snapshot(d)
        p = reimport(d, subprocess.DEVNULL, None)
        p.communicate(timeout=60)
        after = snapshot(d)
        if p.returncode != 0 or sorted(after) != sorted(before):
            problems.append("%s: status %d, files %s" % (name, p.returncode, sorted(after)))
            return
        for entry in ("d.net", "d-test.net", "d.encoding"):
            if after[entry][4] == before[entry][4] and entry != "d.encoding":
                problems.append("%s: %s not replaced" % (name, entry))
            if after[entry][:4] != before[entry][:4]:
                problems.append("%s: %s: mode or owner %s, %s before" % (name, entry, after[entry][:4], before[entry][:4]))


def main():
    problems = []
    for case in GOOD:
        check_good(case, problems)
    check_training_rule(problems)
    for case in BAD:
        check_bad(case, problems)
    for case in KEPT:
        check_kept(case, problems)
    for sig in SIGNALS:
        check_signal(sig, problems)
    check_replaced(problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
