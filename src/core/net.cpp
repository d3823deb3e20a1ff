#include "net.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "io/file_replace.h"

#include "io/format.h"
#include "io/memory_budget.h"
#include "saturating.h"
#include "io/pipe_open.h"
#include "io/value_lines.h"
#include "io/value_sections.h"
#include "io/work_meter.h"
#include "io/word_reader.h"

#include "engine_binding.h"

// ---------------------------------------------------------------- size check

namespace {

unsigned long long memory_limit = 0;  // 0: memory_budget()

// Heap cost of one separately allocated object, with the allocator's own header.
constexpr unsigned long long heap_cost(unsigned long long size) { return size + 16; }

// A sample costs at least one value even when both its layers are empty, so that a
// file without inputs and outputs cannot ask each epoch to run 10^12 samples.
unsigned long long values_held(unsigned long i, unsigned long o, unsigned long samples) {
    return sat_mul(samples, std::max(sat_add(i, o), 1ULL));
}

}  // namespace

void net_c::set_memory_limit(unsigned long long bytes) { memory_limit = bytes; }

unsigned long long net_c::memory_limit_bytes() { return memory_limit ? memory_limit : memory_budget(); }

bool net_c::can_hold(unsigned long i, unsigned long h, unsigned long o, unsigned long samples) {
    unsigned long long neurons = sat_add(sat_add(i, h), o);
    unsigned long long values = values_held(i, o, samples);
    return bytes_for(i, h, o, samples) <= memory_limit_bytes() && neurons <= LONG_MAX &&
           values <= LONG_MAX / sizeof(float);
}

unsigned long long net_c::bytes_for(unsigned long i, unsigned long h, unsigned long o, unsigned long samples) {
    unsigned long long neurons = sat_add(sat_add(i, h), o);
    unsigned long long synapses = sat_add(sat_mul(i, h), sat_mul(h, o));
    unsigned long long values = values_held(i, o, samples);
    // A neuron holds its bias; a weight synapse is listed three times, and a block
    // can have up to twice the slots it uses.
    unsigned long long slot = 2 * sizeof(void*);
    unsigned long long per_neuron = heap_cost(sizeof(neu_c)) + heap_cost(sizeof(syn_c)) + 2 * slot;
    unsigned long long per_synapse = heap_cost(sizeof(syn_c)) + 3 * slot;
    return sat_add(sat_add(sat_mul(neurons, per_neuron), sat_mul(synapses, per_synapse)),
                   sat_mul(values, sizeof(float)));
}

// ---------------------------------------------------------------- topology

net_c::net_c()
    : n_neu(0), n_in(0), n_hid(0), n_out(0), n_sample(0), sample_in(nullptr), sample_out(nullptr) {}

net_c::net_c(unsigned long i, unsigned long h, unsigned long o, rand16_c& random) : net_c() { set(i, h, o, random); }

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

void net_c::set(unsigned long i, unsigned long h, unsigned long o, rand16_c& random) {
    work_meter meter(sat_add(sat_mul(i, h), sat_mul(h, o)));
    building b{meter, &random, 0};
    build(i, h, o, b);
}

// Sizes past memory would overflow the counts or fail half-way: such a network stays
// empty, as does one for which an object or a list cannot be had, or whose building
// the meter stops (each synapse is a unit of it).
bool net_c::build(unsigned long i, unsigned long h, unsigned long o, building& b) {
    if (n_neu != 0 || !can_hold(i, h, o, 0)) return false;
    n_in = i;
    n_hid = h;
    n_out = o;
    n_neu = i + h + o;
    neu.add(n_neu);
    bool joined = neu.count == n_neu;
    if (joined) {
        b.built += n_neu;
        if (b.random != nullptr) draw_biases(*b.random);
        for (unsigned long k = 0; k < n_in; k++) neuron(k)->set(NEU_INPUT);
        for (unsigned long k = n_in + n_hid; k < n_neu; k++) neuron(k)->set(NEU_OUTPUT);
        joined = connect(0, n_in, n_in, n_hid, b) && connect(n_in, n_hid, n_in + n_hid, n_out, b);
    }
    if (joined && structure_complete()) return true;
    clear();
    return false;
}

// A neuron whose bias could not be listed is refused by structure_complete(); its
// draw is made all the same, as for every bias made.
void net_c::draw_biases(rand16_c& random) {
    for (unsigned long k = 0; k < n_neu; k++) {
        float w = random.random_weight();
        if (neuron(k)->incoming_count() > 0) neuron(k)->set_bias(w);
    }
}

// Synapses from each of the n_from neurons at `from` to each of the n_to at `to`, in
// the numbering's order; false when one cannot be had or the meter stops it.
bool net_c::connect(unsigned long from, unsigned long n_from, unsigned long to, unsigned long n_to, building& b) {
    for (unsigned long k = 0; k < n_to; k++)
        for (unsigned long j = 0; j < n_from; j++)
            if (!b.meter.advance() || !join(neuron(from + j), neuron(to + k), b)) return false;
    return true;
}

// A weight synapse from a to d, listed in the network; false when it cannot be had.
// Its weight is drawn even where the list cannot grow, as every synapse made is.
bool net_c::join(neu_c* a, neu_c* d, building& b) {
    syn_c* s = new (std::nothrow) syn_c(a, d);
    if (s == nullptr) return false;
    b.built++;
    if (b.random != nullptr) s->set_W(b.random->random_weight());
    syn.add(s);
    return true;
}

// A list that could not grow drops its slots; this tells whether any did.
bool net_c::structure_complete() const {
    if (neu.count != n_neu || syn.count != n_in * n_hid + n_hid * n_out) return false;
    for (unsigned long k = 0; k < n_neu; k++) {
        const neu_c* n = neuron(k);
        unsigned long fan_in = k < n_in ? 0 : k < n_in + n_hid ? n_in : n_hid;
        unsigned long fan_out = k < n_in ? n_hid : k < n_in + n_hid ? n_out : 0;
        if (n->incoming_count() != 1 + fan_in || n->outgoing_count() != fan_out) return false;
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

void net_c::push(rand16_c& random) {
    pushes++;
    for (unsigned long k = n_in; k < n_neu; k++) neuron(k)->set_bias(random.random_weight());
    for (unsigned long k = 0; k < syn.count; k++) weight(k)->set_W(random.random_weight());
}

void net_c::calc_outputs() {
    for (unsigned long k = n_in; k < n_neu; k++) neuron(k)->calc_output();
}

// ---------------------------------------------------------------- training

// Presents sample s: inputs and targets set, forward over hidden then output
// neurons, backward from the last neuron down to the first hidden one, with the
// options' loss and the sample's weight.
void net_c::run_sample(unsigned long s, const train_options& o, const train_state& state) {
    const float* in = sample_in + s * n_in;
    const float* target = sample_out + s * n_out;
    for (unsigned long j = 0; j < n_in; j++) neuron(j)->out = in[j];
    for (unsigned long j = 0; j < n_out; j++) output_neuron(j)->target = target[j];
    calc_outputs();
    float weight = state.weighted() ? state.weight_of(s) : 1.0f;
    const float* w = state.weighted() ? &weight : nullptr;
    for (unsigned long k = n_neu; k-- > n_in;) neuron(k)->calc_error(o.loss == LOSS_CROSS_ENTROPY, w);
}

syn_c* net_c::synapse(unsigned long k) const {
    return k < syn.count ? weight(k) : bias_of(n_in + k - syn.count);
}

// One update of every hidden and output neuron's incoming synapses, with the step of
// the epoch; the decay first changes the weight synapses' gradients, each from its
// own weight before any update.
void net_c::update(const train_options& o, train_state& state) {
    if (o.decay != 0)
        for (unsigned long k = 0; k < weight_count(); k++) {
            syn_c* s = weight(k);
            s->grad = decayed_gradient(s->grad, s->W, o.decay);
        }
    if (o.optimizer == OPTIMIZER_MOMENTUM) {
        for (unsigned long k = n_neu; k-- > n_in;) neuron(k)->update_W(state.step(), o.alpha);
        return;
    }
    adam_step a = state.next_adam(state.step());
    for (unsigned long k = 0; k < synapse_count(); k++) {
        syn_c* s = synapse(k);
        adam_update(s->W, s->dW, s->grad, state.m[k], state.v[k], a);
    }
}

namespace {

// The loop around the epochs: the limit test, the epoch report that may stop
// training, then one epoch, which returns its largest sample error (and may set
// `stopped`, by an updates report). A NaN error is not at most the limit: it is
// reported, and then it ends training. `a` opens with the error of the epoch before
// (1.0 before the first) and is left with that of the last epoch run to its end.
template <class Epoch>
learn_end train(const train_options& o, float x, float& a, Epoch run_epoch, const bool& stopped) {
    for (;;) {
        if (!std::isnan(a) && !(a > x)) return LEARN_CONVERGED;
        bool go_on = o.call(REPORT_EPOCH, a) != 0;
        if (std::isnan(a)) return LEARN_DIVERGED;
        if (!go_on) return LEARN_STOPPED;
        float e = run_epoch();
        if (stopped) return LEARN_STOPPED;
        a = e;
    }
}

}  // namespace

// Minibatches: an epoch is one pass over the samples in the state's order, an update
// after each batch of them.
learn_end net_c::learn_reference(float x, const train_options& o, train_state& state) {
    state.prepare(*this, o);
    bool stopped = false;
    return train(
        o, x, state.error,
        [&] {
            float a = 0;
            state.next_epoch(o);
            for (unsigned long b = 0; b < n_sample && !stopped; b += state.batch()) {
                unsigned long end = n_sample - b < state.batch() ? n_sample : b + state.batch();
                for (unsigned long p = b; p < end; p++) {
                    run_sample(state.sample_at(p), o, state);
                    keep_largest(a, sample_error_of(n_out, [this](unsigned long k) { return output_neuron(k)->err; }));
                    o.call(REPORT_SAMPLE, 0);
                }
                update(o, state);
                stopped = state.updated(o) && o.call(REPORT_UPDATES, 0) == 0;
            }
            if (n_sample == 0) {
                update(o, state);
                stopped = state.updated(o) && o.call(REPORT_UPDATES, 0) == 0;
            }
            return a;
        },
        stopped);
}

namespace {

// Below this many connection updates per epoch the engine's fixed cost per epoch
// (its phases and passes) outweighs what it saves: 2-2-1 XOR has 24.
const unsigned long long ENGINE_WORK = 100;
// The same per batch where the batches are minibatches, for the engine's passes and
// update of every batch. Measured with Adam and cross-entropy, microseconds an epoch
// of the engine against the neuron loop: 3-4-2 x 40 in batches of 4 (80 updates a
// batch) 4.0 against 3.9, of 8 (160) 2.2 against 3.4; 6-8-3 x 40 in batches of 2
// (144) 11.5 against 11.5; 10-10-4 x 100 in batches of 1 (140) 71 against 72;
// 20-12-3 x 1,000 in batches of 1 (276) 821 against 1,191.
const unsigned long long ENGINE_BATCH_WORK = 128;

}  // namespace

learn_end net_c::learn(float x, const train_options& o, train_state& state) {
    state.prepare(*this, o);
    unsigned long long connections = n_in * n_hid + n_hid * n_out;
    bool small = state.shuffled() ? connections * state.batch() < ENGINE_BATCH_WORK
                                  : connections * n_sample < ENGINE_WORK;
    return small ? learn_reference(x, o, state) : learn_engine(x, o, state);
}

// A push made by the callback has written new weights into the objects; the engine
// takes them before the epoch's samples, as the neuron loop would see them.
learn_end net_c::learn_engine(float x, const train_options& o, train_state& state) {
    state.prepare(*this, o);
    engine_binding binding(*this, o, state, sample_values);
    train_engine engine(binding.task(), binding);
    if (!engine.start()) return learn_reference(x, o, state);
    unsigned long pushes_seen = pushes;
    learn_end end = train(
        o, x, state.error,
        [&] {
            if (pushes != pushes_seen) {
                pushes_seen = pushes;
                engine.reload_weights();
            }
            state.next_epoch(o);
            return engine.run_epoch();
        },
        engine.stopped());
    // A push at the report that stopped training is in the objects alone.
    if (pushes != pushes_seen) engine.reload_weights();
    engine.finish();
    return end;
}

// ---------------------------------------------------------------- network file

namespace {

// The sections of the file after the header, in order: the biases of the hidden and
// output neurons, the weight synapses, the samples' inputs, then their outputs.
const char* const SECTION_NAMES[] = {"Bias", "Synapse", "SampleInput", "SampleOutput"};

void copy_values(const float* from, unsigned long long n, float* to) { std::memcpy(to, from, n * sizeof(float)); }

// One value a line, as "%.16f\n" writes it (write_value_lines gives the same bytes
// several times faster, which a file of millions of samples needs).
std::vector<value_block> blocks_of(const net_c& n) {
    return {
        {"\nBias:\n", n.n_hid + n.n_out,
         [&n](unsigned long long first, unsigned long long count, float* out) {
             for (unsigned long long k = 0; k < count; k++) out[k] = n.bias_of(n.n_in + first + k)->W;
         }},
        {"\nSynapse:\n", n.weight_count(),
         [&n](unsigned long long first, unsigned long long count, float* out) {
             for (unsigned long long k = 0; k < count; k++) out[k] = n.weight(first + k)->W;
         }},
        {"\nSampleInput:\n", n.n_sample * n.n_in,
         [&n](unsigned long long first, unsigned long long count, float* out) {
             copy_values(n.sample_in + first, count, out);
         }},
        {"\nSampleOutput:\n", n.n_sample * n.n_out,
         [&n](unsigned long long first, unsigned long long count, float* out) {
             copy_values(n.sample_out + first, count, out);
         }},
    };
}

// Where each section's values go when the file is read.
std::vector<value_section> sections_of(net_c& n) {
    return {
        {n.n_hid + n.n_out,
         [&n](unsigned long long first, const float* v, unsigned long long count) {
             for (unsigned long long k = 0; k < count; k++) n.neuron(n.n_in + first + k)->set_bias(v[k]);
         }},
        {n.weight_count(),
         [&n](unsigned long long first, const float* v, unsigned long long count) {
             for (unsigned long long k = 0; k < count; k++) n.weight(first + k)->set_W(v[k]);
         }},
        {n.n_sample * n.n_in,
         [&n](unsigned long long first, const float* v, unsigned long long count) {
             copy_values(v, count, n.sample_in + first);
         }},
        {n.n_sample * n.n_out,
         [&n](unsigned long long first, const float* v, unsigned long long count) {
             copy_values(v, count, n.sample_out + first);
         }},
    };
}

}  // namespace

// The meter may stop the save between two pieces of values.
int net_c::write_file(std::FILE* f, work_meter& meter) const {
    if (std::fprintf(f, "Input: %lu\nHidden: %lu\nOutput: %lu\nSample: %lu\n", n_in, n_hid, n_out, n_sample) < 0)
        return -1;
    if (write_value_lines(f, blocks_of(*this), meter) != 0) return -1;
    std::fputs("\n", f);
    return 0;
}

namespace {

// Records the cause of a failure; false, for the caller to return.
bool failed(file_error& why, file_error::cause_t cause) {
    why.cause = cause;
    return false;
}

bool system_failed(file_error& why, int error) {
    why.system_errno = error;
    return failed(why, file_error::SYSTEM);
}

// Where and why the reader stopped, for the value `index` of `section`.
bool format_failure(const word_reader& in, const char* section, unsigned long index, file_error& why) {
    switch (in.failure()) {
    case word_reader::READ_ERROR: system_failed(why, in.read_errno()); break;
    case word_reader::TOO_LONG: why.cause = file_error::WORD_TOO_LONG; break;
    case word_reader::END: why.cause = file_error::END_OF_FILE; break;
    default: why.cause = file_error::NOT_A_NUMBER; break;
    }
    why.line = in.line();
    why.section = section;
    why.index = index;
    return false;
}

// The plain reading of the sections, value by value through the word reader: each
// section's title, whatever word it is, then its values. The meter counts each value
// before it is read, except the first `counted`, which a reading before this one
// counted.
bool read_sections(word_reader& in, const std::vector<value_section>& sections, file_error& why,
                   work_meter& meter, unsigned long long counted) {
    for (std::size_t s = 0; s < sections.size(); s++) {
        in.skip_word();
        for (unsigned long long k = 0; k < sections[s].count; k++) {
            float v;
            if (counted > 0)
                counted--;
            else if (!meter.advance())
                return failed(why, file_error::STOPPED);
            if (!in.read_value(v)) return format_failure(in, SECTION_NAMES[s], k, why);
            sections[s].store(k, &v, 1);
        }
    }
    return true;
}

// The sections as a save writes them, read in pieces by several threads; other text
// by the plain reading. Each reading takes the header's counts from a reader that has
// read the header and stands after its last count.
bool read_values(std::FILE* f, word_reader& in, const std::vector<value_section>& sections, bool sized,
                 unsigned long long bytes, file_error& why, work_meter& meter) {
    unsigned long long counted = 0;
    off_t at = sized && in.between_words() ? ftello(f) : -1;
    if (at >= 0) {
        switch (read_value_sections(fileno(f), (unsigned long long)at, bytes, sections, meter, counted)) {
        case SECTIONS_READ: return true;
        case SECTIONS_STOPPED: return failed(why, file_error::STOPPED);
        case SECTIONS_OTHERWISE: break;
        }
    }
    return read_sections(in, sections, why, meter, counted);
}

const char* const COUNT_TITLES[] = {"Input", "Hidden", "Output", "Sample"};

// The header's four counts, each after a word whose text does not matter. A count
// past LONG_MAX is no size of anything (scanf's %lu reads -2 as 2^64 - 2): the text
// is not the count expected.
bool read_header(word_reader& in, unsigned long (&counts)[4], file_error& why) {
    for (int k = 0; k < 4; k++) {
        in.skip_word();
        if (!in.read_count(counts[k]) || counts[k] > LONG_MAX) return format_failure(in, COUNT_TITLES[k], 0, why);
    }
    return true;
}

// The most values that a file of `bytes` bytes can hold. The reader takes a value
// from a word or from what is left of one, so that values may follow each other
// without a blank ("1-1-1" holds three); but each takes a byte at least, and of two in
// a row the second begins with a byte that the first cannot take (a blank, a sign, a
// point), or else the first is a word such as "inf": k values take 2k - 1 bytes.
unsigned long long values_within(unsigned long long bytes) { return (bytes + 1) / 2; }

// The bytes of a regular file whose size is known; false for a stream, a device, or
// a file that tells a size smaller than what was read of it already (as in /proc).
bool file_bytes(std::FILE* f, unsigned long long& bytes) {
    struct stat st;
    int fd = fileno(f);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    off_t read_so_far = ftello(f);
    bytes = (unsigned long long)st.st_size;
    return read_so_far >= 0 && (unsigned long long)read_so_far <= bytes;
}

}  // namespace

int net_c::save_net(const char* path) const {
    file_error why;
    return save_net(path, why);
}

int net_c::save_net(const char* path, file_error& why) const {
    why = file_error();
    return save_file(path, why) ? 0 : -1;
}

bool net_c::save_file(const char* path, file_error& why) const {
    if (n_neu == 0) return failed(why, file_error::EMPTY);
    work_meter meter(n_neu - n_in + syn.count + n_sample * (n_in + n_out));
    file_replacement r;
    if (!file_replace_open(path, r, meter))
        return meter.stopped() ? failed(why, file_error::STOPPED) : system_failed(why, r.error);
    bool written = write_file(r.file, meter) == 0;
    if (!written) r.error = errno;
    if (meter.stopped()) {
        file_replace_commit(r, false);
        return failed(why, file_error::STOPPED);
    }
    // The last of a pipe's text is written at the close, which a stop can end too.
    if (file_replace_commit(r, written)) return true;
    return meter.stopped() ? failed(why, file_error::STOPPED) : system_failed(why, r.error);
}

int net_c::write_net(std::FILE* f) const {
    work_meter meter(n_neu - n_in + syn.count + n_sample * (n_in + n_out));
    return write_file(f, meter);
}

int net_c::load_net(const char* path) {
    file_error why;
    return load_net(path, why);
}

int net_c::load_net(const char* path, file_error& why, unsigned long long* built) {
    why = file_error();
    unsigned long long made = 0;
    bool loaded = load_file(path, why, made);
    if (built != nullptr) *built = made;
    return loaded ? 0 : -1;
}

int net_c::load_stream(std::FILE* f, file_error& why, unsigned long long* built) {
    why = file_error();
    unsigned long long made = 0;
    if (n_neu != 0) return failed(why, file_error::NOT_EMPTY) ? 0 : -1;
    bool loaded = read_net(f, why, made);
    if (built != nullptr) *built = made;
    if (!loaded) clear();
    return loaded ? 0 : -1;
}

// A load that fails leaves the network empty again, so that the user can mend the
// file and load once more.
bool net_c::load_file(const char* path, file_error& why, unsigned long long& built) {
    if (n_neu != 0) return failed(why, file_error::NOT_EMPTY);
    work_meter waiting(1);  // nothing of the load is done while a pipe waits for its writer
    std::FILE* f = open_waiting(path, OPEN_TO_READ, waiting);
    if (f == nullptr) return waiting.stopped() ? failed(why, file_error::STOPPED) : system_failed(why, errno);
    bool ok = read_net(f, why, built);
    if (std::fclose(f) != 0 && ok) ok = system_failed(why, errno);
    // A pipe's reads wait on the same meter: a stopped one fails as a read error.
    if (!ok && waiting.stopped()) {
        why = file_error();
        failed(why, file_error::STOPPED);
    }
    if (!ok) clear();
    return ok;
}

bool net_c::read_net(std::FILE* f, file_error& why, unsigned long long& built) {
    word_reader in(f);
    unsigned long c[4];
    if (!read_header(in, c, why)) return false;
    if (!can_hold(c[0], c[1], c[2], c[3])) return failed(why, file_error::NO_MEMORY);
    unsigned long long synapses = c[0] * c[1] + c[1] * c[2];
    // A file that cannot hold the values its counts ask for would end only after all
    // of the network was built: it is refused before, as if built (the shell's random
    // weights move on alike).
    unsigned long long values = sat_add(sat_add(c[1] + c[2], synapses), sat_mul(c[3], c[0] + c[2]));
    unsigned long long bytes = 0;
    bool sized = file_bytes(f, bytes);
    if (sized && values > values_within(bytes)) {
        built = c[0] + c[1] + c[2] + synapses;
        why.line = in.line();
        why.values = values;
        why.bytes = bytes;
        return failed(why, file_error::TOO_SHORT);
    }
    // One meter for the whole load: every synapse built, then every value read.
    work_meter meter(2 * synapses + c[1] + c[2] + c[3] * (c[0] + c[2]));
    building b{meter, nullptr, 0};
    bool complete = build(c[0], c[1], c[2], b);
    built = b.built;
    if (!complete) return failed(why, meter.stopped() ? file_error::STOPPED : file_error::NO_MEMORY);
    float* samples_in = new (std::nothrow) float[c[3] * c[0]];
    float* samples_out = new (std::nothrow) float[c[3] * c[2]];
    set_sample(c[3], samples_in, samples_out);
    if (samples_in == nullptr || samples_out == nullptr) return failed(why, file_error::NO_MEMORY);
    return read_values(f, in, sections_of(*this), sized, bytes, why, meter);
}
