#include "net.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <new>

#include "file_replace.h"

#include "format.h"

#include "engine.h"

// ---------------------------------------------------------------- size check

namespace {

unsigned long long memory_limit = 0;  // 0: half the physical memory

unsigned long long default_memory_limit() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 1ULL << 30;
    return (unsigned long long)pages * (unsigned long long)page_size / 2;
}

// Saturating arithmetic: a result past the limit only has to stay past it.
unsigned long long sat_add(unsigned long long a, unsigned long long b) {
    unsigned long long r;
    return __builtin_add_overflow(a, b, &r) ? ULLONG_MAX : r;
}

unsigned long long sat_mul(unsigned long long a, unsigned long long b) {
    unsigned long long r;
    return __builtin_mul_overflow(a, b, &r) ? ULLONG_MAX : r;
}

// Heap cost of one separately allocated object, with the allocator's own header.
constexpr unsigned long long heap_cost(unsigned long long size) { return size + 16; }

}  // namespace

void net_c::set_memory_limit(unsigned long long bytes) { memory_limit = bytes; }

bool net_c::can_hold(unsigned long i, unsigned long h, unsigned long o, unsigned long samples) {
    unsigned long long neurons = sat_add(sat_add(i, h), o);
    unsigned long long synapses = sat_add(sat_mul(i, h), sat_mul(h, o));
    // A sample costs at least one value even when both its layers are empty, so that a
    // file without inputs and outputs cannot ask each epoch to run 10^12 samples.
    unsigned long long values = sat_mul(samples, std::max(sat_add(i, o), 1ULL));
    // A neuron holds its bias; a weight synapse is listed three times, and a block
    // can have up to twice the slots it uses.
    unsigned long long slot = 2 * sizeof(void*);
    unsigned long long per_neuron = heap_cost(sizeof(neu_c)) + heap_cost(sizeof(syn_c)) + 2 * slot;
    unsigned long long per_synapse = heap_cost(sizeof(syn_c)) + 3 * slot;
    unsigned long long bytes = sat_add(sat_add(sat_mul(neurons, per_neuron), sat_mul(synapses, per_synapse)),
                                       sat_mul(values, sizeof(float)));
    unsigned long long limit = memory_limit ? memory_limit : default_memory_limit();
    return bytes <= limit && neurons <= LONG_MAX && values <= LONG_MAX / sizeof(float);
}

// ---------------------------------------------------------------- topology

net_c::net_c()
    : n_neu(0), n_in(0), n_hid(0), n_out(0), n_sample(0), sample_in(nullptr), sample_out(nullptr),
      user_fn(nullptr) {}

net_c::net_c(unsigned long i, unsigned long h, unsigned long o) : net_c() { set(i, h, o); }

net_c::~net_c() { clear(); }

// Synapses go first, so that each one unlists itself from its two living neurons;
// then the neurons, each with its bias.
void net_c::clear() {
    syn.set_size(0);
    neu.set_size(0);
    delete[] sample_in;
    delete[] sample_out;
    sample_in = sample_out = nullptr;
    n_neu = n_in = n_hid = n_out = n_sample = 0;
}

void net_c::set(unsigned long i, unsigned long h, unsigned long o) { build(i, h, o); }

// Sizes past memory would overflow the counts or fail half-way: such a network stays empty.
bool net_c::build(unsigned long i, unsigned long h, unsigned long o) {
    if (n_neu != 0 || !can_hold(i, h, o, 0)) return false;
    n_in = i;
    n_hid = h;
    n_out = o;
    n_neu = i + h + o;
    neu.add(n_neu);
    if (neu.count == n_neu) {
        for (unsigned long k = 0; k < n_in; k++) neuron(k)->set(NEU_INPUT);
        for (unsigned long k = n_in + n_hid; k < n_neu; k++) neuron(k)->set(NEU_OUTPUT);
        for (unsigned long k = 0; k < n_hid; k++)
            for (unsigned long j = 0; j < n_in; j++) syn.add(new syn_c(neuron(j), neuron(n_in + k)));
        for (unsigned long k = 0; k < n_out; k++)
            for (unsigned long j = 0; j < n_hid; j++)
                syn.add(new syn_c(neuron(n_in + j), neuron(n_in + n_hid + k)));
    }
    if (structure_complete()) return true;
    clear();
    return false;
}

// A list that could not grow drops its slots; this tells whether any did.
bool net_c::structure_complete() const {
    if (neu.count != n_neu || syn.count != n_in * n_hid + n_hid * n_out) return false;
    for (unsigned long k = 0; k < n_neu; k++) {
        const neu_c* n = neuron(k);
        unsigned long fan_in = k < n_in ? 0 : k < n_in + n_hid ? n_in : n_hid;
        unsigned long fan_out = k < n_in ? n_hid : k < n_in + n_hid ? n_out : 0;
        if (n->D.count != 1 + fan_in || n->A.count != fan_out) return false;
    }
    return true;
}

void net_c::set_sample(unsigned long n, float* in, float* out) {
    n_sample = n;
    delete[] sample_in;
    delete[] sample_out;
    sample_in = in;
    sample_out = out;
}

void net_c::push() {
    pushes++;
    for (unsigned long k = n_in; k < n_neu; k++) neuron(k)->set_bias(random_weight());
    for (unsigned long k = 0; k < syn.count; k++) static_cast<syn_c*>(syn.items[k])->set_W(random_weight());
}

// ---------------------------------------------------------------- training

// Presents sample s: inputs and targets set, forward over hidden then output
// neurons, backward from the last neuron down to the first hidden one.
void net_c::run_sample(unsigned long s) {
    const float* in = sample_in + s * n_in;
    const float* target = sample_out + s * n_out;
    for (unsigned long j = 0; j < n_in; j++) neuron(j)->out = in[j];
    for (unsigned long j = 0; j < n_out; j++) neuron(n_neu - n_out + j)->target = target[j];
    for (unsigned long k = n_in; k < n_neu; k++) neuron(k)->calc_output();
    for (unsigned long k = n_neu; k-- > n_in;) neuron(k)->calc_error();
}

// Half the sum of the squared output errors, in double and in output order.
double net_c::sample_error() const {
    double sum = 0.0;
    for (unsigned long k = n_neu - n_out; k < n_neu; k++) {
        double err = neuron(k)->err;
        sum += err * err;
    }
    return sum / 2;
}

namespace {

// The loop around the epochs: the limit test, the kind 0 report that may stop
// training, then one epoch, which returns its largest sample error.
template <class Epoch>
void train(user_func_t report, float x, Epoch run_epoch) {
    float a = 1.0f;
    for (;;) {
        if (!(a > x)) {
            std::fputs("\a", stdout);
            return;
        }
        if (report(0, a) == 0) return;
        a = run_epoch();
    }
}

}  // namespace

void net_c::learn_reference(float x) {
    train(user_fn, x, [this] {
        float a = 0;
        for (unsigned long s = 0; s < n_sample; s++) {
            run_sample(s);
            double e = sample_error();
            if (e > a) a = (float)e;
            user_fn(1, 0);
        }
        // One batch update of every hidden and output neuron's incoming synapses.
        for (unsigned long k = n_neu; k-- > n_in;) neuron(k)->update_W();
        return a;
    });
}

namespace {

// Below this many connection updates per epoch the engine's fixed cost per epoch
// (its phases and passes) outweighs what it saves: 2-2-1 XOR has 24.
const unsigned long long ENGINE_WORK = 100;

}  // namespace

void net_c::learn(float x) {
    unsigned long long work = (unsigned long long)(n_in * n_hid + n_hid * n_out) * n_sample;
    if (work < ENGINE_WORK)
        learn_reference(x);
    else
        learn_engine(x);
}

// A push made by the callback has written new weights into the objects; the engine
// takes them before the epoch's samples, as the neuron loop would see them.
void net_c::learn_engine(float x) {
    train_engine engine(*this);
    if (!engine.start(sample_values)) {
        learn_reference(x);
        return;
    }
    unsigned long pushes_seen = pushes;
    train(user_fn, x, [&] {
        if (pushes != pushes_seen) {
            pushes_seen = pushes;
            engine.reload_weights();
        }
        return engine.run_epoch(user_fn);
    });
    engine.finish();
}

// ---------------------------------------------------------------- network file

namespace {

// One value a line, as "%.16f\n" writes it (write_fixed_16 gives the same bytes
// several times faster, which a file of millions of samples needs).
int write_value(std::FILE* f, float v) {
    char line[FIXED_16_TEXT_MAX + 1];
    char* end = write_fixed_16(line, v);
    *end++ = '\n';
    size_t n = end - line;
    return std::fwrite(line, 1, n, f) == n ? 0 : -1;
}

int write_values(std::FILE* f, const char* title, const float* v, unsigned long n) {
    if (std::fputs(title, f) < 0) return -1;
    for (unsigned long k = 0; k < n; k++)
        if (write_value(f, v[k]) != 0) return -1;
    return 0;
}

int read_values(std::FILE* f, float* v, unsigned long n) {
    std::fscanf(f, "%*s");  // the section title, whatever word it is
    for (unsigned long k = 0; k < n; k++)
        if (std::fscanf(f, "%f", &v[k]) != 1) return -1;
    return 0;
}

}  // namespace

int net_c::write_file(std::FILE* f) const {
    if (std::fprintf(f, "Input: %lu\nHidden: %lu\nOutput: %lu\nSample: %lu\n", n_in, n_hid, n_out, n_sample) < 0)
        return -1;
    if (std::fputs("\nBias:\n", f) < 0) return -1;
    for (unsigned long k = n_in; k < n_neu; k++)
        if (write_value(f, static_cast<syn_c*>(neuron(k)->D.items[0])->W) != 0) return -1;
    if (std::fputs("\nSynapse:\n", f) < 0) return -1;
    for (unsigned long k = 0; k < syn.count; k++)
        if (write_value(f, static_cast<syn_c*>(syn.items[k])->W) != 0) return -1;
    if (write_values(f, "\nSampleInput:\n", sample_in, n_sample * n_in) != 0) return -1;
    if (write_values(f, "\nSampleOutput:\n", sample_out, n_sample * n_out) != 0) return -1;
    std::fputs("\n", f);
    return 0;
}

int net_c::save_net(const char* path) const {
    if (n_neu == 0) return -1;
    file_replacement r;
    if (!file_replace_open(path, r)) return -1;
    bool written = write_file(r.file) == 0;
    return file_replace_commit(r, written) ? 0 : -1;
}

int net_c::read_file(std::FILE* f) {
    float v;
    std::fscanf(f, "%*s");
    for (unsigned long k = n_in; k < n_neu; k++) {
        if (std::fscanf(f, "%f", &v) != 1) return -1;
        neuron(k)->set_bias(v);
    }
    std::fscanf(f, "%*s");
    for (unsigned long k = 0; k < syn.count; k++) {
        if (std::fscanf(f, "%f", &v) != 1) return -1;
        static_cast<syn_c*>(syn.items[k])->set_W(v);
    }
    if (read_values(f, sample_in, n_sample * n_in) != 0) return -1;
    return read_values(f, sample_out, n_sample * n_out);
}

// A load that fails leaves the network empty again, so that the user can mend the
// file and load once more; the weights drawn while building stay drawn.
int net_c::load_net(const char* path) {
    if (n_neu != 0) return -1;
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return -1;
    unsigned long i, h, o, n;
    bool ok = std::fscanf(f, "%*s %lu %*s %lu %*s %lu %*s %lu", &i, &h, &o, &n) == 4 && can_hold(i, h, o, n);
    if (ok) ok = build(i, h, o);
    if (ok) {
        float* in = new (std::nothrow) float[n * i];
        float* out = new (std::nothrow) float[n * o];
        set_sample(n, in, out);
        ok = in != nullptr && out != nullptr && read_file(f) == 0;
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) clear();
    return ok ? 0 : -1;
}
