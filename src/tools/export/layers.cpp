#include "layers.h"

#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>

#include "core/ensemble.h"
#include "core/evaluation.h"
#include "core/net.h"
#include "tools/tool_cli.h"

namespace {

// The neurons [first, first + count) as a layer over the `inputs` neurons before
// them, from each neuron's incoming synapses: its bias, then the synapse from
// source j at 1 + j.
dense_layer layer_of(const net_c& net, unsigned long first, unsigned long count, unsigned long inputs) {
    dense_layer l;
    l.inputs = inputs;
    l.outputs = count;
    l.bias.reserve(count);
    l.weight.reserve(count * inputs);
    for (unsigned long k = first; k < first + count; k++) {
        const neu_c* n = net.neuron(k);
        assert(n->incoming_count() == inputs + 1);
        l.bias.push_back(n->bias()->W);
        for (unsigned long j = 1; j < n->incoming_count(); j++) {
            const syn_c* s = n->incoming(j);
            assert(s->A == net.neuron(first - inputs + j - 1));
            l.weight.push_back(s->W);
        }
    }
    return l;
}

// The first value of `v` that is not finite, or v.size().
size_t first_non_finite(const std::vector<float>& v) {
    size_t k = 0;
    while (k < v.size() && std::isfinite(v[k])) k++;
    return k;
}

// The line (from 1) of word `index` (from 0) of the file at `path`, counting words
// as the reader does, between blanks; 0 where the file has fewer words.
unsigned long line_of_word(const std::string& path, size_t index) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return 0;
    unsigned long line = 1, found = 0;
    size_t words = 0;
    bool in_word = false;
    for (int c; found == 0 && (c = std::getc(f)) != EOF;) {
        bool blank = std::isspace(c) != 0;
        if (!blank && !in_word && words++ == index) found = line;
        in_word = !blank;
        if (c == '\n') line++;
    }
    std::fclose(f);
    return found;
}

// Refuses a network with an infinite or NaN bias or weight, naming the value as the
// file numbers it: the biases of the hidden then the output neurons, and the weights
// grouped by destination neuron, the hidden ones first. In the file the biases
// follow the header's eight words and the title Bias, the weights the title Synapse.
void check_finite(const layers& l, const std::string& path) {
    struct part {
        const std::vector<float>& values;
        const char* section;
        size_t before;
    };
    size_t biases = l.hidden.bias.size() + l.output.bias.size();
    const part parts[] = {{l.hidden.bias, "Bias", 0},
                          {l.output.bias, "Bias", l.hidden.bias.size()},
                          {l.hidden.weight, "Synapse", 0},
                          {l.output.weight, "Synapse", l.hidden.weight.size()}};
    for (const part& p : parts) {
        size_t k = first_non_finite(p.values);
        if (k == p.values.size()) continue;
        bool bias = p.section[0] == 'B';
        unsigned long line = line_of_word(path, (bias ? 9 : 10 + biases) + p.before + k);
        throw tool::data_error(tool::format("%s: line %lu: value %zu of %s: not finite (%g); give --allow-non-finite "
                                            "to export it all the same",
                                            path.c_str(), line, p.before + k + 1, p.section,
                                            static_cast<double>(p.values[k])));
    }
}

// Input j of probe r: a spread of values in (0, 1] that reaches every weight.
float probe_input(unsigned long r, unsigned long j) {
    return static_cast<float>((j * 37 + r * 11) % 101 + 1) / 102.0f;
}

// PROBES inputs of `n_in` values and the `n_out` outputs that `run` gives them.
void add_probes(unsigned long n_in, unsigned long n_out, const std::function<void(const float*, float*)>& run,
                std::vector<float>& probe_inputs, std::vector<float>& probe_outputs) {
    std::vector<float> in(n_in), out(n_out);
    for (unsigned long r = 0; r < PROBES; r++) {
        for (unsigned long j = 0; j < n_in; j++) in[j] = probe_input(r, j);
        run(in.data(), out.data());
        probe_inputs.insert(probe_inputs.end(), in.begin(), in.end());
        probe_outputs.insert(probe_outputs.end(), out.begin(), out.end());
    }
}

// The layers of a loaded network with its probes, refused as load_layers says.
layers checked_layers(net_c& net, const std::string& path, bool allow_non_finite) {
    if (net.n_in == 0 || net.n_hid == 0 || net.n_out == 0)
        throw tool::data_error(tool::format("%s: a network with an empty layer (%lu-%lu-%lu) cannot be exported",
                                            path.c_str(), net.n_in, net.n_hid, net.n_out));
    layers l = layers_of(net);
    if (!allow_non_finite) check_finite(l, path);
    add_probes(net.n_in, net.n_out, [&net](const float* in, float* out) { forward_reference(net, in, out); },
               l.probe_inputs, l.probe_outputs);
    return l;
}

}  // namespace

layers layers_of(const net_c& net) {
    layers l;
    l.hidden = layer_of(net, net.n_in, net.n_hid, net.n_in);
    l.output = layer_of(net, net.n_in + net.n_hid, net.n_out, net.n_hid);
    return l;
}

layers load_layers(const std::string& path, bool allow_non_finite) {
    net_c net;
    file_error why;
    if (net.load_net(path.c_str(), why) != 0)
        throw tool::data_error(tool::format("%s: %s", path.c_str(), file_error_text(why).c_str()));
    return checked_layers(net, path, allow_non_finite);
}

exported_model load_model(const std::string& path, bool allow_non_finite) {
    exported_model model;
    if (!is_ensemble_file(path)) {
        model.members.push_back(load_layers(path, allow_non_finite));
        model.names.push_back(path.substr(path.find_last_of('/') + 1));
        model.probe_inputs = model.members[0].probe_inputs;
        model.probe_outputs = model.members[0].probe_outputs;
        return model;
    }
    ensemble members = load_ensemble(path);
    for (size_t m = 0; m < members.members.size(); m++) {
        model.members.push_back(checked_layers(*members.members[m], members.paths[m], allow_non_finite));
        model.names.push_back(members.paths[m].substr(members.paths[m].find_last_of('/') + 1));
    }
    // The mean of the members' run, which is the one member's for an ensemble of one.
    add_probes(members.n_in(), members.n_out(),
               [&members](const float* in, float* out) { ensemble_reference(members, in, out); },
               model.probe_inputs, model.probe_outputs);
    return model;
}
