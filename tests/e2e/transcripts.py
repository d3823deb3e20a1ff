#!/usr/bin/env python3
"""End-to-end transcripts: qvr run with a scripted standard input (a pipe, not a
terminal) in a fresh directory; its standard output and the files it writes are
compared byte for byte with what is expected.

The expected texts are written here from the program's documented messages; the
numbers of training runs come from the independent model in reference.py.

Usage: transcripts.py QVR [CASE...]
"""
import math
import os
import subprocess
import sys
import tempfile

import reference

# ---------------------------------------------------------------- the program's texts

P = ">"
BANNER = "Quorvane - QVR 1.12\nType help for the list of commands.\n\n"
EOF = P + "\n"  # the prompt that meets the end of input, and its newline

UNKNOWN = "\n  Unknown command !\n\n"
BAD_PARAMETER = "\n  Bad parameter !\n\n"
BAD_PARAMATER = "\n  Bad paramater !\n\n"
NO_MEMORY = "\n  Not enough memory !\n\n"
NO_NETWORK = "\n  No network has been defined !\n\n"
BAD_SAMPLE = "\n  Bad sample, no sample has been defined !\n\n"
BAD_INPUT = "\n  Bad input !\n\n"
LEARN_BAD = "\n  Bad parameter !"
NO_LOGFILE = "\n  No logfile has been opened !\n\n"
LOG_CLOSE_FAILED = "\n  Error while closing the logfile !\n\n"


def defined(n):
    return "\n  %d samples have been defined.\n\n" % n


def net_info(neu, i, h, o, s):
    return ("\n  Number of neurons: %d\n  Number of input neurons: %d\n  Number of hidden neurons: %d\n"
            "  Number of output neurons: %d\n  Number of samples: %d\n\n" % (neu, i, h, o, s))


def neuron_info(out, err, target):
    return "\n  Output value: %f\n  Error value: %f\n  Expected output: %f\n\n" % (out, err, target)


def settings(step, alpha, border, check):
    return "\n  step=%f\n  alpha=%f\n  border=%f\n  check=%d\n\n" % (step, alpha, border, check)


def progress(i, e):
    return "\r  Iteration: %d \t Error: %f       " % (i, e)


def load_failed(name):
    return "\n  Error while loading network from the file: %s\n\n" % name


def save_failed(name):
    return "\n  Error while saving the network into file: %s\n\n" % name


def log_failed(name):
    return "\n  Error while creating logfile: %s\n\n" % name


HELP = "\n  Syntax: help <topic>\n\n  The following topics are aviable:\n\n  \tinfo\tlearn\tload\tlog\tnet\tpush\n\tsample\tsave\tset\trun\tquit\n\n"
HELP_PAGES = {
    "info": "\n  Syntax: info net\n          info neu <n1> <n2> \n\n  n1 - layer number\n  n2 - neuron number\n\n  'info' displays information about current network or a specific neuron.\n\n",
    "learn": "\n  Syntax: learn <n1>\n\n  n1 - expected maximum error value\n\n  'learn' teaches the network with the help of defined samples. While\n  learning the error value of the network will be tested after every\n  'check' iteration, and if it greater then 'border' then the whole\n  network will be pushed.\n\n",
    "load": "\n  Syntax: load <filename>\n\n  'load' loads a neural sytem from a file. The file contains the structure\n  of the network, values of the weights and the samples for learning. This\n  is an ordinary ASCII file that you can edit and save as you want.\n\n",
    "log": "\n  Syntax: log [<filename>]\n\n  'log' opens a log file. While learning information about the network will\n  be sent after each iteration to log file. 'log' without parameters closes\n  the current logfile.\n\n",
    "net": "\n  Syntax: net <n1> <n2> <n3>\n\n  n1 - number of input neurons\n  n2 - number of hidden neurons\n  n3 - number of output neurons\n\n  'net' creates a new network and erases the previous network without\n  saving it.\n\n",
    "sample": "\n  Syntax: sample <n1> \n\n  n1 - number of samples\n\n  'sample' creates a new collection of samples and erases the previous\n  samples without saving. After 'sample' command you must type n1 line\n  with two binary numbesr in it. The first number is the input pattern\n  and the second is the expected output.\n\n  For example if you have a 3-2-5 neural network:\n\n  #   >sample 3\n  #   >>001 01001\n  #   >>011 01101\n  #   >>111 11111\n  #\n  #     3 samples have been defined.\n\n",
    "save": "\n  Syntax: save <filename>\n\n  'save' saves the neural sytem into a file. The file contains the\n  structure of the network, value of weigthts and samples for learning.\n  This is an ordinary ACSII file you can edit and reload it as you want.\n\n",
    "set": "\n  Syntax: set [[<var>] <n1>]\n\n  var - the name of the variabble\n  n1 - the value of the variable\n\n  'set' sets the enviroment variables. Without <n1> parameter 'set' displays\n  the current value of the variable, with no parameters 'set' displays the \n  value of each variables. The following variables are aviable:\n\n      step - step of iteration, use values betwen 0 and 1\n      alpha - momentum parameter, use values betwen 0 and 1\n      border - the border of error checking\n      check - the position of error checking\n\n  While learning the error value of the neurons will be tested after\n  every 'check' iteration, and if it is greater then 'border' then the whole\n  network will be pushed.\n\n",
    "push": "\n  Syntax: push\n\n  'push' loads random numbers into each weights.\n\n",
    "run": "\n  Syntax: run <n1> [<n2>] \n\n  n1 - binary number, the input pattern\n  n2 - binary number , the expected output\n\n  'run' calculates the output of every neuron in the network.\n\n  For example if you have a 3-2-5 neural network:\n\n  #   >run 001 01001\n\n  or\n\n  #   >run 011\n\n",
    "quit": "\n  Syntax: quit\n\n  'quit' exits from the program. The 'quit' command closes the current\n  log file, but doesn't save the current network!\n\n",
}

OR_SAMPLES = "00 0\n01 1\n10 1\n11 1\n"
EXAMPLE_SAMPLES = "001 01001\n011 01101\n111 11111\n"


def sample_lines(text):
    """What the sample lines of a `sample` command print: their prompts."""
    return ">>" * len(text.strip().splitlines())


# ---------------------------------------------------------------- the cases

class Case:
    def __init__(self, name, script, output, files=None, given=None):
        self.name = name
        self.script = script      # standard input
        self.output = output      # expected standard output, banner included
        self.files = files or {}  # files expected afterwards: name -> text, or None for "absent"
        self.given = given or {}  # files present before the run


def case(name, script, *outputs, files=None, given=None):
    return Case(name, script, BANNER + "".join(outputs), files, given)


def trained_or_network():
    """The OR network trained to 0.05, and its learn transcript."""
    s = reference.Session()
    s.new_net(2, 2, 1)
    s.set_samples(OR_SAMPLES)
    out, _ = s.learn(0.05)
    return s, out


def cases():
    result = [
        case("quit", "quit\n", P),
        case("end_of_input", "", EOF),
        case("end_of_input_after_partial_line", "help", P + HELP, EOF),
        case("blank_unknown_and_capitalised", "\n   \t \nHelp\nfoo bar\nQUIT\nquit now\n",
             P, P, P + UNKNOWN, P + UNKNOWN, P + UNKNOWN, P),
        case("help_pages",
             "help\nhelp   \n" + "".join("help %s\n" % t for t in HELP_PAGES) + "help help\nhelp Net\n",
             P + HELP, P + HELP, *(P + text for text in HELP_PAGES.values()),
             P + BAD_PARAMETER, P + BAD_PARAMETER, EOF),
        # A fresh network's neurons hold 0 everywhere.
        case("info",
             "info net\ninfo neu 1 1\nnet 3x 002 5e0\n\tinfo\vnet\f\r\ninfo neu 3 5\ninfo neu 1 3\ninfo neu 4 1\n"
             "info neu 2 3\ninfo neu 1 0\ninfo neu 0 1\ninfo neu nan 1\ninfo neu 1 nan\ninfo neu 2 1e20\n"
             "info neu 2 inf\ninfo neu 2\ninfo\ninfo nets\ninfo NET\n",
             P + net_info(0, 0, 0, 0, 0), P + BAD_PARAMETER, P, P + net_info(10, 3, 2, 5, 0),
             P + neuron_info(0, 0, 0), P + neuron_info(0, 0, 0), *[P + BAD_PARAMETER] * 9,
             *[P + BAD_PARAMATER] * 3, EOF),
        case("net_bounds",
             "net 0 1 1\nnet 3 2\nnet 1 -1 1\nnet x 1 1\nnet 2.9 1 1\ninfo net\nsample 1\n01 1\n"
             "net nan 1 1\nnet 1 1 inf\nnet 1e30 1 1\nnet inf 0 1\nnet 100000 100000 100000\ninfo net\n"
             "net 1 1 1\ninfo net\n",
             *[P + BAD_PARAMETER] * 4, P, P + net_info(4, 2, 1, 1, 0), P + ">>" + defined(1),
             P + BAD_PARAMETER, P + NO_MEMORY, P + NO_MEMORY, P + BAD_PARAMETER, P + NO_MEMORY,
             P + net_info(4, 2, 1, 1, 1), P, P + net_info(3, 1, 1, 1, 0), EOF),
        case("sample_lines",
             "sample 2\nnet 3 2 5\nsample 3\n" + EXAMPLE_SAMPLES + "info net\n"
             "sample 2\n01 01001\ninfo net\nsample 2\n001 01001\n0x1 01001\nsample 1\n001 0100\n"
             "sample 1\n001\nsample 1\n001 01201\nsample 1\n   111    10101   extra\ninfo net\n"
             "sample 0\nsample -1\nsample x\nsample nan\nsample 0.9\nsample inf\nsample 1e19\ninfo net\n",
             P + NO_NETWORK, P, P + sample_lines(EXAMPLE_SAMPLES) + defined(3), P + net_info(10, 3, 2, 5, 3),
             P + ">>" + BAD_SAMPLE, P + net_info(10, 3, 2, 5, 3), P + ">>>>" + BAD_SAMPLE,
             *[P + ">>" + BAD_SAMPLE] * 3, P + ">>" + defined(1), P + net_info(10, 3, 2, 5, 1),
             *[P + BAD_PARAMETER] * 5, P + NO_MEMORY, P + NO_MEMORY, P + net_info(10, 3, 2, 5, 1), EOF),
        case("sample_meets_end_of_input", "net 1 1 1\nsample 3\n0 1\n", P, P + ">>>>" + BAD_SAMPLE, EOF),
        # The rest of a line of exactly 77 characters is its newline: a sample line of the wrong length.
        case("sample_line_of_77", "net 1 1 1\nsample 2\n" + "0 1".ljust(77) + "\ninfo net\n",
             P, P + ">>>>" + BAD_SAMPLE, P + net_info(3, 1, 1, 1, 0), EOF),
        case("sample_line_of_100", "net 1 1 1\nsample 2\n" + "0 1".ljust(77) + "1 0".rjust(23) + "\ninfo net\n",
             P, P + ">>>>" + defined(2), P + net_info(3, 1, 1, 1, 2), EOF),
        case("set",
             "set\nset step 0.25\nset step 0\nset step\nset alpha -1\nset alpha nan\nset alpha 1e-3\n"
             "set border 0.1\nset border x\nset check 0\nset check 3.7\nset check -1\nset check 1e12\n"
             "set check inf\nset check\nset Step 1\nset foo\nset\n",
             P + settings(0.5, 0.5, 5, 0), P, P + "\n  step=0.250000\n\n", P + "\n  step=0.250000\n\n",
             P + "\n  alpha=0.500000\n\n", P + "\n  alpha=0.500000\n\n", P, P, P + "\n  border=0.100000\n\n",
             P, P, *[P + "\n  check=3\n\n"] * 4, P + BAD_PARAMETER, P + BAD_PARAMETER,
             P + settings(0.25, reference.f32(1e-3), reference.f32(0.1), 3), EOF),
        # 77 characters leave the newline as a blank line; 100 characters are two commands.
        case("long_lines",
             "help".ljust(77) + "\n" + "set step 0.25".ljust(77) + "set alpha 0.75".rjust(23) + "\nset\n",
             P + HELP, P, P, P, P + settings(0.25, 0.75, 5, 0), EOF),
        case("learn_bounds",
             "learn 0\nlearn -1\nlearn x\nlearn\nlearn nan\nlearn 2\nnet 2 2 1\nlearn 1\nlearn inf\n",
             *[P + LEARN_BAD] * 5, P + "\n\a\n\n\a", P, P + "\n\a\n\n\a", P + "\n\a\n\n\a", EOF),
        # Without samples the first epoch has the error 0: one report, then the bell.
        case("learn_without_samples", "net 2 1 1\nlearn 0.5\nlearn 0.999\n",
             P, P + "\n" + progress(0, 1.0) + "\a\n\n\a", P + "\n" + progress(0, 1.0) + "\a\n\n\a", EOF),
        case("save_and_load_errors",
             "save a.txt\nsave\nload\nload missing.txt\nnet 2 2 1\nsave a.txt\nload a.txt\nsave /no/such/dir/b.txt\n",
             P + save_failed("a.txt"), P + save_failed(""), P + load_failed(""), P + load_failed("missing.txt"),
             P, P, P + load_failed("a.txt"), P + save_failed("/no/such/dir/b.txt"), EOF,
             files={"a.txt": net_file(2, 2, 1)}),
        case("log_commands",
             "log\nnet 1 1 1\nlog a.log\nlog b.log\nlearn 0.5\nlog\nlog\nlog /no/such/dir/c.log\nquit\n",
             P + NO_LOGFILE, P, P, P, P + "\n" + progress(0, 1.0) + "\a\n\n\a", P, P + NO_LOGFILE,
             P + log_failed("/no/such/dir/c.log"), P,
             files={"a.log": "", "b.log": "\nIteration: 0 \t Error: 1.000000\n", "c.log": None}),
        # /dev/full takes the buffered records only when the log is closed, and refuses them.
        case("log_close_fails", "net 1 1 1\nlog /dev/full\nlearn 0.5\nlog\nlog /dev/full\nlearn 0.5\nlog\n"
             "log /dev/full\nlearn 0.5\nquit\nlog /dev/full\nlearn 0.5\n",
             P, P, P + "\n" + progress(0, 1.0) + "\a\n\n\a", P + LOG_CLOSE_FAILED, P,
             P + "\n" + progress(0, 1.0) + "\a\n\n\a", P + LOG_CLOSE_FAILED, P,
             P + "\n" + progress(0, 1.0) + "\a\n\n\a", P + LOG_CLOSE_FAILED),
        # A device cannot be synced (fsync refuses /dev/null); its log is complete once flushed.
        case("log_onto_a_device", "net 1 1 1\nlog /dev/null\nlearn 0.5\nlog\nquit\n",
             P, P, P + "\n" + progress(0, 1.0) + "\a\n\n\a", P, P),
        case("end_of_input_with_a_failing_log", "net 1 1 1\nlog /dev/full\nlearn 0.5\n",
             P, P, P + "\n" + progress(0, 1.0) + "\a\n\n\a", EOF + LOG_CLOSE_FAILED),
        case("end_of_input_closes_the_log", "net 1 1 1\nlog r.log\nlearn 0.5\n",
             P, P, P + "\n" + progress(0, 1.0) + "\a\n\n\a", EOF,
             files={"r.log": "\nIteration: 0 \t Error: 1.000000\n"}),
    ]
    result += [run_case(), training_case(), one_epoch_log_case(), push_case(), load_case(), draws_after_a_load_case(),
               readme_case(),
               diverging_case(), infinite_settings_case()]
    return result


def net_file(i, h, o):
    s = reference.Session()
    s.new_net(i, h, o)
    return s.net.file_text()


def run_case():
    s = reference.Session()
    s.new_net(3, 2, 5)
    out = []
    out.append(P + s.run([0, 1, 1]))
    out.append(P + BAD_INPUT + s.run([0, 1, 1]))  # 0110: the old inputs
    out.append(P + BAD_INPUT)                       # 0x1
    out.append(P + s.run([1, 0, 1], [0, 1, 0, 0, 1]))
    out.append(P + BAD_INPUT)                       # 111 1010x sets 1, 0, 1, 0 and the inputs
    o1 = s.net.layer("out")[0]
    for n, t in zip(s.net.layer("out"), [1, 0, 1, 0]):
        n.target = float(t)
    out.append(P + s.run([1, 1, 1]))
    out.append(P + neuron_info(o1.out, o1.err, o1.target))
    return case("run", "net 3 2 5\nrun 011\nrun 0110\nrun 0x1\nrun 101 01001\nrun 111 1010x\nrun 111\n"
                "info neu 3 1\nquit\n", P, *out, P)


def training_case():
    s, learned = trained_or_network()
    assert learned.startswith("\n" + progress(0, 1.0)) and learned.endswith("\a\n\n\a")
    ran = s.run([0, 1])
    return case("training_converges", "net 2 2 1\nsample 4\n" + OR_SAMPLES + "learn 0.05\nrun 01\nsave or.txt\n",
                P, P + sample_lines(OR_SAMPLES) + defined(4), P + learned, P + ran, P, EOF,
                files={"or.txt": s.net.file_text()})


def one_epoch_log_case():
    s = reference.Session()
    s.new_net(2, 2, 1)
    s.set_samples(OR_SAMPLES)
    learned, log = s.learn(0.9)
    # One report and four records of neuron values, worked out by hand from the format.
    assert learned == "\n" + progress(0, 1.0) + "\a\n\n\a"
    assert log.count("\nIteration: ") == 1 and log.count("\nInput: ") == 4
    assert log.startswith("\nIteration: 0 \t Error: 1.000000\n\nInput: 0.00 0.00 \nHidden: ")
    return case("log_of_one_epoch", "net 2 2 1\nsample 4\n" + OR_SAMPLES + "log run.log\nlearn 0.9\nlog\n",
                P, P + sample_lines(OR_SAMPLES) + defined(4), P, P + learned, P, EOF, files={"run.log": log})


def push_case():
    s = reference.Session()
    s.border, s.check = reference.f32(0.13), 3
    s.new_net(1, 1, 1)
    s.set_samples("0 1\n1 0\n")
    learned, log = s.learn(0.1)
    # With check 3 the push comes after the fourth report, and counting starts again at 0.
    assert learned.startswith("\n" + progress(0, 1.0))
    assert learned.count("\t Pushing ...\n") == log.count("\nPushig ...\n") > 0
    first_push = learned.index("\t Pushing")
    assert learned.rindex("\r", 0, first_push) == learned.index(progress(3, 0)[:16])
    assert learned[first_push:].startswith("\t Pushing ...\n\r  Iteration: 0 \t")
    return case("push_above_border",
                "set border 0.13\nset check 3\nnet 1 1 1\nlog push.log\nsample 2\n0 1\n1 0\nlearn 0.1\nquit\n",
                P, P, P, P, P + ">>>>" + defined(2), P + learned, P, files={"push.log": log})


def load_case():
    s, _ = trained_or_network()
    text = s.net.file_text()
    # The loaded program draws its own weights while building, then takes the file's.
    fresh = reference.Session()
    fresh.new_net(2, 2, 1)
    for target, source in zip(fresh.net.trained(), s.net.trained()):
        target.bias.W = source.bias.W
    for target, source in zip(fresh.net.synapses, s.net.synapses):
        target.W = source.W
    fresh.net.samples = s.net.samples
    ran = fresh.run([1, 0], [1])
    # Other single words as titles load the same.
    edited = text.replace("Input:", "In").replace("Bias:", "B").replace("SampleOutput:", "Out")
    return case("load_in_a_fresh_program", "load or.txt\ninfo net\nrun 10 1\nsave copy.txt\nload or.txt\n",
                P, P + net_info(5, 2, 2, 1, 4), P + ran, P, P + load_failed("or.txt"), EOF,
                given={"or.txt": edited}, files={"copy.txt": text})


def draws_after_a_load_case():
    """A load moves the random source on by a draw for every bias and weight it builds,
    whatever the file then gives them, and so does a load that fails after building:
    the push and the net after them draw on from there."""
    s = reference.Session()
    s.new_net(1, 1, 1)  # the failing load of b.txt builds its 1-1-1 structure
    s.new_net(1, 2, 1)  # the load of a.txt
    s.net.push()
    pushed = s.net.file_text()
    s.new_net(2, 1, 1)
    built = s.net.file_text()
    a = "Input: 1\nHidden: 2\nOutput: 1\nSample: 0\n\nBias:\n" + "0.25\n" * 3 + "\nSynapse:\n" + "0.25\n" * 4
    a += "\nSampleInput:\n\nSampleOutput:\n\n"
    b = "Input: 1\nHidden: 1\nOutput: 1\nSample: 0\n\nBias:\n0.25\n"
    return case("draws_after_a_load", "load b.txt\nload a.txt\npush\nsave p.txt\nnet 2 1 1\nsave n.txt\n",
                P + load_failed("b.txt"), P, P, P, P, P, EOF, given={"a.txt": a, "b.txt": b},
                files={"p.txt": pushed, "n.txt": built})


XOR_SAMPLES = "00 0\n01 1\n10 1\n11 0\n"
EXAMPLE_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "xor.txt")


def readme_case():
    """The README's first session; it saves the network of examples/xor.txt."""
    s = reference.Session()
    s.new_net(2, 2, 1)
    s.set_samples(XOR_SAMPLES)
    learned, _ = s.learn(0.01)
    assert learned.endswith(progress(1489, reference.f32(0.010089)) + "\a\n\n\a")
    with open(EXAMPLE_FILE) as f:
        example = f.read()
    assert s.net.file_text() == example, "examples/xor.txt is not the network of the README session"
    ran = [s.run([0, 1], [1]), s.run([1, 1], [0])]
    return case("readme_session", "net 2 2 1\nsample 4\n" + XOR_SAMPLES + "learn 0.01\nrun 01 1\nrun 11 0\n"
                "save xor.txt\nquit\n", P, P + sample_lines(XOR_SAMPLES) + defined(4), P + learned,
                P + ran[0], P + ran[1], P, P, files={"xor.txt": example})


def diverging_case():
    """Exclusive or with too much momentum: the weights overflow and the outputs turn
    NaN. The NaN error is shown and ends training with its own message, no bell, and
    the network stays as that epoch left it."""
    s = reference.Session()
    s.alp = reference.f32(1.5)
    s.new_net(2, 2, 1)
    s.set_samples(XOR_SAMPLES)
    learned, _ = s.learn(0.01)
    assert learned.endswith(progress(228, math.nan) + reference.DIVERGED_END) and "\a" not in learned
    ran = s.run([0, 1], [1])
    assert ran == "\n  Output:0\n  Error: nan\n\n"
    saved = s.net.file_text()
    assert saved.count("\nnan\n") >= 1
    return case("training_diverges", "set alpha 1.5\nnet 2 2 1\nsample 4\n" + XOR_SAMPLES +
                "learn 0.01\nrun 01 1\nsave nan.txt\n",
                P, P, P + sample_lines(XOR_SAMPLES) + defined(4), P + learned, P + ran, P, EOF,
                files={"nan.txt": saved})


def infinite_settings_case():
    """A value that is no finite float is refused as 0 is: the setting is shown."""
    return case("infinite_settings",
                "set step inf\nset step 1e40\nset alpha inf\nset alpha 1e40\nset border inf\nset border 1e40\n"
                "set step 1e38\nset\n",
                *[P + "\n  step=0.500000\n\n"] * 2, *[P + "\n  alpha=0.500000\n\n"] * 2,
                *[P + "\n  border=5.000000\n\n"] * 2, P,
                P + settings(reference.f32(1e38), 0.5, 5, 0), EOF)


# ---------------------------------------------------------------- the runner

def first_difference(a, b):
    for k, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return k
    return min(len(a), len(b))


def describe(what, expected, actual):
    k = first_difference(expected, actual)
    lo = max(0, k - 60)
    return ("  %s differs at byte %d (expected %d bytes, got %d)\n    expected: %r\n    actual:   %r\n"
            % (what, k, len(expected), len(actual), expected[lo:k + 60], actual[lo:k + 60]))


def run_case_in(qvr, c):
    with tempfile.TemporaryDirectory(prefix="qvr-e2e-") as d:
        for name, text in c.given.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(text.encode())
        try:
            p = subprocess.run([qvr], input=c.script.encode(), stdout=subprocess.PIPE, cwd=d, timeout=120)
        except subprocess.TimeoutExpired:
            return "  timed out\n"
        problems = ""
        if p.returncode != 0:
            problems += "  exit status %d\n" % p.returncode
        if p.stdout != c.output.encode():
            problems += describe("standard output", c.output.encode(), p.stdout)
        for name, text in c.files.items():
            path = os.path.join(d, name)
            if text is None:
                if os.path.exists(path):
                    problems += "  %s should not exist\n" % name
                continue
            if not os.path.exists(path):
                problems += "  %s was not written\n" % name
                continue
            with open(path, "rb") as f:
                actual = f.read()
            if actual != text.encode():
                problems += describe(name, text.encode(), actual)
        return problems


class Skipped:
    """What a case runner returns, in place of its problems, for a case it cannot run here."""

    def __init__(self, reason=""):
        self.reason = reason


def run_table(table, run, wanted):
    """Runs the wanted cases of the table (all when none is named) and prints a line for
    each; `run` gives a case's problems, empty when there are none, or Skipped.
    Returns the exit status."""
    failed = 0
    for c in table:
        if wanted and c.name not in wanted:
            continue
        problems = run(c)
        if isinstance(problems, Skipped):
            print("%-40s skipped%s" % (c.name, ": " + problems.reason if problems.reason else ""))
            continue
        print("%-40s %s" % (c.name, "FAIL" if problems else "ok"))
        if problems:
            failed += 1
            print(problems, end="")
    print("%d failed" % failed)
    return 1 if failed else 0


def main():
    qvr = os.path.abspath(sys.argv[1])
    return run_table(cases(), lambda c: run_case_in(qvr, c), set(sys.argv[2:]))


if __name__ == "__main__":
    sys.exit(main())
