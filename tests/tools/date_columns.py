#!/usr/bin/env python3
"""Date columns through qvr-import and qvr-eval: a column of ISO dates or date-times
is taken as dates whatever the file's size (1,461 daily dates, and 10,000 date-times
with a few missing), and its inputs in the three network files are the ones worked
out here (date_model) with Python's datetime and math, row by row, for the rows that the split
(split_model) gives each file: the day count scaled by the training rows' range, the
day of the year and the weekday as sine and cosine, and the input that says a value
was missing. --ignore still leaves the column out, a column of dates but for a typo
is refused, and qvr-eval --predict reads dates and names a field that is none.

Usage: date_columns.py QVR_IMPORT QVR_EVAL
"""
import datetime
import os
import subprocess
import sys
import tempfile

from date_model import calendar, day_count, f32
from split_model import expected_split, scaled

IMPORT = EVAL = None  # the programs, from the command line


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                          timeout=120)


def median(values):
    v, n = sorted(values), len(values)
    return v[n // 2] if n % 2 else f32(f32(v[n // 2 - 1] * 0.5) + f32(v[n // 2] * 0.5))


def net_inputs(path):
    """The sample inputs of a network file, as written, one list per sample."""
    words = open(path).read().split()
    i, h, o, n = (int(words[k]) for k in (1, 3, 5, 7))
    at = 8 + 1 + (h + o) + 1 + (i * h + h * o) + 1
    flat = words[at:at + n * i]
    return [flat[s * i:(s + 1) * i] for s in range(n)]


class Table:
    """Rows of (date text or "NA", a small number, a class), the date the first column."""

    def __init__(self, dates, name="day"):
        self.name = name
        self.rows = [(t, k % 4, "ab"[(k * 7919) % 3 == 0]) for k, t in enumerate(dates)]

    def csv(self):
        return "%s,x,y\n" % self.name + "".join("%s,%d,%s\n" % r for r in self.rows)

    def roles(self):
        classes = []
        for r in self.rows:
            if r[2] not in classes:
                classes.append(r[2])
        groups = [[k for k, r in enumerate(self.rows) if r[2] == c] for c in classes]
        return expected_split(groups, 1, 0.2, 0.1)

    def expected(self):
        """The encoding's date line and the inputs of each file's rows, worked out here."""
        train, valid, test = self.roles()
        present = [day_count(self.rows[r][0]) for r in train if self.rows[r][0] != "NA"]
        low, high, middle = min(present), max(present), median(present)
        with_missing = any(r[0] == "NA" for r in self.rows)
        x_low, x_high = min(self.rows[r][1] for r in train), max(self.rows[r][1] for r in train)

        def inputs(r):
            text, x, _ = self.rows[r]
            v = middle if text == "NA" else day_count(text)
            row = [scaled(v, low, high)] + calendar(v) + ([1.0 if text == "NA" else 0.0] if with_missing else [])
            return ["%.16f" % w for w in row + [scaled(x, x_low, x_high)]]
        line = 'date "%s" %.9g %.9g %.9g%s' % (self.name, low, high, middle, " missing" if with_missing else "")
        return line, [[inputs(r) for r in rows] for rows in (train, valid, test)]


def check_table(label, table, problems):
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "d.csv"), "w").write(table.csv())
        p = run([IMPORT, "--numbers", "min-max", "d.csv"], d)
        if p.returncode != 0:
            problems.append("%s: status %d, %s" % (label, p.returncode, p.stderr.strip()))
            return
        line, files = table.expected()
        encoding = open(os.path.join(d, "d.encoding")).read().splitlines()
        if encoding[3] != line:
            problems.append("%s: the encoding says %r, worked out %r" % (label, encoding[3], line))
        for name, want in zip(("d.net", "d-valid.net", "d-test.net"), files):
            got = net_inputs(os.path.join(d, name))
            wrong = [s for s, (g, w) in enumerate(zip(got, want)) if g != w]
            if wrong or len(got) != len(want):
                s = wrong[0] if wrong else 0
                problems.append("%s: %s sample %d: %s, worked out %s (%d and %d samples)" %
                                (label, name, s, got[s:s + 1], want[s:s + 1], len(got), len(want)))
        size = sum(os.path.getsize(os.path.join(d, f)) for f in os.listdir(d) if f != "d.csv")
        if size > 100 * os.path.getsize(os.path.join(d, "d.csv")):
            problems.append("%s: %d bytes of files for a CSV of %d" % (label, size, os.path.getsize(os.path.join(d, "d.csv"))))


def check_ignored(problems):
    table = Table([(datetime.date(2012, 1, 1) + datetime.timedelta(days=k)).isoformat() for k in range(1461)])
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "d.csv"), "w").write(table.csv())
        p = run([IMPORT, "--numbers", "min-max", "d.csv", "--ignore", "day"], d)
        encoding = open(os.path.join(d, "d.encoding")).read() if p.returncode == 0 else ""
        if p.returncode != 0 or 'ignored "day"\n' not in encoding or "network: 1-" not in p.stdout:
            problems.append("--ignore day: status %d, %s%s" % (p.returncode, p.stderr.strip(), p.stdout))


# A date column but for one typo, refused as a numeric one is; a column of numbers
# and dates alike is none of dates.
REFUSED = [
    ("a typo among dates", "day,y\n" + "".join("2012-03-%02d,%s\n" % (k % 28 + 1, "ab"[k % 2]) for k in range(39)) +
     "2012-02-30,a\n",
     'qvr-import: d.csv:41: column 1 (day): "2012-02-30" is not a date (as 2012-01-31 or 2012-01-31T10:00), but 39 of the 40 '
     "values are; --categorical day takes the column as categories, --missing names the texts of missing values"),
]


def check_refused(problems):
    for label, text, message in REFUSED:
        with tempfile.TemporaryDirectory() as d:
            open(os.path.join(d, "d.csv"), "w").write(text)
            p = run([IMPORT, "--numbers", "min-max", "d.csv"], d)
            if p.returncode != 1 or p.stderr.strip() != message or os.listdir(d) != ["d.csv"]:
                problems.append("%s: status %d, %r, files %s" % (label, p.returncode, p.stderr, os.listdir(d)))


def check_predict(problems):
    """qvr-eval --predict takes the import's date forms, and names a field that is no date."""
    table = Table(["2012-01-%02dT0%d:30" % (k % 31 + 1, k % 10) for k in range(300)] + ["2013/05/06 23:59:59"] * 10)
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "d.csv"), "w").write(table.csv())
        run([IMPORT, "--numbers", "min-max", "d.csv"], d)
        open(os.path.join(d, "new.csv"), "w").write("day,x\n2014-07-01,1\n2014/07/02 12:00,2\nNA,3\n")
        p = run([EVAL, "d.net", "--predict", "new.csv"], d)
        if p.returncode != 0 or len(p.stdout.split()) != 4:
            problems.append("--predict: status %d, %s%s" % (p.returncode, p.stderr.strip(), p.stdout))
        open(os.path.join(d, "bad.csv"), "w").write("day,x\n2014-07-01,1\n2014-13-01,2\n")
        p = run([EVAL, "d.net", "--predict", "bad.csv"], d)
        want = 'qvr-eval: bad.csv:3: column 1 (day): "2014-13-01" is not a date (as 2012-01-31 or 2012-01-31T10:00)'
        if p.returncode != 1 or p.stderr.strip() != want or p.stdout:
            problems.append("--predict of a bad date: status %d, %r, wanted %r" % (p.returncode, p.stderr, want))


def main():
    global IMPORT, EVAL
    IMPORT, EVAL = sys.argv[1:3]
    problems = []
    start = datetime.date(2012, 1, 1)
    daily = [(start + datetime.timedelta(days=k)).isoformat() for k in range(1461)]
    check_table("1,461 daily dates", Table(daily), problems)
    # 10,000 date-times, a few missing, over 27 years (leap days and 2100 are not
    # reached, 2000 is not; 2012, 2016 and the rest are).
    stamps = ["NA" if k % 997 == 5 else "%sT%02d:%02d" % ((start + datetime.timedelta(days=k)).isoformat(), k % 24,
                                                          k % 60) for k in range(10000)]
    check_table("10,000 date-times", Table(stamps, "when"), problems)
    slashes = [(datetime.date(1999, 12, 25) + datetime.timedelta(days=3 * k)).strftime("%Y/%m/%d") for k in range(200)]
    check_table("dates with slashes across 2000", Table(slashes), problems)
    check_ignored(problems)
    check_refused(problems)
    check_predict(problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
