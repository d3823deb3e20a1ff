#include "fann_yardstick.h"

#include <cstring>
#include <vector>

#include "core/train_options.h"

namespace {

// FANN numbers its neurons layer after layer, each layer's bias neuron last:
// inputs 0 .. ni - 1 and their bias ni, hidden ni + 1 .. ni + nh and their bias
// ni + nh + 1, then the outputs. The weight of FANN's connection from `from` to `to`
// in our network: synapse k * ni + i joins input i to hidden k, synapse
// ni * nh + k * nh + j hidden j to output k; a bias is its neuron's first synapse.
float weight_of(const net_c& net, unsigned from, unsigned to) {
    const unsigned long ni = net.n_in, nh = net.n_hid;
    auto bias = [&](unsigned long neuron) { return net.bias_of(neuron)->W; };
    auto synapse = [&](unsigned long k) { return net.weight(k)->W; };
    if (to <= ni + nh) {
        unsigned long k = to - (ni + 1);
        return from == ni ? bias(ni + k) : synapse(k * ni + from);
    }
    unsigned long k = to - (ni + nh + 2);
    return from == ni + nh + 1 ? bias(ni + nh + k) : synapse(ni * nh + k * nh + (from - (ni + 1)));
}

}  // namespace

fann* fann_like(const net_c& net, std::string& why) {
    fann* ann = fann_create_standard(3, (unsigned)net.n_in, (unsigned)net.n_hid, (unsigned)net.n_out);
    fann_set_activation_function_hidden(ann, FANN_SIGMOID);
    fann_set_activation_function_output(ann, FANN_SIGMOID);
    fann_set_activation_steepness_hidden(ann, 0.5f);
    fann_set_activation_steepness_output(ann, 0.5f);
    fann_set_train_error_function(ann, FANN_ERRORFUNC_LINEAR);
    fann_set_training_algorithm(ann, FANN_TRAIN_BATCH);
    fann_set_learning_rate(ann, START_STP);
    fann_set_learning_momentum(ann, START_ALP);
    // Straight into the weight array, which the connection array lists in its order;
    // fann_set_weight_array would look up every connection among all of them.
    std::vector<fann_connection> c(fann_get_total_connections(ann));
    fann_get_connection_array(ann, c.data());
    for (size_t k = 0; k < c.size(); k++) ann->weights[k] = weight_of(net, c[k].from_neuron, c[k].to_neuron);
    fann_get_connection_array(ann, c.data());
    for (size_t k = 0; k < c.size(); k++) {
        float want = weight_of(net, c[k].from_neuron, c[k].to_neuron);
        if (std::memcmp(&want, &c[k].weight, sizeof want) != 0) {
            why = "FANN's connection " + std::to_string(k) + " does not read back the weight written";
            fann_destroy(ann);
            return nullptr;
        }
    }
    return ann;
}

fann_train_data* fann_samples_of(const net_c& net) {
    const unsigned long ns = net.n_sample, ni = net.n_in, no = net.n_out;
    fann_train_data* data = fann_create_train((unsigned)ns, (unsigned)ni, (unsigned)no);
    for (unsigned long s = 0; s < ns; s++) {
        for (unsigned long i = 0; i < ni; i++) data->input[s][i] = net.sample_in[s * ni + i];
        for (unsigned long k = 0; k < no; k++) data->output[s][k] = net.sample_out[s * no + k];
    }
    return data;
}
