/*
 * Runs batches of input patterns through a network and condenses outputs and targets into figures:
 * a confusion matrix with errors, shares per class, or regression errors beside those of a
 * constant answer. evaluate and evaluate_regression build a temporary forward_pass, collect its
 * outputs sample after sample, and hand them to evaluate_outputs and evaluate_regression_outputs,
 * which take outputs from elsewhere just as well. A forward_pass copies the weights when
 * constructed, so later changes to the network do not reach it. Its buffers are transposed: one
 * neuron's values for successive samples lie side by side, with `chunk` as the stride.
 */
#include "evaluation.h"

#include <algorithm>
#include <cmath>

#include "engine/forward_layer.h"

namespace {

// Samples that forward_pass takes in one go: 16 panels, a few tens of kilobytes of
// values per layer of a network the size of the examples.
const unsigned long CHUNK = 16 * LANES;

}  // namespace

// A single output separates two classes by its threshold; zero outputs give zero classes, hence an
// empty confusion matrix.
unsigned long class_count(unsigned long n_out) { return n_out == 1 ? 2 : n_out; }

unsigned long class_of(const float* values, unsigned long n_out) {
    if (n_out == 1) return values[0] >= 0.5f ? 1 : 0;
    // n_out serves as "none yet" because no index reaches it. For {NaN, 0.2, 0.7, 0.7} best goes
    // to 1, then 2, and stays there since the last value is not strictly larger.
    unsigned long best = n_out;  // none yet
    for (unsigned long j = 0; j < n_out; j++)
        if (!std::isnan(values[j]) && (best == n_out || values[j] > values[best])) best = j;
    return best == n_out ? 0 : best;
}

double sample_error(const float* out, const float* target, unsigned long n_out) {
    return sample_error_of(n_out, [=](unsigned long j) { return output_error(target[j], out[j]); });
}

void forward_reference(net_c& net, const float* in, float* out) {
    for (unsigned long j = 0; j < net.n_in; j++) net.neuron(j)->out = in[j];
    net.calc_outputs();
    for (unsigned long j = 0; j < net.n_out; j++) out[j] = net.output_neuron(j)->out;
}

// Hidden neuron k's weights are synapses k * n_in .. k * n_in + n_in - 1, and output
// neuron k's follow all of those, n_hid at a time: the network's numbering.
forward_pass::forward_pass(const net_c& net, unsigned long most_samples)
    : kernels(chosen_kernels()), ni(net.n_in), nh(net.n_hid), no(net.n_out),
      chunk((std::min(std::max(most_samples, 1UL), CHUNK) + LANES - 1) / LANES * LANES) {
    for (unsigned long k = 0; k < nh; k++) b_h.push_back(net.bias_of(ni + k)->W);
    for (unsigned long k = 0; k < no; k++) b_o.push_back(net.bias_of(ni + nh + k)->W);
    // In a 2-3-1 network w_h takes synapses 0 to 5 and w_o takes 6 to 8.
    for (unsigned long k = 0; k < ni * nh; k++) w_h.push_back(net.weight(k)->W);
    for (unsigned long k = 0; k < nh * no; k++) w_o.push_back(net.weight(ni * nh + k)->W);
    x_t.resize(ni * chunk);
    h_t.resize(nh * chunk);
    y_t.resize(no * chunk);
}

// dst_t[k][s] = logistic(0 + bias[k] + src_t[0][s] * w[k][0] + ...) for the first
// `count` samples; the lanes past them keep sums that nothing reads.
void forward_pass::layer(const float* src_t, unsigned long n_src, const std::vector<float>& w,
                         const std::vector<float>& bias, unsigned long n_dst, float* dst_t, unsigned long count) {
    product sums = input_sums(w.data(), n_src, bias.data(), n_src, src_t, dst_t, chunk);
    forward_layer(kernels, sums, n_dst, count, whole_columns(0, (count + LANES - 1) / LANES),
                  [](unsigned long, unsigned, unsigned long, unsigned long) {});
}

void forward_pass::run(const float* in, unsigned long n, float* out) {
    for (unsigned long first = 0; first < n; first += chunk) {
        // The last round may be partial: with n = chunk + 1 it has count 1 and panels 1, while the
        // stride in the buffers remains chunk.
        unsigned long count = std::min(chunk, n - first), panels = (count + LANES - 1) / LANES;
        // The lanes past the last sample are 0: their sums are computed and never read.
        for (unsigned long j = 0; j < ni; j++)
            for (unsigned long s = 0; s < panels * LANES; s++)
                x_t[j * chunk + s] = s < count ? in[(first + s) * ni + j] : 0.0f;
        layer(x_t.data(), ni, w_h, b_h, nh, h_t.data(), count);
        layer(h_t.data(), nh, w_o, b_o, no, y_t.data(), count);
        // Transposes back to sample after sample, copying only real samples, so padding never
        // reaches the caller's array.
        for (unsigned long s = 0; s < count; s++)
            for (unsigned long j = 0; j < no; j++) out[(first + s) * no + j] = y_t[j * chunk + s];
    }
}

evaluation evaluate(const net_c& net, const float* in, const float* target, unsigned long n) {
    std::vector<float> out(n * net.n_out);
    // Without outputs there is nothing to compute, and evaluate_outputs then returns before
    // reading either array.
    if (net.n_out > 0) forward_pass(net).run(in, n, out.data());
    return evaluate_outputs(out.data(), target, n, net.n_out);
}

evaluation evaluate_outputs(const float* out, const float* target, unsigned long n, unsigned long n_out) {
    evaluation r;
    unsigned long classes = class_count(n_out);
    r.samples = n;
    r.confusion.assign(classes * classes, 0);
    if (n_out == 0) return r;
    double total = 0;
    for (unsigned long s = 0; s < n; s++) {
        const float* y = out + s * n_out;
        const float* t = target + s * n_out;
        unsigned long want = class_of(t, n_out), got = class_of(y, n_out);
        // Rows are targets, columns are answers: with 3 classes, target 2 answered as 0 counts in
        // cell 2 * 3 + 0 = 6.
        r.confusion[want * classes + got]++;
        if (want == got) r.right++;
        double e = sample_error(y, t, n_out);
        keep_largest(r.largest_error, e);
        total += e;
    }
    if (n > 0) r.mean_error = total / n;
    return r;
}

std::vector<class_score> class_scores(const evaluation& e) {
    // Recovers the side of the square matrix from its cell count: 9 cells give 3, an empty matrix
    // gives 0.
    size_t classes = 0;
    while (classes * classes < e.confusion.size()) classes++;
    std::vector<class_score> scores(classes);
    for (size_t r = 0; r < classes; r++)
        for (size_t c = 0; c < classes; c++) {
            // A row's sum is the class's samples, a column's sum the times it was chosen.
            scores[r].samples += e.confusion[r * classes + c];
            scores[c].chosen += e.confusion[r * classes + c];
        }
    for (size_t c = 0; c < classes; c++) {
        class_score& k = scores[c];
        // For the matrix {3, 1, 2, 4}, class 0 has 3 right, 4 samples and 5 chosen: precision 0.6,
        // recall 0.75, F1 6 / 9.
        double right = e.confusion[c * classes + c];
        k.precision = k.chosen > 0 ? right / k.chosen : NAN;
        k.recall = k.samples > 0 ? right / k.samples : NAN;
        // The harmonic mean of the two, written so that it holds where one is NaN.
        k.f1 = k.samples + k.chosen > 0 ? 2 * right / (k.samples + k.chosen) : NAN;
    }
    return scores;
}

double balanced_accuracy(const std::vector<class_score>& scores) {
    double sum = 0;
    unsigned long counted = 0;
    // Classes without samples are skipped because their recall is NaN, which would turn the whole
    // sum into NaN.
    for (const class_score& k : scores)
        if (k.samples > 0) sum += k.recall, counted++;
    return counted > 0 ? sum / counted : NAN;
}

unsigned long majority_class(const float* target, unsigned long n, unsigned long n_out) {
    std::vector<unsigned long> count(class_count(n_out), 0);
    for (unsigned long s = 0; s < n; s++) count[class_of(target + s * n_out, n_out)]++;
    // max_element returns the first maximum, so ties go to the lower class.
    return std::max_element(count.begin(), count.end()) - count.begin();
}

namespace {

struct error_sums {
    double absolute = 0, squared = 0;
    void add(double answer, double target) {
        absolute += std::fabs(answer - target);
        squared += (answer - target) * (answer - target);
    }
    // The caller passes `deviations` in, so network and baseline are measured against the same
    // spread. With n = 0 the divisions are 0 / 0, so mae and rmse are NaN.
    regression_figures figures(unsigned long n, double deviations) const {
        regression_figures f;
        f.mae = absolute / n;
        f.rmse = std::sqrt(squared / n);
        f.r2 = deviations > 0 ? 1 - squared / deviations : NAN;
        return f;
    }
};

}  // namespace

regression_evaluation evaluate_regression(const net_c& net, const float* in, const float* target, unsigned long n,
                                          const std::function<float(float)>& unscale, float baseline) {
    // Any other output count yields zero figures with only the sample count filled in.
    if (net.n_out != 1) {
        regression_evaluation r;
        r.samples = n;
        return r;
    }
    std::vector<float> out(n);
    forward_pass(net).run(in, n, out.data());
    return evaluate_regression_outputs(out.data(), target, n, unscale, baseline);
}

regression_evaluation evaluate_regression_outputs(const float* out, const float* target, unsigned long n,
                                                  const std::function<float(float)>& unscale, float baseline) {
    regression_evaluation r;
    r.samples = n;
    // The unscaled targets are kept because their mean must be known before the second loop can
    // sum deviations from it.
    std::vector<double> wanted(n);
    double sum = 0;
    for (unsigned long s = 0; s < n; s++) sum += wanted[s] = unscale(target[s]);
    double mean = sum / n, deviations = 0;
    error_sums network, constant;
    for (unsigned long s = 0; s < n; s++) {
        deviations += (wanted[s] - mean) * (wanted[s] - mean);
        // Targets 1, 2, 3 answered 1, 2, 4 give squared 1 and deviations 2, so R^2 is 0.5.
        network.add(unscale(out[s]), wanted[s]);
        // The baseline is already in the target's own units, so it is not unscaled. Its R^2 is 0
        // when it equals these targets' mean and negative otherwise, up to rounding.
        constant.add(baseline, wanted[s]);
    }
    r.network = network.figures(n, deviations);
    r.baseline = constant.figures(n, deviations);
    return r;
}
