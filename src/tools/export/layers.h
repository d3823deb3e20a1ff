// A loaded network as two dense layers, the form in which it leaves the program:
// for each hidden and each output neuron its bias and its weights in the order in
// which the neuron sums them (the bias first, then its sources in slot order).
#ifndef QVR_EXPORT_LAYERS_H
#define QVR_EXPORT_LAYERS_H

#include <string>
#include <vector>

class net_c;

struct dense_layer {
    unsigned long inputs = 0;
    unsigned long outputs = 0;
    std::vector<float> bias;    // outputs values
    std::vector<float> weight;  // outputs rows of inputs values: neuron k's row at k * inputs
};

struct layers {
    dense_layer hidden;  // inputs -> hidden neurons
    dense_layer output;  // hidden -> output neurons
    // A few inputs (PROBES rows of hidden.inputs values) and the outputs that the
    // program's own run gives them, for the exported form to check itself against.
    std::vector<float> probe_inputs, probe_outputs;
};

const unsigned long PROBES = 3;

// The layers of a built network, read from its neurons' incoming lists.
layers layers_of(const net_c& net);

// Loads the network file at `path` with the program's own reader and returns its
// layers with their probes; throws tool::data_error naming the file when it does not
// load or has an empty layer, which no exported form can hold, and, unless
// `allow_non_finite`, when a bias or a weight is infinite or NaN.
layers load_layers(const std::string& path, bool allow_non_finite);

// A model as it leaves the program: one network, or the members of an ensemble in
// its file's order (core/ensemble.h), whose outputs' mean is the model's output;
// with the probes' outputs that the program gives the whole model (for one network,
// its own probes).
struct exported_model {
    std::vector<layers> members;
    std::vector<std::string> names;  // each member's file name, without its folder
    std::vector<float> probe_inputs, probe_outputs;
    bool is_ensemble() const { return members.size() > 1; }
    unsigned long inputs() const { return members[0].hidden.inputs; }
    unsigned long outputs() const { return members[0].output.outputs; }
};

// The model at `path`, a network file or an ensemble file, each network checked as
// load_layers checks it; an ensemble whose members do not fit together is refused
// with the ensemble's line and the member's file named.
exported_model load_model(const std::string& path, bool allow_non_finite);

#endif
