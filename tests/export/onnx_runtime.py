#!/usr/bin/env python3
"""The exported ONNX model passes the ONNX checker, has the promised form (input
"input" [N, inputs], output "output" [N, outputs], Gemm and Sigmoid nodes, opset 13
or later, the sizes in its metadata), and a real runtime, onnxruntime-node, runs it:
on every input of the table of networks each output agrees within 1e-6 with the
outputs of `run` worked out in Python (where that is not NaN). With an encoding, the
model takes raw rows: on every raw row its "class" is the class that qvr-eval
--predict gives the same row as CSV, and its outputs agree within 1e-5 with the
outputs worked out in Python from the row encoded as the import encodes it, and the
inputs that its graph encodes are those floats bit for bit; for a regression its
output is the target's value in its units, within 1e-5 of the target's range of what
qvr-eval --predict writes. The same of an ensemble's model (ensembles.py), whose
graph must average the members in their order.

The runtime comes from the npm registry through tools/install-onnxruntime. Where it
cannot be installed the test is skipped (status 77), except under CI, where it must
run.

Usage: onnx_runtime.py QVR_EXPORT QVR EXAMPLES INSTALL_SCRIPT RUNTIME_DIR ONNX_RUN_JS QVR_EVAL
"""
import csv
import math
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import classify  # noqa: E402
import ensembles  # noqa: E402
import networks  # noqa: E402

SKIP = 77
TOLERANCE = 1e-6


def js_number(v):
    return repr(v) if math.isfinite(v) else ("NaN" if math.isnan(v) else ("Infinity" if v > 0 else "-Infinity"))


def form_problems(model, net):
    import onnx
    graph = model.graph
    problems = []

    def shape(value):
        dims = value.type.tensor_type.shape.dim
        return [d.dim_param or d.dim_value for d in dims], value.type.tensor_type.elem_type

    if [i.name for i in graph.input] != ["input"] or [o.name for o in graph.output] != ["output"]:
        problems.append("inputs %s, outputs %s" % ([i.name for i in graph.input], [o.name for o in graph.output]))
    else:
        for value, width in ((graph.input[0], net.n_in), (graph.output[0], net.n_out)):
            dims, elem = shape(value)
            if len(dims) != 2 or not isinstance(dims[0], str) or dims[1] != width or elem != onnx.TensorProto.FLOAT:
                problems.append("%s has shape %s of type %d, wanted [N, %d] float" % (value.name, dims, elem, width))
    ops = [n.op_type for n in graph.node]
    if ops != ["Gemm", "Sigmoid", "Gemm", "Sigmoid"]:
        problems.append("nodes %s" % ops)
    opsets = [o.version for o in model.opset_import if o.domain in ("", "ai.onnx")]
    if not opsets or opsets[0] < 13:
        problems.append("opset %s" % opsets)
    meta = {p.key: p.value for p in model.metadata_props}
    wanted = {"inputs": str(net.n_in), "hidden": str(net.n_hid), "outputs": str(net.n_out)}
    if any(meta.get(k) != v for k, v in wanted.items()):
        problems.append("metadata %s, wanted the sizes %s" % (meta, wanted))
    return problems


def agreement_problems(net, got):
    expected = [net.run(row) for row in net.inputs]
    if len(got) != len(expected):
        return ["%d rows of outputs for %d inputs" % (len(got), len(expected))]
    for s, (e, g) in enumerate(zip(expected, got)):
        for k, (ev, gv) in enumerate(zip(e, g)):
            # A NaN sum is garbage in; a runtime's vector logistic may clamp it to a number.
            if not math.isnan(ev) and not abs(ev - gv) <= TOLERANCE:
                return ["sample %d output %d: run gives %r, the runtime %r" % (s, k, ev, gv)]
    return []


def check_network(net, qvr_export, modules, onnx_run, work):
    import onnx
    path = os.path.join(work, "net.txt")
    model_path = os.path.join(work, "net.onnx")
    with open(path, "w") as f:
        f.write(net.file_text())
    subprocess.run([qvr_export, path, "--onnx", model_path, "--allow-non-finite"], check=True)
    model = onnx.load(model_path)
    try:
        onnx.checker.check_model(model, full_check=True)
    except onnx.checker.ValidationError as e:
        return ["the ONNX checker refuses it: %s" % e]
    problems = form_problems(model, net)
    lines = "".join(" ".join(js_number(v) for v in row) + "\n" for row in net.inputs)
    ran = subprocess.run(["node", onnx_run, modules, model_path], input=lines, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    if ran.returncode != 0:
        return problems + ["the runtime fails: %s" % ran.stderr.strip()]
    got = [[float(w) for w in line.split()] for line in ran.stdout.splitlines()]
    return problems + agreement_problems(net, got)


def raw_row_problems(case, qvr_export, qvr_eval, modules, onnx_run, work):
    """One encoding case of classify.py: the model on its raw rows against qvr-eval."""
    with open(os.path.join(work, "model.net"), "w") as f:
        f.write(case.net.file_text())
    with open(os.path.join(work, "model.encoding"), "w") as f:
        f.write(case.encoding_text())
    with open(os.path.join(work, "rows.csv"), "w", newline="") as f:
        rows = csv.writer(f, lineterminator="\n")
        rows.writerow([name for _, name, _ in case.columns])
        rows.writerows(case.csv_fields(r).split(" ") for r in case.rows)
    subprocess.run([qvr_export, "model.net", "--onnx", "model.onnx"], cwd=work, check=True)
    predicted = subprocess.run([qvr_eval, "model.net", "--predict", "rows.csv"], cwd=work, stdout=subprocess.PIPE,
                               universal_newlines=True, check=True).stdout.splitlines()[1:]
    lines = "".join(" ".join(js_number(v) for v in r) + "\n" for r in case.rows)
    ran = subprocess.run(["node", onnx_run, modules, os.path.join(work, "model.onnx")], input=lines,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    if ran.returncode != 0:
        return ["the runtime fails: %s" % ran.stderr.strip()]
    got = [line.split() for line in ran.stdout.splitlines()]
    if len(got) != len(case.rows):
        return ["%d rows of outputs for %d rows" % (len(got), len(case.rows))]
    for s, (row, words, name) in enumerate(zip(case.rows, got, predicted)):
        if case.classes[int(words[0])] != name:
            return ["row %d: the model's class is %s, qvr-eval's %s" % (s, case.classes[int(words[0])], name)]
        expected = case.net.run(case.encoded(row))
        if any(not abs(float(g) - e) <= 1e-5 for g, e in zip(words[1:], expected)):
            return ["row %d: the model's outputs %s, worked out %s" % (s, words[1:], expected)]
    return encoded_input_problems(case.encoded, case.rows, "model.onnx", modules, onnx_run, work)


def encoded_input_problems(encoded, rows, model_name, modules, onnx_run, work):
    """The network's inputs that the model's graph encodes from the raw rows, made an
    output of a copy of the model, against encoded(row) bit for bit."""
    import onnx
    model = onnx.load(os.path.join(work, model_name))
    width = len(encoded(rows[0]))
    model.graph.output.append(onnx.helper.make_tensor_value_info("network_input", onnx.TensorProto.FLOAT,
                                                                 ["N", width]))
    onnx.save(model, os.path.join(work, "probe.onnx"))
    lines = "".join(" ".join(js_number(v) for v in r) + "\n" for r in rows)
    ran = subprocess.run(["node", onnx_run, modules, os.path.join(work, "probe.onnx"), "network_input"], input=lines,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    if ran.returncode != 0:
        return ["the runtime fails on the inputs' probe: %s" % ran.stderr.strip()]
    for s, (row, line) in enumerate(zip(rows, ran.stdout.splitlines())):
        got, want = [float(w) for w in line.split()], encoded(row)
        if got != want:
            k = next((k for k, (g, w) in enumerate(zip(got, want)) if g != w), min(len(got), len(want)))
            return ["row %d: the graph's input %d is %r, worked out %r" % (s, k, got[k:k + 1], want[k:k + 1])]
    return []


def regression_problems(qvr_export, qvr_eval, modules, onnx_run, work, case=None):
    case = case or classify.Regression(random.Random(78))
    case.write(work)
    subprocess.run([qvr_export, "reg.net", "--onnx", "reg.onnx"], cwd=work, check=True)
    predicted = case.predicted(qvr_eval, work)
    lines = "".join(" ".join(js_number(v) for v in r) + "\n" for r in case.rows)
    ran = subprocess.run(["node", onnx_run, modules, os.path.join(work, "reg.onnx")], input=lines,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    if ran.returncode != 0:
        return ["the runtime fails: %s" % ran.stderr.strip()]
    got = [float(v) for v in ran.stdout.split()]
    low, high = classify.Regression.TARGET
    if len(got) != len(predicted) or any(not abs(g - e) <= 1e-5 * (high - low) for g, e in zip(got, predicted)):
        return ["the model's values %s, qvr-eval's %s" % (got[:5], predicted[:5])]
    return []


def main():
    qvr_export, qvr, examples, install, runtime_dir, onnx_run, qvr_eval = sys.argv[1:8]
    try:
        import onnx  # noqa: F401
    except ImportError:
        print("this Python (%s) has no onnx module: tools/install-deps installs python3-onnx" % sys.executable)
        return 1
    installed = subprocess.run([install, runtime_dir])
    if installed.returncode != 0:
        if os.environ.get("CI") == "true":
            print("onnxruntime-node cannot be installed, and under CI this test must run")
            return 1
        print("SKIPPED: onnxruntime-node cannot be installed here (no registry?), so no runtime runs the models")
        return SKIP
    problems = []
    for net in networks.table(qvr, examples):
        with tempfile.TemporaryDirectory() as work:
            problems += ["%s: %s" % (net.name, p)
                         for p in check_network(net, qvr_export, os.path.join(runtime_dir, "node_modules"), onnx_run,
                                                work)]
    for case in classify.cases():
        with tempfile.TemporaryDirectory() as work:
            problems += ["raw rows, %s: %s" % (case.name, p)
                         for p in raw_row_problems(case, qvr_export, qvr_eval,
                                                   os.path.join(runtime_dir, "node_modules"), onnx_run, work)]
    with tempfile.TemporaryDirectory() as work:
        problems += ["regression: %s" % p for p in regression_problems(qvr_export, qvr_eval,
                                                                       os.path.join(runtime_dir, "node_modules"),
                                                                       onnx_run, work)]
    with tempfile.TemporaryDirectory() as work:
        problems += ["regression with dates, number forms and rare categories: %s" % p
                     for p in regression_problems(qvr_export, qvr_eval, os.path.join(runtime_dir, "node_modules"),
                                                  onnx_run, work, classify.DatedRegression(random.Random(80)))]
    problems += ensembles.onnx_problems(qvr_export, qvr_eval, os.path.join(runtime_dir, "node_modules"), onnx_run)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
