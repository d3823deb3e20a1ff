/*
 * Reads a network's weights out of its linked neurons into flat arrays. It relies on the neurons
 * standing in one list, inputs first, then hidden, then output neurons, so that each layer's
 * sources lie directly before it. load_layers() refuses a network that fails to load or has an
 * empty layer before layers_of() walks the lists.
 */
#include "layers.h"

#include <cassert>

#include "net.h"
#include "tool_cli.h"

namespace {

neu_c* neuron(const net_c& net, unsigned long k) { return static_cast<neu_c*>(net.neu.items[k]); }

// The neurons [first, first + count) as a layer over the `inputs` neurons before
// them, from each neuron's D list: slot 0 its bias, slot 1 + j the synapse from
// source j.
dense_layer layer_of(const net_c& net, unsigned long first, unsigned long count, unsigned long inputs) {
    dense_layer l;
    l.inputs = inputs;
    l.outputs = count;
    l.bias.reserve(count);
    l.weight.reserve(count * inputs);
    for (unsigned long k = first; k < first + count; k++) {
        const syn_array& in = neuron(net, k)->D;
        // One slot for the bias and one for each source; a different count would shift the rows of
        // the flat weight array.
        assert(in.count == inputs + 1);
        l.bias.push_back(static_cast<syn_c*>(in.items[0])->W);
        for (unsigned long j = 1; j < in.count; j++) {
            const syn_c* s = static_cast<syn_c*>(in.items[j]);
            // In a 4-3-2 network the output layer starts at neuron 7 with 3 inputs, so slot 1 must
            // come from neuron 7 - 3 + 0 = 4, the first hidden one.
            assert(s->A == neuron(net, first - inputs + j - 1));
            l.weight.push_back(s->W);
        }
    }
    return l;
}

}  // namespace

layers layers_of(const net_c& net) {
    layers l;
    l.hidden = layer_of(net, net.n_in, net.n_hid, net.n_in);
    l.output = layer_of(net, net.n_in + net.n_hid, net.n_out, net.n_hid);
    return l;
}

layers load_layers(const std::string& path) {
    net_c net;
    file_error why;
    if (net.load_net(path.c_str(), why) != 0)
        throw tool::data_error(tool::format("%s: %s", path.c_str(), file_error_text(why).c_str()));
    if (net.n_in == 0 || net.n_hid == 0 || net.n_out == 0)
        throw tool::data_error(tool::format("%s: a network with an empty layer (%lu-%lu-%lu) cannot be exported",
                                            path.c_str(), net.n_in, net.n_hid, net.n_out));
    // The values are copied into vectors, so the result outlives the local net.
    return layers_of(net);
}
