"""An independent model of the network and the training monitor, in Python.

It computes what the program must print and write for a training session, so that
the transcript tests compare the program against a second calculation instead of
its own earlier output. Every float step is rounded to single precision the way a
float operation rounds (a float sum, product or quotient formed in double and then
rounded gives the correctly rounded float result); exp is the C library's, as in
the program.
"""
import math
import struct


def f32(x):
    try:
        return struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:  # rounds past the largest float, as a float operation does
        return math.copysign(math.inf, x)


def exp(x):
    try:
        return math.exp(x)
    except OverflowError:
        return math.inf

# How learn ends: the bell of the training loop and the command's end, or the
# command's message when the error has become NaN.
CONVERGED_END = "\a\n\n\a"
DIVERGED_END = "\n\n  Training has diverged, the error is not a number !\n\n"


class Random16:
    """The fixed-seed source: state * 1103515245 + 12345, low 16 bits."""

    def __init__(self):
        self.state = 1

    def weight(self):
        self.state = (self.state * 1103515245 + 12345) & 0xFFFFFFFF
        return f32((self.state & 0xFFFF) / 65536.0 - 0.5)


class Synapse:
    def __init__(self, w, source=None, dest=None):
        self.W, self.dW, self.grad = w, 0.0, 0.0
        self.A, self.D = source, dest


class Neuron:
    def __init__(self, kind, bias):
        self.kind = kind  # "in", "hid", "out"
        self.out = self.err = self.delta = self.target = 0.0
        self.bias = bias
        self.incoming = []  # weight synapses, in creation order
        self.outgoing = []

    def calc_output(self):
        out = f32(0.0 + self.bias.W)
        for s in self.incoming:
            out = f32(out + f32(s.A.out * s.W))
        e = f32(exp(-out))
        self.out = f32(1.0 / f32(e + 1.0))

    def calc_error(self):
        if self.kind == "out":
            self.err = f32(self.target - self.out)
        else:
            err = 0.0
            for s in self.outgoing:
                err = f32(err + f32(s.D.delta * s.W))
            self.err = err
        self.delta = f32(f32(f32(1.0 - self.out) * self.out) * self.err)
        self.bias.grad = f32(self.bias.grad + self.delta)
        for s in self.incoming:
            s.grad = f32(s.grad + f32(s.A.out * self.delta))

    def update(self, stp, alp):
        for s in [self.bias] + self.incoming:
            s.dW = f32(f32(s.grad * stp) + f32(s.dW * alp))
            s.W = f32(s.W + s.dW)
            s.grad = 0.0


class Network:
    def __init__(self, rng, n_in, n_hid, n_out):
        self.rng = rng
        self.n_in, self.n_hid, self.n_out = n_in, n_hid, n_out
        kinds = ["in"] * n_in + ["hid"] * n_hid + ["out"] * n_out
        self.neurons = [Neuron(k, Synapse(rng.weight())) for k in kinds]
        self.synapses = []
        inputs = self.neurons[:n_in]
        hidden = self.neurons[n_in:n_in + n_hid]
        outputs = self.neurons[n_in + n_hid:]
        for dest_layer, source_layer in ((hidden, inputs), (outputs, hidden)):
            for d in dest_layer:
                for a in source_layer:
                    s = Synapse(rng.weight(), a, d)
                    a.outgoing.append(s)
                    d.incoming.append(s)
                    self.synapses.append(s)
        self.samples = []  # (inputs, outputs) as lists of 0.0 / 1.0

    def layer(self, name):
        return [n for n in self.neurons if n.kind == name]

    def trained(self):
        return self.neurons[self.n_in:]

    def push(self):
        for n in self.trained():
            n.bias.W = self.rng.weight()
        for s in self.synapses:
            s.W = self.rng.weight()

    def forward(self, bits):
        for n, b in zip(self.layer("in"), bits):
            n.out = float(b)
        for n in self.trained():
            n.calc_output()

    def run_sample(self, inputs, outputs):
        self.forward(inputs)
        for n, t in zip(self.layer("out"), outputs):
            n.target = float(t)
        for n in reversed(self.trained()):
            n.calc_error()
        squares = 0.0
        for n in self.layer("out"):
            squares += n.err * n.err
        return squares / 2

    def file_text(self):
        """The network file of save."""
        lines = ["Input: %d" % self.n_in, "Hidden: %d" % self.n_hid, "Output: %d" % self.n_out,
                 "Sample: %d" % len(self.samples), "", "Bias:"]
        lines += ["%.16f" % n.bias.W for n in self.trained()]
        lines += ["", "Synapse:"] + ["%.16f" % s.W for s in self.synapses]
        lines += ["", "SampleInput:"] + ["%.16f" % v for i, _ in self.samples for v in i]
        lines += ["", "SampleOutput:"] + ["%.16f" % v for _, o in self.samples for v in o]
        return "\n".join(lines) + "\n\n"


class Session:
    """The training settings and the monitor's counters of one program run."""

    def __init__(self):
        self.rng = Random16()
        self.stp, self.alp, self.border, self.check = 0.5, 0.5, 5.0, 0
        self.net = None

    def new_net(self, n_in, n_hid, n_out):
        self.net = Network(self.rng, n_in, n_hid, n_out)

    def set_samples(self, text):
        """Samples from lines of 'input output' bit patterns."""
        self.net.samples = [([int(c) for c in i], [int(c) for c in o])
                            for i, o in (line.split() for line in text.strip().splitlines())]

    def run(self, inputs, expected=None):
        """What the run command prints."""
        net = self.net
        net.forward(inputs)
        if expected is not None:
            for n, t in zip(net.layer("out"), expected):
                n.target = float(t)
        error = 0.0
        text = "\n  Output:"
        for n in net.layer("out"):
            n.calc_error()
            text += "1" if n.out >= 0.5 else "0"
            error = f32(error + f32(n.err * n.err))
        return text + "\n  Error: %f\n\n" % f32(error / 2)

    def train(self, limit, report, pushed=lambda: None, sampled=lambda: None):
        """The training loop and the monitor's push. report(iteration, error) is called
        at every epoch report before the push test, and a false result stops training
        there; pushed() after each push, sampled() after each sample. Returns the error
        of the last epoch run."""
        net = self.net
        limit = f32(limit)
        iteration = 0
        a = 1.0
        while math.isnan(a) or a > limit:
            if not report(iteration, a):
                return a
            iteration += 1
            if self.check < iteration and a > self.border:
                net.push()
                pushed()
                iteration = 0
            if math.isnan(a):  # shown, and then training ends
                return a
            a = 0.0
            for inputs, outputs in net.samples:
                e = net.run_sample(inputs, outputs)
                if e > a or math.isnan(e):  # a NaN sample error makes the epoch's NaN
                    a = f32(e)
                sampled()
            for n in reversed(net.trained()):
                n.update(self.stp, self.alp)
        return a

    def learn(self, limit, max_reports=100000):
        """(stdout, log) of the learn command from its "\\n" to its end, for a run
        that converges or diverges within max_reports epoch reports."""
        net, out, log = self.net, ["\n"], []
        left = [max_reports]

        def report(iteration, a):
            left[0] -= 1
            if left[0] < 0:
                raise RuntimeError("training does not converge")
            out.append("\r  Iteration: %d \t Error: %f       " % (iteration, a))
            log.append("\nIteration: %d \t Error: %f\n" % (iteration, a))
            return True

        def pushed():
            out.append("\t Pushing ...\n")
            log.append("\nPushig ...\n")

        def sampled():
            log.append("".join(
                title + "".join("%4.2f " % n.out for n in net.layer(kind))
                for title, kind in (("\nInput: ", "in"), ("\nHidden: ", "hid"), ("\nOutput: ", "out")))
                + "\n")

        a = self.train(limit, report, pushed, sampled)
        return "".join(out) + (DIVERGED_END if math.isnan(a) else CONVERGED_END), "".join(log)
