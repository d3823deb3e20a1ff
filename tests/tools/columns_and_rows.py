#!/usr/bin/env python3
"""Columns and rows that are not what they seem, through the built tools: a row
number and a numeric identifier among the inputs, a target of one row per class,
rows whose target is missing, a header that is a row of values; and qvr-eval
--predict on new rows as R's write.csv and pandas' to_csv write them (row names
first, no target, the ignored columns left out). Every expected line is worked out
here by hand.

Usage: columns_and_rows.py QVR_IMPORT QVR_EVAL
"""
import os
import shutil
import subprocess
import sys
import tempfile

IMPORT, EVAL = sys.argv[1], sys.argv[2]
ALL_TRAINING = ["--test", "0", "--validation", "0"]
HINT_MISSING = "--missing names the texts of missing values"


def decimals(n):
    """n values with a decimal point, none a whole number: an input of no concern."""
    return ["%d.5" % ((r * 7) % 11) for r in range(n)]


def table(header, *columns):
    return header + "\n" + "".join(",".join(row) + "\n" for row in zip(*columns))


ROWS = 40
SORTED_CLASSES = ["a"] * 20 + ["b"] * 20
IDS = [str(10007 + 13 * r) for r in range(ROWS)]
# 36 distinct of 40 (nine in ten: an identifier) and 35 of 40 (fewer: taken).
IDS_36 = IDS[:36] + IDS[:4]
IDS_35 = IDS[:35] + IDS[:5]
COUNTER_WITH_A_GAP = [str(r + 1) for r in range(ROWS)]
COUNTER_WITH_A_GAP[7] = "NA"
MAKES = ["m%02d" % r for r in range(30)]
# Lines 3, 5 and 6 have a missing target (NA, the empty text, None); the x of those
# rows (1, 4, 3) count nowhere: 3 distinct values, 0, 2 and 4.
MISSING_TARGETS = "x,k\n0,a\n1,NA\n2,b\n4,\n3,None\n4,a\n0,b\n"

# name, CSV text, then (arguments, exit status, standard error, lines of standard
# output that must be there) for each run of qvr-import on it.
IMPORTS = [
    ("a row number, in a file sorted by class",
     table("OBS,x,k", [str(r + 1) for r in range(ROWS)], decimals(ROWS), SORTED_CLASSES),
     [([], 1, "d.csv: column 1 (OBS): the values count the rows, 1 to 40, as a row number does; --ignore OBS leaves "
              "the column out, --numeric OBS keeps it as an input", []),
      (["--numeric", "OBS"] + ALL_TRAINING, 0, "", ['  1 "OBS": numeric, 40 distinct, 0 missing, 1 to 40']),
      (["--ignore", "OBS"], 0, "", ['  1 "OBS": ignored']),
      (["--numeric", "OBS", "--categorical", "OBS"], 2,
       'the column "OBS" is given to both --categorical and --numeric', []),
      (["--numeric", "k"], 2, 'the column "k" given to --numeric is the target', [])]),
    ("a column of text given to --numeric", "x,c,k\n1.5,p,a\n2.5,q,b\n",
     [(["--numeric", "c"], 1, "d.csv:2: column 2 (c): 'p' is not a number, and the column is given to --numeric",
       [])]),
    ("a numeric identifier: nine in ten of its values distinct",
     table("ID,x,k", IDS_36, decimals(ROWS), SORTED_CLASSES[::2] * 2),
     [(ALL_TRAINING, 1, "d.csv: column 1 (ID): 36 distinct whole numbers in 40 training rows, as in an identifier; "
                        "--ignore ID leaves the column out, --numeric ID keeps it as an input", [])]),
    ("whole numbers fewer than nine in ten distinct are a measurement",
     table("ID,x,k", IDS_35, decimals(ROWS), SORTED_CLASSES[::2] * 2),
     [(ALL_TRAINING, 0, "", ['  1 "ID": numeric, 35 distinct, 0 missing, 10007 to 10449'])]),
    ("an identifier by its name, nine in ten of its values distinct",
     table("patient_id,x,k", IDS_36, decimals(ROWS), SORTED_CLASSES[::2] * 2),
     [(ALL_TRAINING, 1, "d.csv: column 1 (patient_id): 36 distinct whole numbers in 40 training rows, as in an "
                        "identifier; --ignore patient_id leaves the column out, --numeric patient_id keeps it as an "
                        "input", [])]),
    ("a name with a space and a quote in the hint, as a shell takes it",
     table("patient's id,x,k", IDS_36, decimals(ROWS), SORTED_CLASSES[::2] * 2),
     [(ALL_TRAINING, 1, "d.csv: column 1 (patient's id): 36 distinct whole numbers in 40 training rows, as in an "
                        "identifier; --ignore 'patient'\\''s id' leaves the column out, --numeric 'patient'\\''s id' "
                        "keeps it as an input", []),
      (["--ignore", "patient's id"], 0, "", ['  1 "patient\'s id": ignored'])]),
    ("whole numbers all distinct with gaps, as incomes in dollars are, named as a measurement",
     table("income,x,k", IDS, decimals(ROWS), SORTED_CLASSES[::2] * 2),
     [(ALL_TRAINING, 0, "", ['  1 "income": numeric, 40 distinct, 0 missing, 10007 to 10514'])]),
    ("a row number with a missing value: its other values are all distinct",
     table("n,x,k", COUNTER_WITH_A_GAP, decimals(ROWS), SORTED_CLASSES),
     [(ALL_TRAINING, 1, "d.csv: column 1 (n): 39 distinct whole numbers in 39 training rows with a value, as in an "
                        "identifier; --ignore n leaves the column out, --numeric n keeps it as an input", [])]),
    ("a missing-value text that reads as a number is missing, not that number",
     "x,k\n0,a\n2,b\n4,a\n0,b\n",
     [(["--missing", "0"] + ALL_TRAINING, 0, "",
       ['  1 "x": numeric, 2 distinct, 2 missing, 2 to 4 (median 3 for a missing value, and an input saying so)'])]),
    ("a target of one row per class",
     table("x,make", decimals(30), MAKES),
     [([], 1, "d.csv: column 2 (make): 30 classes in 30 rows, 30 of them with one row, as in an identifier or a "
              "name: too few rows to learn a class from; --target names the column to predict, --classes keeps "
              "these classes", []),
      (["--classes"] + ALL_TRAINING, 0, "", ['  2 "make": target, 30 classes'])]),
    ("a numeric target of one row per class: 20 values, so classes by the rule",
     table("x,y", decimals(20), [str(3 * r) for r in range(20)]),
     [([], 1, "d.csv: column 2 (y): 20 classes in 20 rows, 20 of them with one row, as in an identifier or a name: "
              "too few rows to learn a class from; --target names the column to predict, --regression predicts it "
              "as a number, --classes keeps these classes", []),
      (["--regression"] + ALL_TRAINING, 0, "", ['  2 "y": target, a regression, 20 distinct values'])]),
    ("rows whose target is missing", MISSING_TARGETS,
     [(ALL_TRAINING, 0, "",
       ["d.csv: 4 rows: 4 for training in d.net, 0 for validation in d-valid.net, 0 for the test in d-test.net",
        'left out: 3 rows whose target "k" is missing (the first at line 3, "NA"); ' + HINT_MISSING +
        ", --keep-missing-target refuses such rows",
        '  1 "x": numeric, 3 distinct, 0 missing, 0 to 4', 'classes: "a" 2, "b" 2']),
      (["--keep-missing-target"], 1, 'd.csv:3: column 2 (k): the target is missing ("NA"); ' + HINT_MISSING, []),
      (["--missing", ",NA"] + ALL_TRAINING, 0, "",
       ['left out: 2 rows whose target "k" is missing (the first at line 3, "NA"); ' + HINT_MISSING +
        ", --keep-missing-target refuses such rows", 'classes: "a" 2, "b" 2, "None" 1'])]),
    ("a target missing in every row", "x,k\n1,NA\n2,\n",
     [([], 1, "d.csv: column 2 (k): the target is missing in every row (2)", [])]),
    ("a header naming the numeric columns by numbers: a row of a file without one",
     "1.6102,-0.4022,setosa\n1.2,0.3,setosa\n2.2,0.5,versicolor\n2.0,0.1,versicolor\n",
     [([], 1, "d.csv:1: the numeric columns are named by numbers (\"1.6102\", \"-0.4022\"), as a row's values would "
              "be; for a file without a header, give --no-header", []),
      (["--no-header"] + ALL_TRAINING, 0, "",
       ["d.csv: 4 rows: 4 for training in d.net, 0 for validation in d-valid.net, 0 for the test in d-test.net"])]),
    ("numbered columns, as pandas names a matrix's, and a numeric column named by a word among numbers",
     "0,1,2,height,1.5\n1.5,2.5,3.5,4.5,a\n2.5,1.5,0.5,3.5,b\n",
     [(ALL_TRAINING + ["--ignore", "height"], 0, "", ['  1 "0": numeric, 2 distinct, 0 missing, 1.5 to 2.5']),
      (ALL_TRAINING, 0, "", ['  4 "height": numeric, 2 distinct, 0 missing, 3.5 to 4.5'])]),
]


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          universal_newlines=True, timeout=60)


def sample_inputs(path):
    """The texts of a network file's sample inputs."""
    text = open(path).read()
    return text.split("SampleInput:")[1].split("SampleOutput:")[0].split()


def check_imports(problems):
    for name, data, runs in IMPORTS:
        for args, status, error, lines in runs:
            with tempfile.TemporaryDirectory() as d:
                with open(os.path.join(d, "d.csv"), "w") as f:
                    f.write(data)
                p = run([IMPORT, "--numbers", "min-max", "d.csv"] + args, d)
                # A usage error adds a line on --help.
                got_error = p.stderr.split("\n")[0]
                want_error = "qvr-import: " + error if error else ""
                out = p.stdout.splitlines()
                lacking = [line for line in lines if line not in out]
                if p.returncode != status or got_error != want_error or lacking:
                    problems.append("%s, %s: status %d (%d wanted)\n  stderr %r\n  wanted %r\n  lines lacking %s\n"
                                    "  output %s" % (name, " ".join(args), p.returncode, status, got_error, want_error,
                                                     lacking, out))
    # The later passes leave out the rows that the first left out: x 0, 2, 4, 0 of 0 to 4.
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "d.csv"), "w") as f:
            f.write(MISSING_TARGETS)
        run([IMPORT, "--numbers", "min-max", "d.csv"] + ALL_TRAINING, d)
        path = os.path.join(d, "d.net")
        got = sample_inputs(path) if os.path.exists(path) else None
        want = ["%.16f" % v for v in (0, 0.5, 1, 0)]
        if got != want:
            problems.append("rows whose target is missing: samples %s, %s wanted" % (got, want))


# ---------------------------------------------------------------- --predict

# An encoding by hand and a 2-1-1 network whose output is above 0.5 where width is
# above 0.5 and height does not count: the hidden neuron is the logistic of
# 10 width - 5 (0.018 at width 0.1, 0.076 at 0.25, 0.924 at 0.75, 0.982 at 0.9),
# the output that of 10 hidden - 5, below 0.5 for the first two, above for the others.
ENCODING = """qvr-encoding 2
separator ","
missing "" "NA"
ignored "ID"
numeric "width" 0 1 0.5
numeric "height" 0 1 0.5
ignored "note"
target "kind"
class "narrow"
class "wide"
"""
NETWORK = """Input: 2
Hidden: 1
Output: 1
Sample: 0

Bias:
-5.0000000000000000
-5.0000000000000000

Synapse:
10.0000000000000000
0.0000000000000000
10.0000000000000000

SampleInput:

SampleOutput:

"""
WIDTH = ["0.25", "0.75", "0.1", "0.9"]
HEIGHT = ["0.75", "0.25", "0.9", "0.1"]  # so that a height read as the width shows
PREDICTED = "predicted\nnarrow\nwide\nnarrow\nwide\n"

# What write.csv(data.frame(width = ..., height = ...), FILE) writes in R: the row
# names first under "", names and texts quoted, numbers as they print.
R_INPUTS = '"","width","height"\n' + "".join('"%d",%s,%s\n' % (r + 1, w, h)
                                             for r, (w, h) in enumerate(zip(WIDTH, HEIGHT)))
R_WITH_IGNORED = '"","ID","width","height","note"\n' + "".join(
    '"%d",%d,%s,%s,"%s"\n' % (r + 1, 101 + r, w, h, n) for r, (w, h, n) in enumerate(zip(WIDTH, HEIGHT, "pqrs")))
R_SCRIPT = """
write.csv(data.frame(width = c(%s), height = c(%s)), "r-inputs.csv")
write.csv(data.frame(ID = 101:104, width = c(%s), height = c(%s), note = c("p", "q", "r", "s")), "r-with-ignored.csv")
""" % (", ".join(WIDTH), ", ".join(HEIGHT), ", ".join(WIDTH), ", ".join(HEIGHT))
# What DataFrame({"width": ..., "height": ...}).to_csv(FILE) writes: the index first,
# under an empty name.
PANDAS_INPUTS = ",width,height\n" + "".join("%d,%s,%s\n" % (r, w, h) for r, (w, h) in enumerate(zip(WIDTH, HEIGHT)))
# R's write.table(..., sep = ","): the header one name short of the rows.
R_TABLE = '"width","height"\n' + "".join('"%d",%s,%s\n' % (r + 1, w, h) for r, (w, h) in enumerate(zip(WIDTH, HEIGHT)))

# file name, its text, exit status, standard output or the message on standard error
PREDICTS = [
    ("r-inputs.csv", R_INPUTS, 0, PREDICTED),
    ("r-with-ignored.csv", R_WITH_IGNORED, 0, PREDICTED),
    ("pandas-inputs.csv", PANDAS_INPUTS, 0, PREDICTED),
    ("r-table.csv", R_TABLE, 0, PREDICTED),
    ("renamed.csv", PANDAS_INPUTS.replace("width", "Width"), 1,
     'renamed.csv:1: column 2 (Width): the encoding has "width" here'),
    ("short.csv", "ID,width\n1,0.25\n", 1, 'short.csv:1: the header ends where the encoding has "height" next'),
    ("swapped.csv", ",height,width\n0,0.75,0.25\n", 1, 'swapped.csv:1: column 2 (height): the encoding has "width" here'),
    ("longer.csv", "width,height,kind,size\n0.1,0.9,wide,3\n", 1,
     'longer.csv:1: column 4 (size): a column after the encoding\'s last, "kind"'),
]


def check_r_fixtures(problems, d):
    """The fixtures written here are what R writes, where R is installed."""
    rscript = shutil.which("Rscript")
    if rscript is None:
        return
    p = subprocess.run([rscript, "--vanilla", "-e", R_SCRIPT], cwd=d, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    for name, text in (("r-inputs.csv", R_INPUTS), ("r-with-ignored.csv", R_WITH_IGNORED)):
        path = os.path.join(d, name)
        got = open(path).read() if os.path.exists(path) else None
        if p.returncode != 0 or got != text:
            problems.append("R's write.csv: status %d %s\n  wrote  %r\n  fixture %r" % (p.returncode, p.stderr, got, text))


def check_predicts(problems):
    with tempfile.TemporaryDirectory() as d:
        for name, text in (("m.net", NETWORK), ("m.encoding", ENCODING)):
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        for name, text, status, want in PREDICTS:
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
            p = run([EVAL, "m.net", "--predict", name], d)
            got = p.stdout if status == 0 else p.stderr
            if status != 0:
                want = "qvr-eval: %s\n" % want
            if p.returncode != status or got != want:
                problems.append("--predict %s: status %d (%d wanted) %r\n  got    %r\n  wanted %r" %
                                (name, p.returncode, status, p.stderr, got, want))
    with tempfile.TemporaryDirectory() as d:
        check_r_fixtures(problems, d)


def main():
    problems = []
    check_imports(problems)
    check_predicts(problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
