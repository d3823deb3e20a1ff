#!/usr/bin/env python3
"""A network with the import's encoding beside it: the header's net_classify scales
raw feature values as the import does, runs the network and picks the class as
qvr-eval does, and its class names are the encoding's. On every row its class must
equal the class worked out in Python and the one that the library gets by encoding
the same row as CSV fields and running it; the ONNX model carries the class names.
The cases take every kind of column: dates (a day count, whose calendar the test
works out with datetime and math), numbers of the quantile and piecewise forms, and
categories with a place of rare ones. For a regression (one with all those kinds
too), the header's net_predict gives the very floats that qvr-eval --predict writes. On a network whose outputs are NaN on some rows (every pattern of NaN outputs among
three), the header's classes are qvr-eval's (--predict) on every row.

Usage: classify.py QVR_EXPORT REFERENCE_RUN DRIVER QVR_EVAL
"""
import datetime
import json
import math
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import networks  # noqa: E402
from date_model import calendar, day_count  # noqa: E402
from networks import f32  # noqa: E402

BUILDS = [("gcc", ["-x", "c", "-std=c99", "-O2"]), ("clang", ["-x", "c", "-std=c99", "-O3", "-march=native"]),
          ("g++", ["-x", "c++", "-std=c++17", "-O2"])]
EXACT = ["-DCLASSIFY", "-ffp-contract=off", "-Wall", "-Wextra", "-pedantic", "-Werror"]


MISSING = "NA"
RARE = "(the place of rare categories)"  # in a categorical column's list


def date_value(details, rng, texts):
    """The day count of a date text within or beyond a date column's range, now and then
    at the ends of the years 1 to 9999, a time of day on most; texts[day count] = text."""
    low, high = int(details[0]), int(details[1])
    days = rng.choice([-719162, 2932896]) if rng.random() < 0.03 else rng.randint(low - 400, high + 400)
    date = (datetime.date(1970, 1, 1) + datetime.timedelta(days=days)).isoformat()
    seconds = rng.randrange(86400) if rng.random() < 0.7 and days < 2932896 else None
    text = date if seconds is None else "%sT%02d:%02d:%02d" % (date, seconds // 3600, seconds // 60 % 60, seconds % 60)
    x = day_count(text)
    texts[x] = text
    return x


class Case:
    """Columns as (kind, name, details): numeric (min, max) or, in an encoding of
    version 2, (min, max, median, with the input that says "was missing"),
    categorical [categories] with None for the category of missing values and RARE
    for the place of rare ones, which any number naming no category takes, date as
    numeric of version 2, of day counts. A numeric column of version 2 may add a form
    and its points: (min, max, median, missing, "quantile" or "piecewise", points). Where the encoding is of version 2, some raw
    values are NaN: missing, "NA" in the CSV. A date's raw value is the day count of
    a date text, which the CSV holds."""

    def __init__(self, name, columns, classes, hidden, rng):
        self.name, self.columns, self.classes = name, columns, classes
        self.features = [c for c in columns if c[0] in ("numeric", "categorical", "date")]
        self.version = 2 if any(k in ("numeric", "date") and len(d) >= 4 for k, _, d in self.features) else 1
        self.texts = {}  # the date text of each day count
        n_in = sum(len(d) if k == "categorical" else inputs_of(k, d) + (len(d) >= 4 and d[3])
                   for k, _, d in self.features)
        n_out = 1 if len(classes) == 2 else len(classes)
        self.rows = [self.raw_row(rng) for _ in range(200)]
        # Random weights, drawn again until the rows meet every class.
        while True:
            self.net = networks.random_network(rng, n_in, hidden, n_out, 3.0, 0)
            if len(set(self.expected_class(r) for r in self.rows)) == len(classes):
                break

    def raw_row(self, rng):
        row = []
        for kind, _, details in self.features:
            if self.version == 2 and rng.random() < 0.15:
                row.append(math.nan)
            elif kind == "date":
                row.append(date_value(details, rng, self.texts))
            elif kind == "numeric":
                low, high = details[:2]
                spread = 0.0 if math.isinf(f32(high - low)) else (high - low) * 0.3
                row.append(f32(rng.uniform(low - spread, high + spread)))
            else:
                row.append(float(rng.choice([c for c in range(len(details)) if details[c] is not None] +
                                            [len(details) + 3])))
        return row

    def encoding_text(self):
        def q(s):
            return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'
        lines = ["qvr-encoding %d" % self.version] + (['missing "%s"' % MISSING] if self.version == 2 else [])
        for kind, name, details in self.columns:
            if kind in ("numeric", "date"):
                numbers = " ".join("%.9g" % v for v in details[:3]) if self.version == 2 else \
                    "%.9g %.9g" % details[:2]
                form = " %s %s" % (details[4], " ".join("%.9g" % v for v in details[5])) if len(details) > 4 else ""
                lines.append("%s %s %s%s%s" % (kind, q(name), numbers, " missing" if len(details) >= 4 and details[3]
                                               else "", form))
            elif kind == "categorical":
                lines.append("categorical %s %s" % (q(name), " ".join("missing" if c is None else "rare" if c is RARE
                                                                      else q(c) for c in details)))
            else:
                lines.append("%s %s" % (kind, q(name)))
        return "\n".join(lines + ["class %s" % q(c) for c in self.classes]) + "\n"

    def csv_fields(self, raw):
        """The CSV row whose encoding is that of raw: target and ignored fields are words of their own."""
        values = iter(raw)
        fields = []
        for kind, _, details in self.columns:
            if kind in ("numeric", "categorical", "date"):
                x = next(values)
                if math.isnan(x):
                    fields.append(MISSING)
                elif kind == "date":
                    fields.append(self.texts[x])
                elif kind == "numeric":
                    fields.append(repr(x))
                else:
                    fields.append(details[int(x)] if int(x) < len(details) and details[int(x)] is not RARE
                                  else "unseen")
            else:
                fields.append("x")
        return " ".join(fields)

    def expected_class(self, raw):
        out = self.net.run(self.encoded(raw))
        if len(out) == 1:
            return 1 if out[0] >= 0.5 else 0
        return max(range(len(out)), key=lambda k: (out[k], -k))

    def encoded(self, raw):
        """The network's inputs for a raw row, as the import encodes it."""
        inputs = []
        for (kind, _, details), x in zip(self.features, raw):
            missing = math.isnan(x)
            if kind in ("numeric", "date"):
                inputs += number_inputs(details, details[2] if missing else x)
                if kind == "date":
                    inputs += calendar(details[2] if missing else x)
                if len(details) >= 4 and details[3]:
                    inputs.append(1.0 if missing else 0.0)
            else:
                if missing:
                    x = details.index(None) if None in details else -1
                one_hot = [1.0 if x == c else 0.0 for c in range(len(details))]
                if RARE in details and not missing and 1.0 not in one_hot:
                    one_hot[details.index(RARE)] = 1.0
                inputs += one_hot
        return inputs


def scaled(details, x):
    """(x - min) / (max - min) in float, from halves where max - min overflows; clamped to [0, 1]."""
    low, high = f32(details[0]), f32(details[1])
    if low == high:
        return 0.0
    if math.isinf(f32(high - low)):
        v = f32(f32(f32(x * 0.5) - f32(low * 0.5)) / f32(f32(high * 0.5) - f32(low * 0.5)))
    else:
        v = f32(f32(x - low) / f32(high - low))
    return 0.0 if not v > 0 else min(v, 1.0)


def inputs_of(kind, details):
    """The inputs of a numeric or date column, but the one saying "was missing"."""
    if kind == "date":
        return 5
    return len(details[5]) - 1 if len(details) > 4 and details[4] == "piecewise" else 1


def number_inputs(details, x):
    """A number's inputs: scaled by the range; or its share of training values at or below
    x read off the points, 0 below the first, 1 from the last on, else (j + the share of
    x between point j, the last at or below it, and the next) / K; or, piecewise, x
    scaled within each bin between two points."""
    form, points = (details[4], details[5]) if len(details) > 4 else ("min-max", None)
    if form == "piecewise":
        return [scaled(bin_, x) for bin_ in zip(points, points[1:])]
    if form == "min-max":
        return [scaled(details, x)]
    k = len(points) - 1
    if not x >= points[0]:
        return [0.0]
    j = max(t for t in range(k + 1) if points[t] <= x)
    return [1.0 if j == k else f32(f32(j + scaled((points[j], points[j + 1]), x)) / k)]


def cases():
    rng = random.Random(1515)
    three = Case("three classes", [("numeric", "sepal length", (4.3, 7.9)), ("ignored", "id", None),
                                   ("categorical", 'colour "hue"', ["red", "green", "blue"]),
                                   ("numeric", "constant", (2.5, 2.5)), ("target", "species", None),
                                   ("numeric", "tiny */ weird", (-1e-3, 2e-3))],
                 ["setosa", "versi\\color", "virginica?"], 6, rng)
    two = Case("two classes", [("target", "ok", None), ("numeric", "x", (-10.0, 10.0)),
                               ("categorical", "size", ["S", "M"])], ["no", "yes"], 3, rng)
    missing = Case("missing values", [("numeric", "m", (-5.0, 5.0, 1.25, True)), ("target", "t", None),
                                      ("numeric", "wide", (-3e38, 3e38, 1e30, False)),
                                      ("categorical", "c", ["a", None, "b"]), ("categorical", "d", ["p", "q"]),
                                      ("numeric", "flat", (2.0, 2.0, 2.0, True))],
                   ["u", "v", "w"], 5, rng)
    dates = Case("dates", [("date", "when", (15340.0, 16800.0, 16070.5, True)), ("numeric", "x", (0.0, 1.0, 0.5, False)),
                           ("target", "t", None), ("date", "born", (-5000.0, 3000.0, 100.25, False))],
                 ["p", "q", "r"], 6, rng)
    forms = Case("number forms", [("numeric", "q", (-5.0, 5.0, 0.5, True, "quantile", [-4.0, -1.5, 0.0, 0.0, 0.25, 3.0, 4.5])),
                                  ("numeric", "p", (-10.0, 10.0, 1.0, False, "piecewise", [-10.0, -2.0, 1.0, 1.0, 6.5, 10.0])),
                                  ("target", "t", None),
                                  ("numeric", "wide q", (f32(-3e38), f32(3e38), 0.0, False, "quantile",
                                                         [f32(-3e38), f32(-2e38), f32(3e38)])),
                                  ("numeric", "wide p", (f32(-3e38), f32(3e38), 0.0, True, "piecewise",
                                                         [f32(-3e38), f32(3e38)]))],
                 ["p", "q", "r"], 6, rng)
    rare = Case("rare categories", [("categorical", "c", ["a", None, "b", RARE]), ("numeric", "x", (0.0, 1.0, 0.5, True)),
                                    ("target", "t", None), ("categorical", "d", ["p", RARE, "q"])],
                ["u", "v"], 4, rng)
    return [three, two, missing, dates, forms, rare]


def check(case, qvr_export, reference_run, driver, work):
    problems = []
    net_path = os.path.join(work, "model.net")
    enc_path = os.path.join(work, "model.encoding")
    with open(net_path, "w") as f:
        f.write(case.net.file_text())
    with open(enc_path, "w") as f:
        f.write(case.encoding_text())
    subprocess.run([qvr_export, net_path, "--c", os.path.join(work, "exported.h"), "--name", "net"], check=True)
    expected = ["%d %s" % (c, case.classes[c]) for c in (case.expected_class(r) for r in case.rows)]
    rows = "".join(case.csv_fields(r) + "\n" for r in case.rows)
    library = subprocess.run([reference_run, net_path, enc_path], input=rows, stdout=subprocess.PIPE,
                             universal_newlines=True, check=True).stdout.split()
    if library != [e.split()[0] for e in expected]:
        problems.append("the library's classes %s, worked out %s" % (library[:12], [e.split()[0] for e in expected][:12]))
    raw = "".join(" ".join(v.hex() for v in r) + "\n" for r in case.rows)
    for cc, flags in BUILDS:
        program = os.path.join(work, "classify-" + cc)
        built = subprocess.run([cc] + flags + EXACT + ["-I", work, driver, "-o", program, "-lm"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        if built.returncode != 0:
            problems.append("%s does not compile it cleanly:\n%s" % (cc, built.stdout))
            continue
        got = subprocess.run([program], input=raw, stdout=subprocess.PIPE, universal_newlines=True,
                             check=True).stdout.splitlines()
        wrong = [(s, e, g) for s, (e, g) in enumerate(zip(expected, got)) if e != g]
        if wrong or len(got) != len(expected):
            problems.append("%s: row %s: expected %r, got %r" % ((cc,) + (wrong[0] if wrong else ("count", len(
                expected), len(got)))))
    return problems + onnx_problems(case, qvr_export, net_path, work)


def onnx_problems(case, qvr_export, net_path, work):
    try:
        import onnx
    except ImportError:
        return ["this Python (%s) has no onnx module: tools/install-deps installs python3-onnx" % sys.executable]
    model_path = os.path.join(work, "model.onnx")
    subprocess.run([qvr_export, net_path, "--onnx", model_path], check=True)
    meta = {p.key: p.value for p in onnx.load(model_path).metadata_props}
    names = json.loads(meta.get("class_names", "null"))
    return [] if names == case.classes else ["the model's class names are %r" % (names,)]


# Hidden neuron k is 0 (its sum below -88) where feature k is at its maximum, and
# above 0 elsewhere; output 0 has a NaN bias, outputs 1 and 2 an infinite weight from
# hidden neuron 0 and 1, so NaN (infinity times 0) where that neuron is 0, else 1.
NAN_NET = ("Input: 2\nHidden: 2\nOutput: 3\nSample: 0\n\nBias:\n0\n0\nnan\n0\n0\n\n"
           "Synapse:\n-100\n0\n0\n-100\n0\n0\ninf\n0\n0\ninf\n\nSampleInput:\n\nSampleOutput:\n\n")
NAN_ENCODING = 'qvr-encoding 1\nnumeric "a" 0 1\nnumeric "b" 0 1\ntarget "t"\nclass "x"\nclass "y"\nclass "z"\n'
# Outputs [NaN, 1, 1], [NaN, NaN, 1], [NaN, 1, NaN], [NaN, NaN, NaN]: y, z, y and x.
NAN_ROWS = [(0.2, 0.3), (1.5, 0.3), (0.2, 2.0), (1.5, 2.0), (0.9, 0.95)]


def nan_problems(qvr_export, qvr_eval, driver, work):
    with open(os.path.join(work, "nan.net"), "w") as f:
        f.write(NAN_NET)
    with open(os.path.join(work, "nan.encoding"), "w") as f:
        f.write(NAN_ENCODING)
    with open(os.path.join(work, "nan.csv"), "w") as f:
        f.write("a,b,t\n" + "".join("%r,%r,x\n" % r for r in NAN_ROWS))
    subprocess.run([qvr_export, "nan.net", "--c", "exported.h", "--name", "net", "--allow-non-finite"], cwd=work,
                   check=True)
    predicted = subprocess.run([qvr_eval, "nan.net", "--predict", "nan.csv"], cwd=work, stdout=subprocess.PIPE,
                               universal_newlines=True, check=True).stdout.split()[1:]
    if predicted[:4] != ["y", "z", "y", "x"]:
        return ["qvr-eval's classes of the NaN rows are %s, worked out y z y x" % predicted[:4]]
    problems = []
    raw = "".join("%r %r\n" % r for r in NAN_ROWS)
    for cc, flags in BUILDS:
        program = os.path.join(work, "nan-" + cc)
        subprocess.run([cc] + flags + EXACT + ["-I", work, driver, "-o", program, "-lm"], check=True)
        got = [line.split()[1] for line in subprocess.run([program], input=raw, stdout=subprocess.PIPE,
                                                           universal_newlines=True, check=True).stdout.splitlines()]
        if got != predicted:
            problems.append("%s: the header's classes of the NaN rows are %s, qvr-eval's %s" % (cc, got, predicted))
    return problems


class Regression:
    """A regression network with its encoding (version 2: a target with its range and
    mean, missing values) and raw rows, some values missing."""
    TARGET = (-40.0, 1000.0)
    ENCODING = ('qvr-encoding 2\nmissing "NA"\nnumeric "a" -2 3 0.5 missing\ntarget "y" -40 1000 12\n'
                'categorical "b" "x" missing "y"\nnumeric "c" 0 1 0.25\n')

    def __init__(self, rng):
        self.net = networks.random_network(rng, 6, 4, 1, 3.0, 0)
        self.rows = [[math.nan if rng.random() < 0.15 else f32(rng.uniform(-3, 4)),
                      math.nan if rng.random() < 0.15 else float(rng.choice([0, 2, 7])),
                      math.nan if rng.random() < 0.15 else f32(rng.uniform(-0.5, 1.5))] for _ in range(100)]

    HEADER = "a,y,b,c"

    def fields(self, r):
        def field(v, names=None):
            return "NA" if math.isnan(v) else (repr(v) if names is None else names.get(int(v), "unseen"))
        return [field(r[0]), "5", field(r[1], {0: "x", 2: "y"}), field(r[2])]

    def csv_text(self):
        return self.HEADER + "\n" + "".join(",".join(self.fields(r)) + "\n" for r in self.rows)

    def write(self, work):
        for name, text in (("reg.net", self.net.file_text()), ("reg.encoding", self.ENCODING),
                           ("reg.csv", self.csv_text())):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)

    def predicted(self, qvr_eval, work):
        return [f32(float(v)) for v in subprocess.run([qvr_eval, "reg.net", "--predict", "reg.csv"], cwd=work,
                                                      stdout=subprocess.PIPE, universal_newlines=True,
                                                      check=True).stdout.split()[1:]]


class DatedRegression(Regression):
    """A regression whose first feature is a date column, missing now and then, whose
    numeric columns take the quantile and the piecewise forms, and whose categorical
    column has a place of rare categories."""
    ENCODING = ('qvr-encoding 2\nmissing "NA"\ndate "d" 15340 16800 16070.5 missing\n'
                'numeric "a" -2 3 0.5 missing quantile -2 -1 0 0 1.5 3\ntarget "y" -40 1000 12\n'
                'categorical "b" "x" missing "y" rare\nnumeric "c" 0 1 0.25 piecewise 0 0.25 0.25 0.5 1\n')
    HEADER = "d,a,y,b,c"

    def __init__(self, rng):
        super().__init__(rng)
        self.net = networks.random_network(rng, 16, 4, 1, 3.0, 0)
        self.texts = {}
        for r in self.rows:
            r.insert(0, math.nan if rng.random() < 0.15 else date_value((15340, 16800), rng, self.texts))

    def fields(self, r):
        return ["NA" if math.isnan(r[0]) else self.texts[r[0]]] + Regression.fields(self, r[1:])


def regression_problems(qvr_export, qvr_eval, driver, work, case=None):
    case = case or Regression(random.Random(77))
    case.write(work)
    subprocess.run([qvr_export, "reg.net", "--c", "exported.h", "--name", "net"], cwd=work, check=True)
    predicted = case.predicted(qvr_eval, work)
    raw = "".join(" ".join(v.hex() for v in r) + "\n" for r in case.rows)
    problems = []
    for cc, flags in BUILDS:
        program = os.path.join(work, "predict-" + cc)
        subprocess.run([cc] + flags + EXACT + ["-DPREDICT", "-I", work, driver, "-o", program, "-lm"], check=True)
        got = [f32(float(v)) for v in subprocess.run([program], input=raw, stdout=subprocess.PIPE,
                                                     universal_newlines=True, check=True).stdout.split()]
        wrong = [s for s, (g, e) in enumerate(zip(got, predicted)) if g != e]
        if wrong or len(got) != len(predicted) or len(got) != len(case.rows):
            s = wrong[0] if wrong else 0
            problems.append("%s: row %d: net_predict gives %r, qvr-eval %r (%d and %d rows)"
                            % (cc, s, got[s:s + 1], predicted[s:s + 1], len(got), len(predicted)))
    return problems


def main():
    qvr_export, reference_run, driver, qvr_eval = sys.argv[1:5]
    problems = []
    with tempfile.TemporaryDirectory() as work:
        problems += ["NaN outputs: %s" % p for p in nan_problems(qvr_export, qvr_eval, driver, work)]
    with tempfile.TemporaryDirectory() as work:
        problems += ["regression: %s" % p for p in regression_problems(qvr_export, qvr_eval, driver, work)]
    with tempfile.TemporaryDirectory() as work:
        problems += ["regression with dates, number forms and rare categories: %s" % p
                     for p in regression_problems(qvr_export, qvr_eval, driver, work, DatedRegression(random.Random(79)))]
    for case in cases():
        with tempfile.TemporaryDirectory() as work:
            problems += ["%s: %s" % (case.name, p) for p in check(case, qvr_export, reference_run, driver, work)]
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
