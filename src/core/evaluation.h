// How well a network does on a set of samples: each sample's outputs as the shell's
// `run` computes them, the class it chooses, and its error as `learn` measures it.
//
// A class is read off a pattern of outputs (or of targets) alike: with one output,
// a value of at least 0.5 is class 1 and anything else class 0; with several, the
// class is the index of the largest value, the first of equal ones (a NaN is never
// the largest; all NaN is class 0).
#ifndef QVR_EVALUATION_H
#define QVR_EVALUATION_H

#include <functional>
#include <vector>

#include "engine/vector_kernels.h"
#include "net.h"

// The number of classes that `n_out` outputs tell apart.
unsigned long class_count(unsigned long n_out);
unsigned long class_of(const float* values, unsigned long n_out);

// Half the sum of the squared errors target - out (each a float), summed in double
// in output order: the sample error of the training loop.
double sample_error(const float* out, const float* target, unsigned long n_out);

// The outputs of one input pattern through the neurons, as `run` computes them: the
// inputs set into the input neurons, then calc_output on every hidden and output
// neuron in index order. The plain statement that forward_pass must match.
void forward_reference(net_c& net, const float* in, float* out);

// The same outputs from flat copies of the weights, for many samples at once, through
// the engine's own forward layer (engine/forward_layer.h). Each neuron's sum keeps
// the order of calc_output (0, plus the bias, plus each source's out times its weight
// in source order), the kernel only runs the sums of many samples and neurons side by
// side, and the exponential is the block one, equal to the C library's; so every
// output has the bits of forward_reference.
class forward_pass {
public:
    // Its buffers hold `most_samples` at once (rounded up to whole panels, at most a
    // chunk): a few for a single sample's run.
    explicit forward_pass(const net_c& net, unsigned long most_samples = ~0UL);
    // `n` samples: their inputs sample after sample in `in`, their outputs likewise in `out`.
    void run(const float* in, unsigned long n, float* out);

private:
    vector_kernels kernels;  // on the path chosen when the pass is made
    unsigned long ni, nh, no;
    unsigned long chunk;                    // samples in one go, whole panels
    std::vector<float> w_h, b_h, w_o, b_o;  // [neuron][source] and the biases
    std::vector<float> x_t, h_t, y_t;       // a chunk of samples, neuron-major
    void layer(const float* src_t, unsigned long n_src, const std::vector<float>& w, const std::vector<float>& bias,
               unsigned long n_dst, float* dst_t, unsigned long count);
};

struct evaluation {
    unsigned long samples = 0;
    unsigned long right = 0;                  // samples whose output class is the target's
    std::vector<unsigned long> confusion;     // [target class][output class], classes * classes
    float largest_error = 0;                  // kept as the training loop keeps its maximum
    double mean_error = 0;
};

// Every sample of `n` through the network (inputs and targets laid out as in net_c).
evaluation evaluate(const net_c& net, const float* in, const float* target, unsigned long n);
// The same of outputs already computed (by a model of n_out outputs, laid out alike).
evaluation evaluate_outputs(const float* out, const float* target, unsigned long n, unsigned long n_out);

// What the confusion matrix tells of each class: of the samples the network put in
// it, the share that belong there (precision); of its samples, the share the network
// put there (recall); and their harmonic mean (F1), 2 right / (samples + chosen),
// which is 0 where the class has samples that the network never chose. A share of
// no samples is NaN, and so is the F1 of a class without samples or choices.
struct class_score {
    unsigned long samples = 0, chosen = 0;  // the class's samples; the samples put in it
    double precision = 0, recall = 0, f1 = 0;
};
std::vector<class_score> class_scores(const evaluation& e);
// The mean of the recalls of the classes that have samples; NaN when none has.
double balanced_accuracy(const std::vector<class_score>& scores);
// The class of most of `n` target patterns (the first of equal counts; 0 for none).
unsigned long majority_class(const float* target, unsigned long n, unsigned long n_out);

// A regression network's single output against the targets, both taken back to the
// target's own units by `unscale`, and the same figures for a rule that always
// answers `baseline` (the training rows' mean). Sums in double; R^2 is 1 - the sum
// of squared errors / the sum of squared deviations of the targets from their own
// mean, NaN when the targets are all equal or there are none.
struct regression_figures {
    double mae = 0, rmse = 0, r2 = 0;
};
struct regression_evaluation {
    unsigned long samples = 0;
    regression_figures network, baseline;
};
regression_evaluation evaluate_regression(const net_c& net, const float* in, const float* target, unsigned long n,
                                          const std::function<float(float)>& unscale, float baseline);
// The same of the single outputs `out` already computed.
regression_evaluation evaluate_regression_outputs(const float* out, const float* target, unsigned long n,
                                                  const std::function<float(float)>& unscale, float baseline);

#endif
