#include "neu.h"

#include <new>

namespace {

const std::uint32_t RAND16_MULTIPLIER = 1103515245u;
const std::uint32_t RAND16_INCREMENT = 12345u;

}  // namespace

unsigned rand16_c::next() {
    state = state * RAND16_MULTIPLIER + RAND16_INCREMENT;
    return state & 0xFFFFu;
}

float rand16_c::random_weight() { return (float)(next() / 65536.0 - 0.5); }

// A run of draws is the map s -> a * s + c (mod 2^32); two runs make one such map
// again, so the run of n draws is composed from the runs of 1, 2, 4, ... draws
// that the bits of n select.
void rand16_c::skip(unsigned long long n) {
    std::uint32_t a = 1, c = 0;                                   // the run selected so far
    std::uint32_t step_a = RAND16_MULTIPLIER, step_c = RAND16_INCREMENT;  // a run of 2^k draws
    for (; n != 0; n >>= 1) {
        if (n & 1) {
            a = step_a * a;
            c = step_a * c + step_c;
        }
        step_c = step_a * step_c + step_c;
        step_a = step_a * step_a;
    }
    state = a * state + c;
}

namespace {

// Removes the one slot of `list` that holds `s`, without destroying anything.
// Searched from the top: a network is torn down from its last synapse on, so the
// entry is almost always the last one.
void unlist(syn_array& list, syn_c* s) {
    for (unsigned long i = list.count; i-- > 0;) {
        if (list.items[i] == s) {
            list.array::remove(i, 1);
            return;
        }
    }
}

void unlist_all(syn_array& list, syn_c* s) {
    for (unsigned long i = list.count; i-- > 0;) {
        if (list.items[i] == s) list.array::remove(i, 1);
    }
}

}  // namespace

// A synapse that a syn_array makes itself joins no neuron yet; its ends start null so
// that destroying it is safe.
syn_c::syn_c() : type(SYN_WEIGHT), W(0), dW(0), grad(0), A(nullptr), D(nullptr) {}

syn_c::syn_c(neu_c* d) : W(0), dW(0), grad(0) { set(d); }

syn_c::syn_c(neu_c* a, neu_c* d) : W(0), dW(0), grad(0) { set(a, d); }

void syn_c::set(neu_c* d) {
    type = SYN_BIAS;
    A = nullptr;
    D = d;
    d->connect_D(this);
}

void syn_c::set(neu_c* a, neu_c* d) {
    type = SYN_WEIGHT;
    A = a;
    a->connect_A(this);
    D = d;
    d->connect_D(this);
}

syn_c::~syn_c() {
    if (type == SYN_WEIGHT && A != nullptr && A->type != NEU_DYING) unlist(A->A, this);
    if (D != nullptr && D->type != NEU_DYING) unlist(D->D, this);
}

neu_c::neu_c() : neu_c(NEU_HIDDEN) {}

// The bias lists itself in D; without memory for it the neuron has none, which the
// network's check of its lists finds.
neu_c::neu_c(int t) : type(t), out(0), err(0), delta(0), target(0) { new (std::nothrow) syn_c(this); }

neu_c::~neu_c() {
    type = NEU_DYING;
    D.set_size(0);
    A.set_size(0);
}

void neu_c::disconnect_D(syn_c* s) {
    if (type != NEU_DYING) unlist_all(D, s);
}

void neu_c::disconnect_A(syn_c* s) {
    if (type != NEU_DYING) unlist_all(A, s);
}

void neu_c::set_bias(float w) {
    bias()->W = w;
}

// The hot loops below walk `items` directly: the indices are always in range, and
// the range-tested accessor would test each one. Slot 0 of D is the bias and every
// later slot a weight synapse, so the slot says the type and the loops test none.
// This neuron's delta is read once per loop.

namespace {

syn_c* slot(void* const* items, unsigned long i) { return static_cast<syn_c*>(items[i]); }

}  // namespace

void neu_c::calc_output() {
    void* const* in = D.items;
    out = 0;
    if (D.count > 0) out = out + slot(in, 0)->W;
    for (unsigned long i = 1; i < D.count; i++) {
        const syn_c* s = slot(in, i);
        out = out + s->A->out * s->W;
    }
    out = logistic(out);
}

void neu_c::calc_error() {
    find_error();
    delta = local_gradient(out, err);
    add_gradients();
}

void neu_c::calc_error(bool plain_delta, const float* weight) {
    find_error();
    delta = plain_delta && type == NEU_OUTPUT ? err : local_gradient(out, err);
    if (weight != nullptr && type == NEU_OUTPUT) delta = delta * *weight;
    add_gradients();
}

void neu_c::find_error() {
    if (type == NEU_OUTPUT) {
        err = output_error(target, out);
        return;
    }
    void* const* to = A.items;
    err = 0;
    for (unsigned long i = 0; i < A.count; i++) {
        const syn_c* s = slot(to, i);
        err = err + s->D->delta * s->W;
    }
}

void neu_c::add_gradients() {
    void* const* in = D.items;
    const float d = delta;
    if (D.count > 0) slot(in, 0)->grad = slot(in, 0)->grad + d;
    for (unsigned long i = 1; i < D.count; i++) {
        syn_c* s = slot(in, i);
        s->grad = s->grad + s->A->out * d;
    }
}

void neu_c::update_W(float step, float momentum) {
    void* const* in = D.items;
    for (unsigned long i = 0; i < D.count; i++) {
        syn_c* s = slot(in, i);
        update_weight(s->W, s->dW, s->grad, step, momentum);
    }
}

template class typed_array<syn_c>;
template class typed_array<neu_c>;
