/*
 * Copies chosen rows into fresh arrays, inputs and outputs in step, and hands these to a network
 * as its samples once they are filled.
 */
#include "folds.h"

#include <algorithm>
#include <memory>

namespace tool {

void take_fold(net_c& to, const net_c& from, unsigned long folds, unsigned long fold, bool held_out) {
    unsigned long n = 0;
    // Must pick the same rows as the loop below, or the arrays get the wrong size: of 7 samples in
    // 3 folds, fold 1 holds out rows 1 and 4, so n is 2, or 5 for the others.
    for (unsigned long r = 0; r < from.n_sample; r++) n += (r % folds == fold) == held_out;
    std::unique_ptr<float[]> in(new float[n * from.n_in]), out(new float[n * from.n_out]);
    unsigned long at = 0;
    for (unsigned long r = 0; r < from.n_sample; r++) {
        if ((r % folds == fold) != held_out) continue;
        std::copy_n(from.sample_in + r * from.n_in, from.n_in, in.get() + at * from.n_in);
        std::copy_n(from.sample_out + r * from.n_out, from.n_out, out.get() + at * from.n_out);
        at++;
    }
    to.set_sample(n, in.release(), out.release());
}

void take_all(net_c& to, const net_c& from) { take_fold(to, from, 1, 0, true); }

void append_samples(net_c& to, const net_c& more) {
    unsigned long n = to.n_sample + more.n_sample;
    std::unique_ptr<float[]> in(new float[n * to.n_in]), out(new float[n * to.n_out]);
    std::copy_n(to.sample_in, to.n_sample * to.n_in, in.get());
    std::copy_n(more.sample_in, more.n_sample * to.n_in, in.get() + to.n_sample * to.n_in);
    std::copy_n(to.sample_out, to.n_sample * to.n_out, out.get());
    std::copy_n(more.sample_out, more.n_sample * to.n_out, out.get() + to.n_sample * to.n_out);
    // Comes last, since the copies above still read the old samples of `to`.
    to.set_sample(n, in.release(), out.release());
}

}  // namespace tool
