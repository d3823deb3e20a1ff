#!/usr/bin/env python3
"""An ensemble file as one model: the mean of its members' outputs, worked out here
one float step at a time (the first member's outputs, plus each next member's in
file order, then divided by the number of members), is what qvr-eval measures (its
whole report, from the members' outputs of reference.py), what the exported C
header's net_run gives bit for bit in every compiler mode of c_bits.py (members of
several hidden sizes, NaN and infinite outputs among them; in one file and in
several), and what qvr-eval --predict writes, bit for bit with the header's
net_predict and net_classify. An ensemble of
one network is that network: the same report, the same header but for its name,
the same ONNX model. Members that do not fit together (other sizes, an encoding of
their own that is not the ensemble's), and ensemble files that are none, are
refused with the ensemble's line and the member's file named.

onnx_runtime.py checks the ONNX model of an ensemble through onnx_problems() here.

Usage: ensembles.py QVR_EXPORT QVR_EVAL DRIVER
"""
import concurrent.futures
import csv
import math
import os
import random
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(os.path.dirname(here), "e2e"))
import c_bits  # noqa: E402
import c_forms  # noqa: E402
import classify  # noqa: E402
import eval_tool  # noqa: E402
import networks  # noqa: E402
from networks import f32  # noqa: E402


def mean(outputs):
    """The members' outputs averaged as the ensemble defines it, in float."""
    total = list(outputs[0])
    for member in outputs[1:]:
        total = [f32(s + v) for s, v in zip(total, member)]
    return [f32(s / len(outputs)) for s in total]


def write(work, name, text):
    path = os.path.join(work, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


def write_ensemble(work, name, member_texts, folder=""):
    """Members m1.net, m2.net, ... beside the ensemble file `name` in `folder`."""
    names = []
    for k, text in enumerate(member_texts):
        names.append("%s-m%d.net" % (os.path.splitext(name)[0], k + 1))
        write(work, os.path.join(folder, names[-1]), text)
    return write(work, os.path.join(folder, name), "qvr-ensemble 1\n" + "".join(n + "\n" for n in names))


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                          timeout=120)


class MeanNet:
    """The ensemble of reference.py networks as eval_tool.expected_report reads a
    network: forward(), then the output layer's values."""

    class Out:
        def __init__(self, v):
            self.out = v

    def __init__(self, members):
        self.members, self.n_out, self.outputs = members, members[0].n_out, []

    def forward(self, inputs):
        outputs = []
        for m in self.members:
            m.forward(inputs)
            outputs.append([n.out for n in m.layer("out")])
        self.outputs = mean(outputs)

    def layer(self, name):
        assert name == "out"
        return [self.Out(v) for v in self.outputs]


# (inputs, hidden sizes of the members, outputs), training and evaluated samples,
# the members' epochs of training
REPORT_CASES = [((4, (3, 6, 2), 3), 24, 300, (20, 27, 34)), ((3, (2, 5), 1), 20, 45, (5, 45))]


def report_problems(qvr_eval, work):
    """qvr-eval on an ensemble and held-out samples: the report of the mean, the
    majority class from the first member's training samples."""
    problems = []
    for (n_in, hidden, n_out), n_train, n_eval, epochs in REPORT_CASES:
        samples = eval_tool.grid_samples(n_train + n_eval, n_in, n_out)
        training, held_out = samples[:n_train], samples[n_train:]
        sessions = [eval_tool.trained_session(n_in, h, n_out, training, e) for h, e in zip(hidden, epochs)]
        name = "report%d.ensemble" % n_out
        write_ensemble(work, name, [s.net.file_text() for s in sessions])
        data = eval_tool.trained_session(n_in, 1, n_out, held_out, 0)
        write(work, "held-out.net", data.net.file_text())
        model = MeanNet([s.net for s in sessions])
        first = MeanNet([sessions[0].net])
        classes = [eval_tool.class_of((model.forward(x), model.outputs)[1]) for x, _ in held_out]
        alone = [eval_tool.class_of((first.forward(x), first.outputs)[1]) for x, _ in held_out]
        if classes == alone:
            problems.append("%s: the fixture is too weak: the mean gives every sample the first member's class" % name)
        want = eval_tool.expected_report(model, held_out, training)
        got = run([qvr_eval, name, "held-out.net"], work)
        if got.returncode != 0 or got.stdout.splitlines() != want:
            problems.append("%s: status %d %s\n  expected %s\n  got      %s"
                            % (name, got.returncode, got.stderr, want, got.stdout.splitlines()))
    return problems


def header_members(rng):
    """Members of three hidden sizes, one past the header's block of eight neurons,
    and the extreme network, whose NaN and infinite outputs reach the mean."""
    extreme = networks.extreme_network()
    others = [networks.random_network(rng, 3, h, 2, 4.0, 0) for h in (9, 2)]
    inputs = extreme.inputs + [[f32(rng.uniform(-1.5, 1.5)) for _ in range(3)] for _ in range(30)]
    return [others[0], extreme, others[1]], inputs


def header_problems(qvr_export, driver, pool, work):
    """The header of an ensemble in another folder, in every compiler mode of
    c_bits.py, against the mean worked out here."""
    rng = random.Random(34)
    members, inputs = header_members(rng)
    write_ensemble(work, "three.ensemble", [m.file_text() for m in members], "models")
    subprocess.run([qvr_export, "models/three.ensemble", "--c", "exported.h", "--name", "net", "--allow-non-finite"],
                   cwd=work, check=True)
    lines = "".join(" ".join(v.hex() if math.isfinite(v) else repr(v) for v in row) + "\n" for row in inputs)
    expected = [[networks.bits(v) for v in mean([m.run(x) for m in members])] for x in inputs]
    problems = []
    jobs = {pool.submit(c_bits.build_and_run, work, driver, cc, flags, lines): (cc, flags)
            for cc, flags in c_bits.BUILDS}
    for job, (cc, flags) in jobs.items():
        got, failed = job.result()
        wrong = failed or c_bits.first_difference(expected, got)
        if wrong:
            problems.append("the header, %s %s: %s" % (cc, " ".join(flags), wrong))
    return problems


def forms_problems(qvr_export, work):
    """The header's form for several files (c_forms.py's program of two files, one
    of them C++): one copy of every member's tables, the self-test passed, and
    clang's -Weverything finds nothing in either form."""
    members, _ = header_members(random.Random(35))
    write_ensemble(work, "forms.ensemble", [m.file_text() for m in members])
    subprocess.run([qvr_export, "forms.ensemble", "--c", "net.h", "--name", "net", "--allow-non-finite"], cwd=work,
                   check=True)
    c_forms.write(work, "impl.c", c_forms.IMPLEMENTATION)
    c_forms.write(work, "user.cpp", c_forms.USER)
    c_forms.write(work, "plain.c", c_forms.SELFTEST)
    steps = [["gcc", "-std=c89"] + c_forms.WARNINGS + ["-O2", "-c", "impl.c"],
             ["clang", "-std=c89", "-Weverything", "-Werror", "-DNET_EXTERN", "-c", "-o", "/dev/null", "plain.c"],
             ["clang", "-std=c89", "-Weverything", "-Werror", "-DNET_IMPLEMENTATION", "-c", "-o", "/dev/null",
              "plain.c"],
             ["g++", "-std=c++17"] + c_forms.WARNINGS + ["-O2", "-c", "user.cpp"],
             ["g++", "impl.o", "user.o", "-o", "two", "-lm"]]
    for step in steps:
        done = c_forms.run(step, work)
        if done.returncode != 0:
            return ["%s: %s" % (" ".join(step), done.stdout)]
    symbols = c_forms.run(["nm", "two"], work).stdout.split("\n")
    tables = ["net_member%d_%s_%s" % (m, layer, kind) for m in (1, 2, 3) for layer in ("hidden", "output")
              for kind in ("bias", "weight")]
    problems = ["the program of two files holds %d copies of %s" % (copies, t) for t, copies in
                ((t, sum(1 for line in symbols if line.endswith(" " + t))) for t in tables) if copies != 1]
    ran = c_forms.run(["./two"], work).stdout.split()
    if not ran or ran[0] != "0":
        problems.append("net_selftest() in the program of two files: %s" % ran)
    return problems


def driver_outputs(work, driver, cc, flags, define, lines):
    program = os.path.join(work, "driver-%s%s" % (cc, define))
    subprocess.run([cc] + flags + classify.EXACT[1:] + [define, "-I", work, driver, "-o", program, "-lm"], check=True)
    return subprocess.run([program], input=lines, stdout=subprocess.PIPE, universal_newlines=True,
                          check=True).stdout.splitlines()


def regression_ensemble(rng, work):
    """classify.Regression's network, rows and encoding, with two members more."""
    case = classify.Regression(rng)
    case.write(work)
    members = [case.net] + [networks.random_network(rng, 6, h, 1, 3.0, 0) for h in (9, 2)]
    write_ensemble(work, "reg.ensemble", [m.file_text() for m in members])
    return case, members


def classes_ensemble(rng, work):
    """classify.py's case of three classes, its network and two more as members."""
    case = classify.cases()[0]
    n_in = len(case.net.hidden_weight[0])
    members = [case.net] + [networks.random_network(rng, n_in, h, 3, 3.0, 0) for h in (4, 11)]
    write_ensemble(work, "model.ensemble", [m.file_text() for m in members])
    write(work, "model.encoding", case.encoding_text())
    with open(os.path.join(work, "rows.csv"), "w", newline="") as f:
        rows = csv.writer(f, lineterminator="\n")
        rows.writerow([name for _, name, _ in case.columns])
        rows.writerows(case.csv_fields(r).split(" ") for r in case.rows)
    return case, members


def mean_class(case, members, row):
    out = mean([m.run(case.encoded(row)) for m in members])
    return max(range(len(out)), key=lambda k: (out[k], -k))


def predict_problems(qvr_export, qvr_eval, driver, work):
    """qvr-eval --predict on raw rows and the header's net_predict and net_classify
    on the same rows: the regression's values bit for bit, the classes those of the
    mean worked out here."""
    rng = random.Random(341)
    problems = []
    case, members = regression_ensemble(rng, work)
    subprocess.run([qvr_export, "reg.ensemble", "--c", "exported.h", "--name", "net"], cwd=work, check=True)
    predicted = [f32(float(v))
                 for v in run([qvr_eval, "reg.ensemble", "--predict", "reg.csv"], work).stdout.split()[1:]]
    member = [f32(float(v)) for v in run([qvr_eval, "reg-m1.net", "--predict", "reg.csv",
                                          "--encoding", "reg.encoding"], work).stdout.split()[1:]]
    if predicted == member or len(predicted) != len(case.rows):
        problems.append("regression: qvr-eval's %d values are those of the first member alone" % len(predicted))
    raw = "".join(" ".join(v.hex() for v in r) + "\n" for r in case.rows)
    for cc, flags in classify.BUILDS:
        got = [f32(float(v)) for v in driver_outputs(work, driver, cc, flags, "-DPREDICT", raw)]
        if got != predicted:
            s = next((s for s, (g, e) in enumerate(zip(got, predicted)) if g != e), min(len(got), len(predicted)))
            problems.append("regression, %s: row %d: net_predict gives %r, qvr-eval --predict %r"
                            % (cc, s, got[s:s + 1], predicted[s:s + 1]))
    case, members = classes_ensemble(rng, work)
    subprocess.run([qvr_export, "model.ensemble", "--c", "exported.h", "--name", "net"], cwd=work, check=True)
    expected = [case.classes[mean_class(case, members, r)] for r in case.rows]
    if expected == [case.classes[case.expected_class(r)] for r in case.rows]:
        problems.append("classes: the fixture is too weak: the mean gives every row the first member's class")
    predicted = run([qvr_eval, "model.ensemble", "--predict", "rows.csv"], work).stdout.splitlines()[1:]
    if predicted != expected:
        problems.append("classes: qvr-eval --predict gives %s, the mean %s" % (predicted[:8], expected[:8]))
    raw = "".join(" ".join(v.hex() for v in r) + "\n" for r in case.rows)
    for cc, flags in classify.BUILDS:
        got = [line.split(" ", 1)[1] for line in driver_outputs(work, driver, cc, flags, "-DCLASSIFY", raw)]
        if got != expected:
            problems.append("classes, %s: net_classify gives %s, the mean %s" % (cc, got[:8], expected[:8]))
    return problems


def one_member_problems(qvr_export, qvr_eval, work):
    """An ensemble of one network: qvr-eval's report and predictions, the header but
    for the file it names and the ONNX model are the network's own."""
    rng = random.Random(3401)
    case, members = regression_ensemble(rng, work)
    write(work, "one.ensemble", "qvr-ensemble 1\nreg-m2.net\n")
    write(work, "reg-m2.encoding", classify.Regression.ENCODING)
    write(work, "one.encoding", classify.Regression.ENCODING)
    problems = []
    for args in (["--predict", "reg.csv"], ["--csv", "reg.csv"]):
        alone, one = run([qvr_eval, "reg-m2.net"] + args, work), run([qvr_eval, "one.ensemble"] + args, work)
        if alone.returncode != 0 or (alone.stdout, alone.stderr) != (one.stdout, one.stderr):
            problems.append("one member, %s: the network gives %r, the ensemble %r" % (args, alone.stdout[:200],
                                                                                      one.stdout[:200]))
    for form, name in (("--c", "h"), ("--onnx", "onnx")):
        alone = run([qvr_export, "reg-m2.net", form, "alone." + name, "--name", "net"], work)
        if alone.returncode == 2 and "without the ONNX library" in alone.stderr:
            continue
        subprocess.run([qvr_export, "one.ensemble", form, "one." + name, "--name", "net"], cwd=work, check=True)
        with open(os.path.join(work, "alone." + name), "rb") as a, open(os.path.join(work, "one." + name), "rb") as o:
            if a.read().replace(b"reg-m2.net", b"one.ensemble") != o.read():
                problems.append("one member: qvr-export %s of the ensemble is not the network's" % form)
    return problems


NET = "Input: %d\nHidden: 2\nOutput: %d\nSample: 0\n\nBias:\n%s\nSynapse:\n%s\nSampleInput:\n\nSampleOutput:\n\n"


def tiny_net(n_in, n_out, value="0.25"):
    return NET % (n_in, n_out, (value + "\n") * (2 + n_out), (value + "\n") * (2 * n_in + 2 * n_out))


# (the ensemble file's text, its members' texts, the message after "TOOL: ")
REFUSALS = [
    ("qvr-ensemble 1\na.net\nb.net\n", {"a.net": tiny_net(3, 2), "b.net": tiny_net(4, 2)},
     "bad.ensemble: line 3: b.net: 4 inputs and 2 outputs, but a.net (line 2) has 3 and 2; the members of an "
     "ensemble take the same inputs and give the same outputs"),
    ("qvr-ensemble 1\na.net\na.net\nc.net\n", {"a.net": tiny_net(3, 2), "c.net": tiny_net(3, 1)},
     "bad.ensemble: line 4: c.net: 3 inputs and 1 outputs, but a.net (line 2) has 3 and 2; the members of an "
     "ensemble take the same inputs and give the same outputs"),
    ("qvr-ensemble 1\na.net\nmissing.net\n", {"a.net": tiny_net(3, 2)},
     "bad.ensemble: line 3: missing.net: No such file or directory"),
    ("qvr-ensemble 1\na.net\nnested.ensemble\n",
     {"a.net": tiny_net(3, 2), "nested.ensemble": "qvr-ensemble 1\na.net\n"},
     "bad.ensemble: line 3: nested.ensemble: an ensemble, where a member must be a network file"),
    ("qvr-ensemble 1\ntext.net\n", {"text.net": "Input: 2\nHidden: 2\nOutput: 1\nSample: 0\n\nBias:\nnothing\n"},
     "bad.ensemble: line 2: text.net: line 7: "),
    ("qvr-ensemble 2\na.net\n", {"a.net": tiny_net(3, 2)},
     "bad.ensemble: line 1: an ensemble of version 2, which this version of qvr cannot read (it reads "
     "'qvr-ensemble 1')"),
    ("qvr-ensemble one\na.net\n", {"a.net": tiny_net(3, 2)},
     "bad.ensemble: line 1: not 'qvr-ensemble 1', which an ensemble file begins with"),
    ("qvr-ensemble 1\n", {}, "bad.ensemble: line 2: no member: an ensemble lists at least one network file"),
    ("qvr-ensemble 1\na.net\n\na.net\n", {"a.net": tiny_net(3, 2)},
     "bad.ensemble: line 3: an empty line, where a member's file name belongs"),
]


ENCODING = ('qvr-encoding 1\nnumeric "a" 0 1\nnumeric "b" 0 1\nnumeric "c" %s\ntarget "t"\n'
            'class "x"\nclass "y"\nclass "z"\n')


def encoding_problems(qvr_export, qvr_eval, work):
    """A member beside an encoding of its own must have the ensemble's: one that
    scales a column otherwise is refused, a copy is not."""
    problems = []
    write(work, "enc.ensemble", "qvr-ensemble 1\nx.net\ny.net\n")
    write(work, "enc.encoding", ENCODING % "0 1")
    write(work, "x.net", tiny_net(3, 3))
    write(work, "y.net", tiny_net(3, 3))
    for own, refused in ((ENCODING % "0 1", False), (ENCODING % "0 2", True)):
        write(work, "y.encoding", own)
        for tool, args in ((qvr_eval, ["--csv", "rows.csv"]), (qvr_export, ["--c", "enc.h"])):
            write(work, "rows.csv", "a,b,c,t\n0.5,0.5,0.5,x\n")
            got = run([tool, "enc.ensemble"] + args, work)
            want = ("%s: enc.ensemble: line 3: y.net: its encoding y.encoding is not enc.encoding, which encodes the "
                    "inputs of every network of the ensemble\n" % os.path.basename(tool)) if refused else ""
            if got.returncode != (1 if refused else 0) or (got.stderr != want if refused else "encoding" in got.stderr):
                problems.append("own encoding %s: %s status %d, %r, wanted %r" % (own.split("\n")[3],
                                                                                 os.path.basename(tool),
                                                                                 got.returncode, got.stderr, want))
    return problems


def refusal_problems(qvr_export, qvr_eval, work):
    """Every refusal by qvr-eval and by qvr-export, status 1 with nothing written;
    then what only the export refuses: a member that no C header can hold."""
    problems = []
    for ensemble, members, message in REFUSALS:
        for name, text in members.items():
            write(work, name, text)
        write(work, "bad.ensemble", ensemble)
        for tool, args in ((qvr_eval, []), (qvr_export, ["--c", "bad.h"])):
            got = run([tool, "bad.ensemble"] + args, work)
            want = "%s: %s" % (os.path.basename(tool), message)
            if got.returncode != 1 or not got.stderr.startswith(want) or got.stdout != "" or \
                    os.path.exists(os.path.join(work, "bad.h")):
                problems.append("%s: status %d (1 wanted), %r, wanted %r" % (os.path.basename(tool), got.returncode,
                                                                             got.stderr, want))
    problems += encoding_problems(qvr_export, qvr_eval, work)
    write(work, "inf.net", tiny_net(3, 2).replace("0.25\n", "inf\n", 1))
    write(work, "bad.ensemble", "qvr-ensemble 1\na.net\ninf.net\n")
    got = run([qvr_export, "bad.ensemble", "--c", "bad.h"], work)
    want = "qvr-export: inf.net: line 7: value 1 of Bias: not finite"
    if got.returncode != 1 or not got.stderr.startswith(want):
        problems.append("a member with an infinite bias: status %d, %r, wanted %r" % (got.returncode, got.stderr, want))
    return problems


def graph_problems(model, members):
    """The members' layers in member order, each one's outputs added to the sum of
    those before it (Add, not a reduction of undefined order), then the Div by k."""
    nodes = [n for n in model.graph.node]
    first = next(k for k, n in enumerate(nodes) if n.op_type == "Gemm")
    ops = [n.op_type for n in nodes[first:first + 5 * members]]
    wanted = ["Gemm", "Sigmoid", "Gemm", "Sigmoid"] + ["Gemm", "Sigmoid", "Gemm", "Sigmoid", "Add"] * (members - 1)
    if ops != wanted + ["Div"]:
        return ["the nodes %s, wanted %s" % (ops, wanted + ["Div"])]
    sums = [n for n in nodes if n.op_type == "Add" and n.name.startswith("members_sum")]
    chain = [list(n.input) for n in sums]
    expected = [["member1_outputs", "member2_outputs"]] + [["members_sum_%d" % m, "member%d_outputs" % (m + 1)]
                                                           for m in range(2, members)]
    divide = nodes[first + 5 * members - 1]
    divisor = [t.float_data[0] for t in model.graph.initializer if t.name == divide.input[1]]
    if chain != expected or divide.input[0] != "members_sum_%d" % members or divisor != [float(members)]:
        return ["the sums %s and the Div %s by %s, wanted %s and a Div by %d" % (chain, list(divide.input), divisor,
                                                                               expected, members)]
    return []


def runtime_rows(modules, onnx_run, model_path, rows):
    import onnx_runtime
    lines = "".join(" ".join(onnx_runtime.js_number(v) for v in r) + "\n" for r in rows)
    ran = subprocess.run(["node", onnx_run, modules, model_path], input=lines, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    if ran.returncode != 0:
        raise RuntimeError("the runtime fails: %s" % ran.stderr.strip())
    return [line.split() for line in ran.stdout.splitlines()]


def onnx_problems(qvr_export, qvr_eval, modules, onnx_run):
    """The ONNX models of an ensemble of three classes and of a regression's, run by
    the runtime on raw rows: the graph of the mean, the classes of qvr-eval --predict,
    the outputs and values within the tolerance of onnx_runtime.py (a runtime's
    logistic is not the C library's to the bit; its Add and Div are IEEE's)."""
    import onnx
    rng = random.Random(3402)
    problems = []
    with tempfile.TemporaryDirectory() as work:
        case, members = classes_ensemble(rng, work)
        subprocess.run([qvr_export, "model.ensemble", "--onnx", "model.onnx"], cwd=work, check=True)
        model = onnx.load(os.path.join(work, "model.onnx"))
        onnx.checker.check_model(model, full_check=True)
        problems += graph_problems(model, len(members))
        meta = {p.key: p.value for p in model.metadata_props}
        sizes = " ".join(str(len(m.hidden_bias)) for m in members)
        if meta.get("members") != str(len(members)) or meta.get("hidden") != sizes:
            problems.append("metadata members %r, hidden %r, wanted %d and %r"
                            % (meta.get("members"), meta.get("hidden"), len(members), sizes))
        predicted = run([qvr_eval, "model.ensemble", "--predict", "rows.csv"], work).stdout.splitlines()[1:]
        got = runtime_rows(modules, onnx_run, os.path.join(work, "model.onnx"), case.rows)
        for s, (row, words) in enumerate(zip(case.rows, got)):
            expected = mean([m.run(case.encoded(row)) for m in members])
            if case.classes[int(words[0])] != predicted[s] or \
                    any(not abs(float(g) - e) <= 1e-5 for g, e in zip(words[1:], expected)):
                problems.append("classes, row %d: the model's class %s and outputs %s, qvr-eval's %s, the mean %s"
                                % (s, case.classes[int(words[0])], words[1:], predicted[s], expected))
                break
    with tempfile.TemporaryDirectory() as work:
        case, members = regression_ensemble(rng, work)
        subprocess.run([qvr_export, "reg.ensemble", "--onnx", "reg.onnx"], cwd=work, check=True)
        problems += graph_problems(onnx.load(os.path.join(work, "reg.onnx")), len(members))
        predicted = [float(v) for v in run([qvr_eval, "reg.ensemble", "--predict", "reg.csv"], work).stdout.split()[1:]]
        got = [float(w[0]) for w in runtime_rows(modules, onnx_run, os.path.join(work, "reg.onnx"), case.rows)]
        low, high = classify.Regression.TARGET
        if len(got) != len(predicted) or any(not abs(g - e) <= 1e-5 * (high - low) for g, e in zip(got, predicted)):
            problems.append("regression: the model's values %s, qvr-eval's %s" % (got[:5], predicted[:5]))
    return ["ensemble, %s" % p for p in problems]


def main():
    qvr_export, qvr_eval, driver = sys.argv[1:4]
    problems = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for what, check in (("report", lambda w: report_problems(qvr_eval, w)),
                            ("header", lambda w: header_problems(qvr_export, driver, pool, w)),
                            ("forms", lambda w: forms_problems(qvr_export, w)),
                            ("predict", lambda w: predict_problems(qvr_export, qvr_eval, driver, w)),
                            ("one member", lambda w: one_member_problems(qvr_export, qvr_eval, w)),
                            ("refusals", lambda w: refusal_problems(qvr_export, qvr_eval, w))):
            with tempfile.TemporaryDirectory() as work:
                problems += ["%s: %s" % (what, p) for p in check(work)]
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
