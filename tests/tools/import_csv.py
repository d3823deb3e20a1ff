#!/usr/bin/env python3
"""qvr-import on a table of small CSV files: the samples, the encoding file and the
weights it writes, against values worked out by hand, and every kind of bad data
with its message, exit status 1 and no file left behind.

The failures and signals of a re-import run on a directory that holds a trained
network: every file there keeps its bytes, mode and owner, and nothing new is left.

Usage: import_csv.py QVR_IMPORT QVR QVR_TRAIN QVR_EVAL
"""
import csv
import io
import json
import os
import resource
import select
import shlex
import signal
import stat
import struct
import subprocess
import sys
import tempfile

from split_model import expected_split, scaled

IMPORT, QVR, TRAIN, EVAL = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
BOM = b"\xef\xbb\xbf"
ONE_THIRD = "0.3333333432674408"   # float (3 - 1) / (7 - 1) = 0.333333343267440796...
TWO_THIRDS = "0.6666666865348816"  # float (5 - 1) / (7 - 1) = 0.666666686534881591...
MISSING_LINE = 'missing "" "?" "NA" "N/A" "NaN" "nan" "null" "NULL" "None" "-"\n'

# name, CSV bytes, arguments, inputs per training row, outputs, inputs per held-out
# row, outputs, hidden neurons, the encoding file, the summary (None: not checked).
# The suggested command is the selection within a budget of 600 + 40 sqrt(n) million
# weight updates for n training rows, rounded: 680 for 4 rows (600 + 80), 657 for 2
# (600 + 56.57), 669 for 3 (600 + 69.28), 706 for 7 (600 + 105.83); without validation
# rows it names none (check_training_rule checks the larger sizes).
GOOD = [
    ("quoted fields, CRLF, byte-order mark, categories, a constant and an ignored column",
     BOM + b'id,"size, cm",colour,flat,"the ""kind"""\r\n'
     b'1,2,red,5,a\r\n'
     b'2,6,"gre\r\nen",5,b\r\n'
     b'3,4,red,5,a\r\n'
     b'4,3,blue,5,b\r\n',
     ["--test", "0", "--ignore", "id", "--categorical", "colour"],
     # size (x - 2) / 4; red, gre\r\nen, blue; flat always 0; a -> 0, b -> 1
     [[0, 1, 0, 0, 0], [1, 0, 1, 0, 0], [0.5, 1, 0, 0, 0], [0.25, 0, 0, 1, 0]], [[0], [1], [0], [1]],
     [], [], 3,
     'qvr-encoding 2\n'
     'separator ","\n'
     + MISSING_LINE +
     'ignored "id"\n'
     'numeric "size, cm" 2 6 3.5\n'
     'categorical "colour" "red" "gre\\r\\nen" "blue"\n'
     'numeric "flat" 5 5 5\n'
     'target "the \\"kind\\""\n'
     'class "a"\n'
     'class "b"\n',
     'd.csv: 4 rows: 4 for training in d.net, 0 for validation in d-valid.net, 0 for the test in d-test.net\n'
     "fields separated by ',' (detected); decimal points\n"
     'columns: 2 numeric, 1 categorical, 1 ignored; encoding in d.encoding\n'
     '  1 "id": ignored\n'
     '  2 "size, cm": numeric, 4 distinct, 0 missing, 2 to 6\n'
     '  3 "colour": categorical, 3 distinct, 0 missing: "red" 2, "gre\\r\\nen" 1, "blue" 1\n'
     '  4 "flat": numeric, 1 distinct, 0 missing, 5 to 5\n'
     '  5 "the \\"kind\\"": target, 2 classes\n'
     'network: 5-3-1 (inputs, hidden, outputs)\n'
     'classes: "a" 2, "b" 2\n'
     'train with: qvr-select d.net --budget 680\n'),
    # Seed 2 holds out rows 2, 3 and 4 (row 2 of class a, rows 3 and 4 of class b):
    # class a's shuffle of 2 rows draws once, class b's of 3 rows twice, from the same
    # source. Training range of x: 1 to 7; category v appears in held-out rows only.
    ("held-out rows: clamped, an unseen category, the target by name, LF without a last line break",
     b'x,c,label,note\n1,u,a,p\n3,u,a,q\n5,v,b,r\n9,v,b,s\n7,w,b,t',
     ["--test", "0.5", "--seed", "2", "--target", "label", "--ignore", "4", "--hidden", "5", "--categorical", "c"],
     [[0, 1, 0], [1, 0, 1]], [[0], [1]],
     [[ONE_THIRD, 1, 0], [TWO_THIRDS, 0, 0], [1, 0, 0]], [[0], [1], [1]], 5,
     'qvr-encoding 2\n'
     'separator ","\n'
     + MISSING_LINE +
     'numeric "x" 1 7 4\n'
     'categorical "c" "u" "w"\n'
     'target "label"\n'
     'ignored "note"\n'
     'class "a"\n'
     'class "b"\n',
     'd.csv: 5 rows: 2 for training in d.net, 0 for validation in d-valid.net, 3 for the test in d-test.net\n'
     "fields separated by ',' (detected); decimal points\n"
     'columns: 1 numeric, 1 categorical, 1 ignored; encoding in d.encoding\n'
     '  1 "x": numeric, 2 distinct, 0 missing, 1 to 7\n'
     '  2 "c": categorical, 2 distinct, 0 missing: "u" 1, "w" 1\n'
     '  3 "label": target, 2 classes\n'
     '  4 "note": ignored\n'
     'network: 3-5-1 (inputs, hidden, outputs)\n'
     'classes: "a" 2, "b" 3\n'
     'train with: qvr-select d.net --budget 657\n'
     'then evaluate with: qvr-eval d.ensemble d-test.net\n'),
    ("three classes one-hot, the target not last, numbers as categories",
     b'k,n,z\nB,1,10\nA,2,1\nC,3,x\nB,4,10\n',
     ["--target", "1", "--test", "0", "--categorical", "z"],
     # n (x - 1) / 3; z has "x" so every value is a category: 10, 1, x
     [[0, 1, 0, 0], [ONE_THIRD, 0, 1, 0], [TWO_THIRDS, 0, 0, 1], [1, 1, 0, 0]],
     [[1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 0, 0]],
     [], [], 4,
     'qvr-encoding 2\n'
     'separator ","\n'
     + MISSING_LINE +
     'target "k"\n'
     'numeric "n" 1 4 2.5\n'
     'categorical "z" "10" "1" "x"\n'
     'class "B"\n'
     'class "A"\n'
     'class "C"\n',
     None),
    # The summary names a float by the shortest text that reads back as it (928.99, not
    # 928.98999 as the encoding keeps it); the median of 0.002, 0.003 and 0.004 is 0.003.
    ("the summary's numbers as people write them, a missing number's median",
     b'price,share,k\n928.99,0.002,a\n0.5,NA,b\n2,0.004,a\n1,0.003,b\n',
     ["--test", "0"],
     [[1, 0, 0], [0, scaled(0.003, 0.002, 0.004), 1], [scaled(2, 0.5, 928.99), 1, 0],
      [scaled(1, 0.5, 928.99), scaled(0.003, 0.002, 0.004), 0]], [[0], [1], [0], [1]],
     [], [], 2,
     'qvr-encoding 2\n'
     'separator ","\n'
     + MISSING_LINE +
     'numeric "price" 0.5 928.98999 1.5\n'
     'numeric "share" 0.00200000009 0.00400000019 0.00300000003 missing\n'
     'target "k"\n'
     'class "a"\n'
     'class "b"\n',
     'd.csv: 4 rows: 4 for training in d.net, 0 for validation in d-valid.net, 0 for the test in d-test.net\n'
     "fields separated by ',' (detected); decimal points\n"
     'columns: 2 numeric, 0 categorical, 0 ignored; encoding in d.encoding\n'
     '  1 "price": numeric, 4 distinct, 0 missing, 0.5 to 928.99\n'
     '  2 "share": numeric, 3 distinct, 1 missing, 0.002 to 0.004 (median 0.003 for a missing value, and an input '
     'saying so)\n'
     '  3 "k": target, 2 classes\n'
     'network: 3-2-1 (inputs, hidden, outputs)\n'
     'classes: "a" 2, "b" 2\n'
     'train with: qvr-select d.net --budget 680\n'),
    ("every line ends in a separator: the unnamed last column is ignored, the target the one before",
     b'a,k,\n1,x,\n3,y,\n2,x,\n',
     ["--test", "0"],
     [[0], [1], [0.5]], [[0], [1], [0]],
     [], [], 1,
     'qvr-encoding 2\n'
     'separator ","\n'
     + MISSING_LINE +
     'numeric "a" 1 3 2\n'
     'target "k"\n'
     'ignored ""\n'
     'class "x"\n'
     'class "y"\n',
     'd.csv: 3 rows: 3 for training in d.net, 0 for validation in d-valid.net, 0 for the test in d-test.net\n'
     "fields separated by ',' (detected); decimal points\n"
     'columns: 1 numeric, 0 categorical, 1 ignored; encoding in d.encoding\n'
     '  1 "a": numeric, 3 distinct, 0 missing, 1 to 3\n'
     '  2 "k": target, 2 classes\n'
     '  3 "": ignored\n'
     'network: 1-1-1 (inputs, hidden, outputs)\n'
     'classes: "x" 2, "y" 1\n'
     'train with: qvr-select d.net --budget 669\n'),
    ("a first line naming the separator: semicolons, so decimal commas",
     b'sep=;\r\nx;k\r\n1;a\r\n2,5;b\r\n',
     ["--test", "0"],
     [[0], [1]], [[0], [1]],
     [], [], 1,
     'qvr-encoding 2\n'
     'separator ";"\n'
     'decimal-comma\n'
     + MISSING_LINE +
     'numeric "x" 1 2.5 1.75\n'
     'target "k"\n'
     'class "a"\n'
     'class "b"\n',
     None),
    # Three categories and missing, the least frequent: all three are listed, so no "...".
    ("a categorical column's report lists every category, the missing one left out",
     b'c,k\nr,a\ng,b\nb,a\nr,b\nNA,a\ng,b\nb,a\n',
     ["--test", "0", "--validation", "0"],
     [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [1, 0, 0, 0], [0, 0, 0, 1], [0, 1, 0, 0], [0, 0, 1, 0]],
     [[0], [1], [0], [1], [0], [1], [0]],
     [], [], 3,
     'qvr-encoding 2\n'
     'separator ","\n'
     + MISSING_LINE +
     'categorical "c" "r" "g" "b" missing\n'
     'target "k"\n'
     'class "a"\n'
     'class "b"\n',
     'd.csv: 7 rows: 7 for training in d.net, 0 for validation in d-valid.net, 0 for the test in d-test.net\n'
     "fields separated by ',' (detected); decimal points\n"
     'columns: 0 numeric, 1 categorical, 0 ignored; encoding in d.encoding\n'
     '  1 "c": categorical, 3 distinct, 1 missing: "r" 2, "g" 2, "b" 2\n'
     '  2 "k": target, 2 classes\n'
     'network: 4-3-1 (inputs, hidden, outputs)\n'
     'classes: "a" 4, "b" 3\n'
     'train with: qvr-select d.net --budget 706\n'),
    ("no header: the first row is a row, the columns are named by their numbers",
     b'1,u,x\n3,v,y\n2,u,x\n',
     ["--no-header", "--test", "0", "--categorical", "2"],
     # column 1 (x - 1) / 2; u, v; x -> 0, y -> 1
     [[0, 1, 0], [1, 0, 1], [0.5, 1, 0]], [[0], [1], [0]],
     [], [], 2,
     'qvr-encoding 2\n'
     'separator ","\n'
     + MISSING_LINE +
     'numeric "1" 1 3 2\n'
     'categorical "2" "u" "v"\n'
     'target "3"\n'
     'class "x"\n'
     'class "y"\n',
     None),
    # Few distinct numbers are classes by the rule, in file order, and the summary says so.
    ("a numeric target of few values taken as classes, and said to be",
     b'x,y\n1,4\n2,-5\n3,4\n5,-5\n',
     ["--test", "0"],
     [[0], [0.25], [0.5], [1]], [[0], [1], [0], [1]],
     [], [], 1,
     'qvr-encoding 2\n'
     'separator ","\n'
     + MISSING_LINE +
     'numeric "x" 1 5 2.5\n'
     'target "y"\n'
     'class "4"\n'
     'class "-5"\n',
     'd.csv: 4 rows: 4 for training in d.net, 0 for validation in d-valid.net, 0 for the test in d-test.net\n'
     "fields separated by ',' (detected); decimal points\n"
     'columns: 1 numeric, 0 categorical, 0 ignored; encoding in d.encoding\n'
     '  1 "x": numeric, 4 distinct, 0 missing, 1 to 5\n'
     '  2 "y": target, 2 classes\n'
     'network: 1-1-1 (inputs, hidden, outputs)\n'
     'classes: "4" 2, "-5" 2\n'
     'target "y": 2 numeric values taken as classes; give --regression to predict them as numbers\n'
     'train with: qvr-select d.net --budget 680\n'),
]

# Files read by qvr-import (all rows for training) and by the plain reading below,
# which must give the same samples: name, CSV bytes, arguments, missing-value texts.
DEFAULT_MISSING = ["", "?", "NA", "N/A", "NaN", "nan", "null", "NULL", "None", "-"]
READINGS = [
    ("semicolons: decimal commas, missing numbers and a missing category",
     b"height;colour;weight;kind\r\n1,5;red;2;x\r\nNA;blue;;y\r\n2,25;;4,5;x\r\n3;red;1e1;y\r\n?;blue;2;x\r\n0,5;red;3;y\r\n",
     [], DEFAULT_MISSING),
    ("semicolons, one decimal comma a row: the comma would part the rows alike under a header one field short",
     b"betrag;k\n1203,75;a\n962,5;b\n2000,25;a\n15,75;b\n", [], DEFAULT_MISSING),
    ("tabs, blanks around fields, a quoted tab",
     b'x\ty\tlabel\n 1 \t"a\tb"\tp\n2\tc\tq\n-\t"a\tb"\tp\n4\tc\tq\n', [], DEFAULT_MISSING),
    ("blanks aligning the columns, a quoted blank",
     b'  sepal   petal  species\n    5.1   1.4    setosa\n    4.9   NaN    setosa  \n\n    7.0   4.7    "versi color"\n'
     b'    6.4   4.5    "versi color"\n', [], DEFAULT_MISSING),
    ("a comma as separator and decimal mark", b'a,b\n"1,5",x\n2,y\n"3,25",x\n1,y\n', ["--decimal-comma"],
     DEFAULT_MISSING),
    ("bars, missing texts given", b"a|b|c\n1|-|x\n2|u|y\nnull|?|x\n4|u|y\n1|?|y\n", ["--missing", "null,-"], ["null", "-"]),
    ("the separator given", b"a b c\n1 2 x\n3 4 y\n5 6 y\n", ["--separator", "space"], DEFAULT_MISSING),
    ("row names under a header one name short", b"    Expt Run Speed\n001    1   1   850\n002    1   2   740\n"
     b"003    2   1   900\n004    2   2  1070\n", [], DEFAULT_MISSING),
    ("row names under an empty name", b'"","a","k"\n"1",1.5,"x"\n"2",NA,"y"\n"3",1,"x"\n"4",3,"y"\n', [], DEFAULT_MISSING),
]

MISSING = "no-such-file.csv"
# name, CSV bytes (None: no file), arguments, exit status, message on standard error;
# a directory named d-test.net stands where the second file should go in one case.
BAD = [
    ("empty file", b"", [], 1, "d.csv: empty file"),
    ("header only", b"a,b\r\n", [], 1, "d.csv: a header and no rows"),
    ("UTF-16", "a\tb\r\n1\tx\r\n2\ty\r\n".encode("utf-16"), [], 1,
     "d.csv: the file is in UTF-16 (it begins with its byte-order mark); save it as UTF-8"),
    ("too few fields", b"a,b,c\n1,2,x\n1,2\n", [], 1, "d.csv:3: 2 fields where the header has 3 (separated by ',')"),
    ("too many fields", b"a,b\n1,x\n1,2,y\n", [], 1, "d.csv:3: 3 fields where the header has 2 (separated by ',')"),
    ("line of a record after a field with line breaks", b'a,b\n"1\n\n2",x\n3\n', [], 1,
     "d.csv:5: 1 field where the header has 2 (separated by ',')"),
    ("empty value not a missing one", b"a,b,c\n1,,x\n2,3,y\n", ["--missing", "NA,?"], 1,
     "d.csv:2: column 2 (b): empty value"),
    ("empty quoted target", b'a,b\n1,""\n', ["--keep-missing-target"], 1,
     'd.csv:2: column 2 (b): the target is missing (""); --missing names the texts of missing values'),
    ("missing target", b'a,b\n1,x\n2,NA\n', ["--keep-missing-target"], 1,
     'd.csv:3: column 2 (b): the target is missing ("NA"); --missing names the texts of missing values'),
    ("numbers but for a few", b"a,b\n" + b"".join(b"%d,%s\n" % (k, b"xy"[k % 2:k % 2 + 1]) for k in range(19)) +
     b"45%,x\n", [], 1,
     "d.csv:21: column 1 (a): '45%' is not a number, but 19 of the 20 values are; --categorical a takes the column "
     "as categories, --missing names the texts of missing values"),
    ("decimal commas, and the separator a comma", b'a,b\n"1,5",x\n2,y\n"3,25",x\n', [], 1,
     "d.csv:2: column 1 (a): '1,5' is a number with a decimal comma, as are all 2 values that are not numbers "
     "otherwise; --decimal-comma reads them as numbers, --categorical a takes the column as categories"),
    ("thousands separators, and the separator a comma", b'a,b\n"1,195",x\n963,y\n"12,000",x\n', [], 1,
     "d.csv:2: column 1 (a): '1,195' is a number with a thousands separator or a decimal comma, as are all 2 values "
     "that are not numbers otherwise; thousands separators must be taken out of the file, --decimal-comma reads them "
     "as decimal commas (1,195 as 1.195), --categorical a takes the column as categories"),
    ("a first line naming the separator, as spreadsheets write it, counted in the lines", b"sep=|\nx|k\n1|a\n2\n",
     [], 1, "d.csv:4: 1 field where the header has 2 (separated by '|')"),
    ("numbers with a unit", b"p,k\n" + b"".join(b"%d %%,%s\n" % (k, b"xy"[k % 2:k % 2 + 1]) for k in range(9)),
     ["--test", "0", "--validation", "0"], 1,
     'd.csv:6: column 1 (p): "4 %" makes 5 distinct values in 9 training rows: a number with a unit, which is not '
     'read (write the numbers without it); --ignore p leaves the column out, --categorical p keeps it as categories'),
    ("beyond the float range", b"a,b\n1,x\n1e308,y\n-1e39,y\n", [], 1, "d.csv:3: column 1 (a): 1e308 is beyond the float range"),
    ("an identifier", b"id,a,b\nk1,1,x\nk2,2,y\nk2,3,x\nk3,4,y\n", ["--test", "0"], 1,
     'd.csv:5: column 1 (id): "k3" makes 3 distinct values in 4 training rows, as in an identifier; --ignore id '
     'leaves the column out, --categorical id keeps it as categories'),
    ("fields by the detected separator", b"a;b;c\n1;2;x\n1;2\n", [], 1,
     "d.csv:3: 2 fields where the header has 3 (separated by ';')"),
    ("the target as categories", b"a,b\n1,x\n", ["--categorical", "b"], 2,
     'the column "b" given to --categorical is the target'),
    ("unknown separator", b"a,b\n1,x\n", ["--separator", "::"], 2, "--separator: '::' is none of , ; | tab space"),
    ("one class", b"a,b\n1,x\n2,x\n", [], 1, 'd.csv: column 2 (b): the target has one class only, "x"'),
    ("class without a training row", b"a,b\n1,x\n2,x\n3,y\n", ["--test", "0.5"], 1,
     'd.csv: class "y" has no training row (all 1 of its rows held out)'),
    ("quote out of place", b'a,b\n1,x"y\n', [], 1,
     "d.csv:2: a quote out of place (a quoted field must be quoted whole, its quotes doubled)"),
    ("quoted field not closed", b'a,b\n1,x\n2,"y\n', [], 1, "d.csv:3: a quoted field is not closed"),
    ("no input column", b"a,b\n1,x\n2,y\n", ["--ignore", "a"], 1,
     "d.csv: no column left for the inputs (2 columns, fields separated by ',')"),
    ("one column by the separator given", b"a;b\n1;x\n2;y\n", ["--separator", "|"], 1,
     "d.csv: no column left for the inputs (1 column, fields separated by '|')"),
    ("file that cannot be read", None, [], 1, MISSING + ": cannot be read: No such file or directory"),
    ("unknown target", b"a,b\n1,x\n", ["--target", "c"], 2,
     'd.csv: no column "c" (neither a name in the header nor a number from 1 to 2)'),
    ("target ignored", b"a,b\n1,x\n", ["--ignore", "b"], 2, 'the target column "b" cannot be ignored'),
    ("a field over 1 MiB", b"a,b\n1,x\n2," + b"y" * (2 ** 20 + 1) + b"\n", [], 1, "d.csv:3: a field longer than 1 MiB"),
    ("a header of numbers only", b"1,2.5,3\n4,5,x\n", [], 1,
     "d.csv:1: the header row is numbers only; for a file without one, give --no-header"),
    ("a target name that two columns share", b"a,b,a\n1,2,x\n", ["--target", "a"], 2,
     'd.csv: columns 1 and 3 share the name "a"; give the number of the one meant'),
    ("an ignored name that three columns share", b"a,a,b,a,c\n1,2,3,4,x\n", ["--ignore", "a"], 2,
     'd.csv: columns 1, 2 and 4 share the name "a"; give the number of the one meant'),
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
        p = run([IMPORT, "--numbers", "min-max", "d.csv"] + args, d)
        if p.returncode != 0:
            problems.append("%s: status %d, %r" % (name, p.returncode, p.stderr))
            return
        if summary is not None and p.stdout.decode() != summary:
            problems.append("%s: summary\n%s\nwanted\n%s" % (name, p.stdout.decode(), summary))
        inputs, outputs = len((train_in or test_in)[0]), len((train_out or test_out)[0])
        for file, rows_in, rows_out in (("d.net", train_in, train_out), ("d-valid.net", [], []),
                                        ("d-test.net", test_in, test_out)):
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
        again = run([IMPORT, "--numbers", "min-max", "d.csv", "-o", "again"] + args, d)
        for suffix in (".net", "-valid.net", "-test.net", ".encoding"):
            if open(os.path.join(d, "d" + suffix), "rb").read() != open(os.path.join(d, "again" + suffix), "rb").read():
                problems.append("%s: the same command wrote another %s" % (name, suffix))


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def scaled(x, low, high):
    """The scaling of a numeric column in float; double then float rounds each step alike."""
    if low == high:
        return 0.0
    v = f32(f32(x - low) / f32(high - low))
    return 0.0 if not v > 0 else min(v, 1.0)


def median(values):
    v, n = sorted(values), len(values)
    return v[n // 2] if n % 2 else f32(f32(v[n // 2 - 1] * 0.5) + f32(v[n // 2] * 0.5))


def plain_rows(data):
    """The records of the file by Python's csv module, the separator told by its sniffer
    (runs of blanks where it finds none of , ; tab |), and the separator."""
    text = data.decode("utf-8-sig")
    try:
        sep = csv.Sniffer().sniff(text, delimiters=",;\t|").delimiter
        rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=sep, skipinitialspace=True))
        rows = [[f.strip(" ") for f in r] for r in rows if r]
    except csv.Error:
        sep = " "
        rows = [shlex.split(line) for line in text.splitlines() if line.strip()]
    return rows, sep


def plain_inputs(data, missing, decimal_comma):
    """Each row's inputs as the encoding's comment describes them, the last column the target;
    a decimal comma with --decimal-comma or a semicolon as the separator."""
    rows, sep = plain_rows(data)
    decimal_comma = decimal_comma or sep == ";"
    columns = list(zip(*rows[1:]))[:-1]
    if len(rows[0]) < len(rows[1]) or rows[0][0] == "":
        columns = columns[1:]  # row names
    inputs = [[] for _ in rows[1:]]
    for values in columns:
        present = [v for v in values if v not in missing]
        try:
            numbers = [f32(float(v.replace(",", "." if decimal_comma else ","))) for v in present]
        except ValueError:
            categories = []
            for v in values:
                key = None if v in missing else v
                if key not in categories:
                    categories.append(key)
            for row, v in zip(inputs, values):
                row.extend(1.0 if (None if v in missing else v) == c else 0.0 for c in categories)
            continue
        low, high, middle = min(numbers), max(numbers), median(numbers)
        for row, v in zip(inputs, values):
            absent = v in missing
            row.append(scaled(middle if absent else f32(float(v.replace(",", "."))), low, high))
            if len(present) < len(values):
                row.append(1.0 if absent else 0.0)
    return inputs, sep


def check_reading(case, problems):
    name, data, args, missing = case
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "d.csv"), "wb").write(data)
        p = run([IMPORT, "--numbers", "min-max", "d.csv", "--test", "0"] + args, d)
        if p.returncode != 0:
            problems.append("%s: status %d, %r" % (name, p.returncode, p.stderr))
            return
        comma = "--decimal-comma" in args
        want, sep = plain_inputs(data, missing, comma)
        got = net_sections(os.path.join(d, "d.net"))[1][2]
        if got != flat(want):
            problems.append("%s: sample inputs\n  got    %s\n  wanted %s" % (name, got, flat(want)))
        lines = open(os.path.join(d, "d.encoding")).read().split("\n")
        if lines[1] != "separator " + json.dumps(sep) or (lines[2] == "decimal-comma") != (sep == ";" or comma):
            problems.append("%s: %s; the separator read is %r" % (name, lines[1:3], sep))
        # qvr-eval encodes the file's rows through the encoding: the very samples.
        samples, rows = run([EVAL, "d.net"], d), run([EVAL, "d.net", "--csv", "d.csv"], d)
        if samples.returncode != 0 or rows.stdout != samples.stdout:
            problems.append("%s: qvr-eval on the CSV rows: %r %r\n  on the samples: %r" %
                            (name, rows.stdout, rows.stderr, samples.stdout))


def check_training_rule(problems):
    """The suggested selection's budget by the number of training rows (all rows train
    with --test 0 --validation 0): 600 + 40 sqrt(n) million weight updates, rounded, and
    where the selection folds (up to 3000 rows) at least 8 million a row, up to 6000."""
    # 600 + 40 * 99.995 = 4599.8; 600 + 40 * 100; 600 + 40 * 360.555 = 15022.2
    for rows, want in ((9999, " --budget 4600\n"), (10000, " --budget 4600\n"), (130000, " --budget 15022\n")):
        check_budget(rows, want, problems)
    # Up to 3000 rows at least 8 a row, up to 6000: 100 rows 600 + 40 * 10 above 800;
    # 300 rows 2400 above 600 + 40 * 17.32 = 1292.8; 1000 and 3000 rows 6000; 3001 rows
    # 600 + 40 * 54.78 = 2791.3.
    for rows, want in ((100, " --budget 1000\n"), (300, " --budget 2400\n"), (1000, " --budget 6000\n"),
                       (3000, " --budget 6000\n"), (3001, " --budget 2791\n")):
        check_budget(rows, want, problems)


def check_budget(rows, want, problems):
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "d.csv"), "w").write("x,c\n" + "".join("%d,%s\n" % (k, "ab"[k % 2]) for k in range(rows)))
        p = run([IMPORT, "--numbers", "min-max", "d.csv", "--test", "0", "--validation", "0", "--numeric", "x"], d)
        line = p.stdout.decode().splitlines()[-1] + "\n" if p.returncode == 0 else ""
        if line != "train with: qvr-select d.net" + want:
            problems.append("%d training rows: %r, status %d; wanted the options%s" % (rows, line, p.returncode, want))


def check_eval_separator(problems):
    """qvr-eval reads a later file with the import's separator and decimal comma, or with
    the separator given; the decimal comma stays."""
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "d.csv"), "wb").write(b"a;b;c\n1,5;2;x\n2;NA;y\n3,25;4;x\n")
        open(os.path.join(d, "bars.csv"), "wb").write(b"a|b|c\n1,5|2|x\n2|NA|y\n3,25|4|x\n")
        run([IMPORT, "--numbers", "min-max", "d.csv", "--test", "0"], d)
        samples = run([EVAL, "d.net"], d).stdout
        given = run([EVAL, "d.net", "--csv", "bars.csv", "--separator", "|"], d)
        if given.returncode != 0 or given.stdout != samples:
            problems.append("qvr-eval --separator '|': %r %r" % (given.stdout, given.stderr))
        recorded = run([EVAL, "d.net", "--csv", "bars.csv"], d)
        want = "qvr-eval: bars.csv:1: 1 column where the encoding has 3 (separated by ';')\n"
        if recorded.returncode != 1 or recorded.stderr.decode() != want:
            problems.append("qvr-eval with the import's separator: %d %r" % (recorded.returncode, recorded.stderr))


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
        p = run([IMPORT, "--numbers", "min-max", path] + args, d)
        first = p.stderr.decode(errors="replace").split("\n")[0]
        if p.returncode != status or first != "qvr-import: " + message:
            problems.append("%s: status %d (%d wanted), message %r\n  wanted %r" %
                            (name, p.returncode, status, first, "qvr-import: " + message))
        left = sorted(set(os.listdir(d)) - there)
        if left:
            problems.append("%s: files left: %s" % (name, left))


def check_split(problems):
    """20 rows of two classes of 12 and 8 rows, x the row number: which rows land in
    each of the three files, and their x scaled by the training rows' range; the test
    rows the same with and without validation rows."""
    labels = ["a" if r % 5 < 3 else "b" for r in range(20)]
    csv = "x,y\n" + "".join("%d,%s\n" % (r, labels[r]) for r in range(20))
    by_class = [[r for r in range(20) if labels[r] == c] for c in "ab"]
    test_rows = None
    for valid in ("0.25", "0"):
        train, held_valid, held_test = expected_split(by_class, 5, 0.2, float(valid))
        low, high = min(train), max(train)
        with tempfile.TemporaryDirectory() as d:
            open(os.path.join(d, "d.csv"), "w").write(csv)
            p = run([IMPORT, "--numbers", "min-max", "d.csv", "--seed", "5", "--validation", valid, "--numeric", "x"], d)
            if p.returncode != 0:
                problems.append("split with validation %s: status %d, %r" % (valid, p.returncode, p.stderr))
                continue
            for file, rows in (("d.net", train), ("d-valid.net", held_valid), ("d-test.net", held_test)):
                want = [text(scaled(r, low, high)) for r in rows]
                got = net_sections(os.path.join(d, file))[1][2]
                if got != want:
                    problems.append("split with validation %s: %s inputs\n  got    %s\n  wanted %s" %
                                    (valid, file, got, want))
            first = p.stdout.decode().split("\n")[0]
            want = ("d.csv: 20 rows: %d for training in d.net, %d for validation in d-valid.net, "
                    "%d for the test in d-test.net" % (len(train), len(held_valid), len(held_test)))
            if first != want:
                problems.append("split with validation %s: summary %r, wanted %r" % (valid, first, want))
        if test_rows is not None and held_test != test_rows:
            problems.append("the test rows depend on the validation fraction")
        test_rows = held_test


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
    subprocess.run([IMPORT, "--numbers", "min-max", "d.csv", "--test", "0.5"], cwd=d, stdout=subprocess.DEVNULL, check=True, timeout=60)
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
    ("standard output a pipe whose reader has gone", None, None, "closed pipe", None,
     1, "cannot write standard output: Broken pipe"),
]
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]


def reimport(d, stdout, preexec):
    out = stdout
    if stdout == "closed pipe":
        read_end, out = os.pipe()
        os.close(read_end)
    elif isinstance(stdout, str):
        out = open(stdout, "wb")
    p = subprocess.Popen([IMPORT, "--numbers", "min-max", "d.csv", "--test", "0.5", "--seed", "5"], cwd=d, stdout=out,
                         stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, preexec_fn=preexec)
    if isinstance(out, int) and out >= 0:
        os.close(out)
    return p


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


def first_byte(pipe, p):
    """Waits for the first byte the process writes into the pipe; False when it ends
    before that or a minute passes."""
    poller = select.poll()
    poller.register(pipe, select.POLLIN)
    for _ in range(600):
        if poller.poll(100):
            try:
                if os.read(pipe, 1):
                    return True
            except BlockingIOError:
                pass
        if p.poll() is not None:
            return False
    return False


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
        pipe = os.open(os.path.join(d, "d-test.net"), os.O_RDONLY | os.O_NONBLOCK)
        try:
            if not first_byte(pipe, p):
                problems.append("%s: nothing written into the pipe, status %s" % (name, p.poll()))
                return
            p.send_signal(sig)
            p.wait(timeout=60)
        finally:
            os.close(pipe)
        if p.returncode != -sig:
            problems.append("%s: status %d, not ended by the signal" % (name, p.returncode))
        compare(name, before, d, problems)


# A re-import that succeeds replaces all four files, each with the old one's mode.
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
        for entry in ("d.net", "d-valid.net", "d-test.net", "d.encoding"):
            if after[entry][4] == before[entry][4] and entry != "d.encoding":
                problems.append("%s: %s not replaced" % (name, entry))
            if after[entry][:4] != before[entry][:4]:
                problems.append("%s: %s: mode or owner %s, %s before" % (name, entry, after[entry][:4], before[entry][:4]))


def check_commands_in_a_shell(problems):
    """The suggested commands, pasted into a shell, run on the files written, whose
    names hold a blank and a quote."""
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "it's my.csv"), "wb").write(b"x,k\n" + b"".join(b"%d,%s\n" % (n, b"ab"[n % 2:n % 2 + 1])
                                                                             for n in range(40)))
        p = run([IMPORT, "--numbers", "min-max", "it's my.csv", "--numeric", "x"], d)
        lines = p.stdout.decode().splitlines()
        commands = [l.split(": ", 1)[1] for l in lines if l.startswith(("train with: ", "then evaluate with: "))]
        env = dict(os.environ, PATH=os.pathsep.join([os.path.dirname(os.path.abspath(TRAIN)),
                                                     os.path.dirname(os.path.abspath(EVAL)), os.environ["PATH"]]))
        if p.returncode != 0 or len(commands) != 2:
            problems.append("a name with a blank and a quote: status %d, %r" % (p.returncode, lines))
            return
        for command in commands:
            q = subprocess.run(["sh", "-c", command], cwd=d, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=60)
            if q.returncode != 0:
                problems.append("%s: status %d in a shell, %r" % (command, q.returncode, q.stderr))


def check_default_base(problems):
    """Without -o the files are named after the data file, less the directory and an
    ending that data files have, in any case; another ending stays."""
    for name, base in (("sub/a.csv", "a"), ("b.TSV", "b"), ("c.txt", "c"), ("d.Dat", "d"), ("e.data.csv", "e.data"),
                       ("f.json", "f.json"), ("g", "g"), (".csv", ".csv")):
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "sub"))
            open(os.path.join(d, name), "wb").write(b"x,k\n1,a\n2,b\n")
            p = run([IMPORT, "--numbers", "min-max", name, "--test", "0"], d)
            want = sorted(base + e for e in (".net", "-valid.net", "-test.net", ".encoding"))
            got = sorted(set(os.listdir(d)) - {"sub", name})
            if p.returncode != 0 or got != want:
                problems.append("%s: status %d, %r, files %s (%s wanted)" % (name, p.returncode, p.stderr, got, want))


def main():
    problems = []
    check_split(problems)
    for case in GOOD:
        check_good(case, problems)
    for case in READINGS:
        check_reading(case, problems)
    check_eval_separator(problems)
    check_training_rule(problems)
    check_default_base(problems)
    check_commands_in_a_shell(problems)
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
