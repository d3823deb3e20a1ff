// Fuzz target: the training engine against the neuron-by-neuron loop.
//
// The bytes become a small network (any layer may be empty), its samples (mostly 0
// and 1, some any float, NaN and infinities included), the settings, the starting
// weights, gradients left by a run, pushes, a stop, the log, the thread count, the
// length of a pass and the vector path (of those the processor has), and a tool's
// training options (batch size, optimizer, loss, balance, seed, reports after every
// few updates and a stop at one, decay, schedule) or none, for the
// shell's learn. The same training runs on two copies, one with the engine
// and one with the reference loop, in two learn calls; every callback call, every
// logged neuron value and every value a later command can see must agree bit for
// bit (two NaNs count as equal).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "report_script.h"
#include "engine/engine.h"
#include "core/net.h"
#include "engine/tile.h"
#include "engine/vector_paths.h"
#include "core/train_options.h"
#include "engine/workers.h"

namespace {

// Reads the input from the front; past its end every read is 0.
struct byte_source {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() {
        if (size == 0) return 0;
        size--;
        return *data++;
    }
    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int k = 0; k < 4; k++) w = w << 8 | byte();
        return w;
    }
    float any_float() {
        std::uint32_t w = word();
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }
    float setting() {
        const float values[] = {0.5f, 0.9f, 0.001f, 2.0f, 1e30f, 0.25f, 1.0f};
        std::uint8_t b = byte();
        return b < 7 ? values[b] : b < 9 ? any_float() : values[b % 7];
    }
    float sample_value() {
        std::uint8_t b = byte();
        return b < 120 ? 0.0f : b < 240 ? 1.0f : b < 248 ? 0.5f : any_float();
    }
};

// One learn call: push at epoch report push_at, stop at epoch report stop_at.
struct learn_call {
    unsigned stop_at, push_at;
    bool log;
    float limit;
};

std::uint32_t bits_of(float f) {
    if (std::isnan(f)) return 0x7fc00000u;  // every NaN alike
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// What a learn call's reports saw, as bits.
void record_bits(const run_record& r, std::vector<std::uint32_t>& v) {
    for (const auto& call : r.calls) v.insert(v.end(), {(std::uint32_t)call.first, bits_of(call.second)});
    for (float f : r.log) v.push_back(bits_of(f));
}

void state_of(const net_c& n, const rand16_c& random, std::vector<std::uint32_t>& v) {
    for (unsigned long k = 0; k < n.n_neu; k++) {
        const neu_c* c = n.neuron(k);
        for (float f : {c->out, c->err, c->delta, c->target}) v.push_back(bits_of(f));
        for (unsigned long i = 0; i < c->incoming_count(); i++)
            for (float f : {c->incoming(i)->W, c->incoming(i)->dW, c->incoming(i)->grad}) v.push_back(bits_of(f));
    }
    v.push_back(random.state);
}

void fail(const char* what) {
    std::fprintf(stderr, "engine: %s differs from the reference\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    byte_source in{data, size};
    unsigned long ni = in.byte() % 7, nh = in.byte() % 9, no = in.byte() % 7, ns = in.byte() % 41;
    std::uint32_t seed = in.word();
    float step = in.setting();
    float alpha = in.setting();
    workers_force_count(1 + in.byte() % 4);
    engine_limit_pass(in.byte() % 3 * 16);  // 0 (the default), one or two tiles
    bool ran_before = in.byte() & 1;
    learn_call calls[2];
    for (learn_call& s : calls) {
        s.stop_at = 1 + in.byte() % 10;
        s.push_at = in.byte() % 10;
        s.log = in.byte() & 1;
        std::uint8_t l = in.byte();
        s.limit = l < 200 ? 0.0f : l < 250 ? 0.1f : in.any_float();
    }
    std::vector<float> sample_in(ns * ni), sample_out(ns * no);
    for (float& v : sample_in) v = in.sample_value();
    for (float& v : sample_out) v = in.sample_value();
    // Read last, so that older inputs keep their meaning: the vector path; one the processor lacks falls back to the automatic choice.
    vector_path path = (vector_path)((in.byte() + VECTOR_PATHS) % (VECTOR_PATHS + 1));
    vector_force_path(path != VECTOR_PATHS && vector_path_available(path) ? path : VECTOR_PATHS);
    // After it, for the same reason: the 512-bit tile's steps for subnormal operands.
    tile_force_tiny_steps((tiny_steps)(in.byte() % 3));
    // After it too: a tool's options, or none (the shell's learn) for a 0.
    bool with_options = in.byte() & 1;
    train_options shell_learn;  // the shell's: its step and momentum, one batch in file order
    shell_learn.step = step;
    shell_learn.alpha = alpha;
    train_options opt = shell_learn;
    const unsigned long batches[] = {0, 1, 7, 64, 2, 3, 16, 17};
    opt.batch = batches[in.byte() % 8];
    opt.optimizer = in.byte() & 1 ? OPTIMIZER_ADAM : OPTIMIZER_MOMENTUM;
    opt.loss = in.byte() & 1 ? LOSS_CROSS_ENTROPY : LOSS_SQUARED;
    opt.balance = in.byte() & 1;
    opt.seed = in.word();
    opt.updates_per_report = in.byte() % 4;  // kind 2 reports after every 1 to 3 updates, or none
    unsigned stop_updates = in.byte() % 8;
    // After them, for the same reason: a decay of the weights and a schedule of the step.
    const float decays[] = {0, 0.001f, 0.05f, 1.5f};
    opt.decay = decays[in.byte() % 4];
    const float drops[] = {0.5f, 0.1f, 1.0f};
    std::uint8_t kind = in.byte(), epochs = in.byte();
    opt.schedule = step_schedule{(schedule_kind)(kind % 3), (unsigned long)(epochs % 8), drops[(kind / 3) % 3]};

    net_c nets[2];
    std::vector<std::uint32_t> seen[2];
    for (int k = 0; k < 2; k++) {
        net_c& n = nets[k];
        rand16_c random;  // of the network's building and its pushes
        random.state = seed;
        n.set(ni, nh, no, random);
        float* i = new float[ns * ni];
        float* o = new float[ns * no];
        std::copy(sample_in.begin(), sample_in.end(), i);
        std::copy(sample_out.begin(), sample_out.end(), o);
        n.set_sample(ns, i, o);
        if (ran_before && ns > 0) {  // what a run command leaves: one sample's gradients
            for (unsigned long j = 0; j < ni; j++) n.neuron(j)->out = sample_in[j];
            for (unsigned long j = 0; j < no; j++) n.neuron(ni + nh + j)->target = sample_out[j];
            for (unsigned long j = ni; j < n.n_neu; j++) n.neuron(j)->calc_output();
            for (unsigned long j = n.n_neu; j-- > ni;) n.neuron(j)->calc_error();
        }
        train_state state;
        for (const learn_call& c : calls) {
            run_record record;
            report_script script;
            script.net = &n;
            script.pushes = &random;
            script.record = &record;
            script.stop_at = (int)c.stop_at;
            script.push_at = (int)c.push_at;
            script.log = c.log;
            script.stop_updates_at = (int)stop_updates;
            n.set_sample_values(c.log);
            learn_end end = !with_options ? (k == 0 ? n.learn_reference(c.limit, reporting_to(shell_learn, script))
                                                    : n.learn_engine(c.limit, reporting_to(shell_learn, script)))
                            : k == 0      ? n.learn_reference(c.limit, reporting_to(opt, script), state)
                                          : n.learn_engine(c.limit, reporting_to(opt, script), state);
            record_bits(record, seen[k]);
            for (const std::vector<float>* moments : {&state.m, &state.v})
                for (float f : *moments) seen[k].push_back(bits_of(f));
            seen[k].push_back((std::uint32_t)end);
            state_of(n, random, seen[k]);
        }
    }
    workers_force_count(0);
    engine_limit_pass(0);
    vector_force_path(VECTOR_PATHS);
    tile_force_tiny_steps(TINY_STEPS_TRIED);
    if (seen[0] != seen[1]) fail("a callback call, a logged value or the state after learn");
    return 0;
}
