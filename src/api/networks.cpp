// The networks' handles made, copied and read: the seed of the random weights, the
// pushes, the biases and weights in the file's order, the file's bytes in memory; and
// the ensemble file that lists networks.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "call_failure.h"
#include "core/ensemble.h"
#include "held_out_training.h"
#include "net_handle.h"

using namespace qvr_api;

namespace {

// Checked at compile time, so changing one constant without the other stops the build instead of
// quietly giving different starting weights.
static_assert(QVR_START_SEED == RAND16_START, "qvr_create draws as a freshly started shell");

// A network whose layers are all there, unless `empty_layers`: a file may say 0 of
// one, which the shell takes and the library's calls need not.
int check_layers(const char* name, std::unique_ptr<qvr_net>& made, bool empty_layers, qvr_net** net) {
    const net_c& n = made->net;
    // Names the first empty layer in the order input, hidden, output: sizes 2, 0, 0 report
    // "Hidden". On refusal `made` keeps the network, and the caller's unique_ptr frees it.
    const char* empty = n.n_in == 0 ? "Input" : n.n_hid == 0 ? "Hidden" : n.n_out == 0 ? "Output" : nullptr;
    if (empty != nullptr && !empty_layers) return failed(nullptr, QVR_ERR_SIZE, "%s: %s: 0", name, empty);
    *net = made.release();
    return QVR_OK;
}

// The network that `read` loads, named `name` in messages; its generator moves on by
// a draw for every bias and weight built, as the shell's does at a load.
template <class Read>
int load(const char* name, qvr_net** net, bool empty_layers, Read read) {
    // Both the file and the memory loads pass through here, so they share the guard, the
    // generator's advance and the layer check; only `read` differs.
    return guarded(nullptr, [&] {
        std::unique_ptr<qvr_net> made(new qvr_net);
        file_error why;
        unsigned long long built = 0;
        if (read(made->net, why, &built) != 0) return file_failed(name, why);
        // Without this, pushes after a load would start from the generator's first draws and not
        // from where building the network left it.
        made->random.skip(built);
        return check_layers(name, made, empty_layers, net);
    });
}

int load_file(const char* path, bool empty_layers, qvr_net** net) {
    // The output pointer is checked and cleared before the path, so any later failure leaves a
    // null handle.
    if (net == nullptr) return null_argument(nullptr, "net");
    *net = nullptr;
    if (path == nullptr) return null_argument(nullptr, "path");
    return load(path, net, empty_layers, [path](net_c& n, file_error& why, unsigned long long* built) {
        return n.load_net(path, why, built);
    });
}

}  // namespace

extern "C" {

int qvr_create(unsigned long inputs, unsigned long hidden, unsigned long outputs, qvr_net** net) {
    return qvr_create_seeded(inputs, hidden, outputs, QVR_START_SEED, net);
}

int qvr_create_seeded(unsigned long inputs, unsigned long hidden, unsigned long outputs, unsigned long seed,
                      qvr_net** net) {
    if (net == nullptr) return null_argument(nullptr, "net");
    *net = nullptr;
    // Sizes of 0 are refused before anything is built, and the message names the first one in
    // argument order.
    const char* empty = inputs == 0 ? "inputs" : hidden == 0 ? "hidden" : outputs == 0 ? "outputs" : nullptr;
    if (empty != nullptr) return failed(nullptr, QVR_ERR_SIZE, "%s is 0", empty);
    auto too_large = [&] { return failed(nullptr, QVR_ERR_MEMORY, "%lu-%lu-%lu", inputs, hidden, outputs); };
    // Asked before the allocation, so sizes that cannot be held fail early with the three sizes as
    // the message, such as "2-3-1".
    if (!net_c::can_hold(inputs, hidden, outputs, 0)) return too_large();
    return guarded(nullptr, [&] {
        std::unique_ptr<qvr_net> made(new qvr_net);
        // Only the low 32 bits of the seed count: where unsigned long has 64 bits, 4294967297
        // draws the same weights as 1. The state must be set before `set`, which draws from it.
        made->random.state = (std::uint32_t)seed;
        made->net.set(inputs, hidden, outputs, made->random);
        // After `set`, a neuron count of 0 means that the network was not built, since the sizes
        // are known to be above 0 here.
        if (made->net.n_neu == 0) return too_large();
        *net = made.release();
        return QVR_OK;
    });
}

int qvr_load(const char* path, qvr_net** net) { return load_file(path, false, net); }

int qvr_load_empty_layers(const char* path, qvr_net** net) { return load_file(path, true, net); }

int qvr_load_memory(const void* data, unsigned long size, qvr_net** net) {
    if (net == nullptr) return null_argument(nullptr, "net");
    *net = nullptr;
    if (data == nullptr) return null_argument(nullptr, "data");
    return load("memory", net, false, [data, size](net_c& n, file_error& why, unsigned long long* built) {
        // An empty buffer is a file without its header, which fmemopen cannot open.
        static char none;
        // The cast drops const only to suit fmemopen's signature; mode "r" opens the buffer for
        // reading alone.
        std::FILE* f = fmemopen(size > 0 ? const_cast<void*>(data) : &none, size > 0 ? size : 1, "r");
        if (f == nullptr) throw std::bad_alloc();
        // Consumes the one placeholder byte, so that the loader meets the end of the file at once,
        // as it would in an empty file.
        if (size == 0) std::fgetc(f);
        int loaded = n.load_stream(f, why, built);
        std::fclose(f);
        return loaded;
    });
}

int qvr_save_memory(const qvr_net* net, void** data, unsigned long* size) {
    // Cleared before the checks, so every failure leaves null and 0 in whichever of the two
    // pointers was given.
    if (data != nullptr) *data = nullptr;
    if (size != nullptr) *size = 0;
    if (net == nullptr) return null_argument(nullptr, "net");
    if (data == nullptr) return null_argument(nullptr, "data");
    if (size == nullptr) return null_argument(nullptr, "size");
    return guarded(nullptr, [&] {
        char* text = nullptr;
        std::size_t bytes = 0;
        std::FILE* f = open_memstream(&text, &bytes);
        if (f == nullptr) throw std::bad_alloc();
        bool written = net->net.write_net(f) == 0;
        // fclose comes first in the condition so that the stream is closed even after a failed
        // write. Closing also flushes it, and only then are `text` and `bytes` final.
        if (std::fclose(f) != 0 || !written) {
            std::free(text);
            throw std::bad_alloc();  // a stream in memory fails only for want of it
        }
        *data = text;
        *size = bytes;
        return QVR_OK;
    });
}

// The buffer comes from open_memstream, which allocates as malloc does, so free is its match. Null
// is allowed.
void qvr_free_memory(void* data) { std::free(data); }

int qvr_push(qvr_net* net) {
    if (net == nullptr) return null_argument(nullptr, "net");
    // Draws from the handle's own generator and moves it on, so a second push continues the
    // sequence and does not repeat the first.
    net->net.push(net->random);
    return QVR_OK;
}

int qvr_copy(const qvr_net* net, qvr_net** copy) {
    if (copy == nullptr) return null_argument(nullptr, "copy");
    *copy = nullptr;
    if (net == nullptr) return null_argument(nullptr, "net");
    return guarded(nullptr, [&] {
        const net_c& from = net->net;
        std::unique_ptr<qvr_net> made(new qvr_net);
        // `set` draws random weights that the loop below overwrites, so a throwaway generator
        // serves; the source's state is copied at the end.
        rand16_c unused;
        made->net.set(from.n_in, from.n_hid, from.n_out, unused);
        net_c& to = made->net;
        if (to.n_neu == 0) return failed(nullptr, QVR_ERR_MEMORY, "%lu-%lu-%lu", from.n_in, from.n_hid, from.n_out);
        for (unsigned long k = 0; k < from.synapse_count(); k++) {
            // The dW values go along with the weights, so the copy also carries what the source
            // holds beside each weight.
            to.synapse(k)->W = from.synapse(k)->W;
            to.synapse(k)->dW = from.synapse(k)->dW;
        }
        // Counts of floats, not of samples: 4 samples of 2 inputs and 1 output make 8 and 4.
        unsigned long n_in = from.n_sample * from.n_in, n_out = from.n_sample * from.n_out;
        // Separate arrays, so the copy does not depend on the source's life. Both are held by
        // unique_ptr until set_sample takes them, so a failed second allocation frees the first.
        std::unique_ptr<float[]> in(new float[n_in]), out(new float[n_out]);
        std::copy(from.sample_in, from.sample_in + n_in, in.get());
        std::copy(from.sample_out, from.sample_out + n_out, out.get());
        to.set_sample(from.n_sample, in.release(), out.release());
        // The copy's next push draws the same numbers as the source's would, and from then on the
        // two generators move independently.
        made->random = net->random;
        *copy = made.release();
        return QVR_OK;
    });
}

unsigned long qvr_weight_count(const qvr_net* net) {
    // No error is recorded for a null network: 0 is the whole answer.
    if (net == nullptr) return 0;
    return net->net.synapse_count();
}

int qvr_weights(const qvr_net* net, float* weights) {
    if (net == nullptr) return null_argument(nullptr, "net");
    if (weights == nullptr) return null_argument(nullptr, "weights");
    return guarded(nullptr, [&] {
        // Biases come first, from the neurons after the inputs, then the weights; qvr_set_weights
        // reads the same order. The caller's array must have room for them all, since no size is
        // passed.
        std::vector<float> w = tool::weights_of(net->net);
        std::copy(w.begin(), w.end(), weights);
        return QVR_OK;
    });
}

int qvr_set_weights(qvr_net* net, const float* weights) {
    if (net == nullptr) return null_argument(nullptr, "net");
    // Recorded on the network as well as for the thread, since this call would change it.
    if (weights == nullptr) return null_argument(net, "weights");
    unsigned long count = net->net.synapse_count();
    // The whole array is checked before anything is written, so a refused one leaves the network
    // as it was. The message counts from 1: a NaN in weights[0] is reported as weight 1.
    for (unsigned long k = 0; k < count; k++)
        if (!std::isfinite(weights[k]))
            return failed(net, QVR_ERR_SAMPLE, "weight %lu is %g, where it must be a finite number", k + 1,
                          (double)weights[k]);
    tool::set_weights(net->net, weights);
    return QVR_OK;
}

int qvr_save_ensemble(const char* path, const char* const* names, unsigned long count) {
    if (path == nullptr) return null_argument(nullptr, "path");
    if (count > 0 && names == nullptr) return null_argument(nullptr, "names");
    // Checked one by one because a std::string cannot be made from null. Here the message gives
    // the index from 0, as in names[0].
    for (unsigned long k = 0; k < count; k++)
        if (names[k] == nullptr) return failed(nullptr, QVR_ERR_NULL, "names[%lu]", k);
    return guarded(nullptr, [&] {
        try {
            save_ensemble(path, std::vector<std::string>(names, names + count));
            return QVR_OK;
        } catch (const ensemble_error& e) {
            // Caught inside the guard, which would otherwise turn it into QVR_ERR_INTERNAL and
            // lose the message.
            return failed(nullptr, QVR_ERR_SYSTEM, "%s", e.what());
        }
    });
}

int qvr_is_ensemble_file(const char* path) {
    if (path == nullptr) return 0;
    try {
        return is_ensemble_file(path) ? 1 : 0;
    } catch (...) {
        // No exception may cross into C, and the call has only yes or no to give, so a failure to
        // tell counts as no.
        return 0;
    }
}

int qvr_samples(const qvr_net* net, const float** inputs, const float** outputs) {
    if (net == nullptr) return null_argument(nullptr, "net");
    // These point into the network's own arrays and are not copies; either may be skipped by
    // passing null.
    if (inputs != nullptr) *inputs = net->net.sample_in;
    if (outputs != nullptr) *outputs = net->net.sample_out;
    return QVR_OK;
}

}  // extern "C"
