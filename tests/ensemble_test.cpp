#include "core/ensemble.h"

#include <cmath>
#include <limits>
#include <vector>

#include "core_support.h"
#include "engine/vector_paths.h"

namespace {

class ensemble_test : public core_test {};

// Members of three hidden sizes (one past a vector panel), their weights drawn one
// after another from the same source and spread so that outputs reach 0, 1 and NaN.
ensemble three_members(rand16_c& random) {
    ensemble model;
    for (unsigned long hidden : {3ul, 9ul, 17ul}) {
        model.members.emplace_back(new net_c(4, hidden, 3, random));
        net_c& net = *model.members.back();
        for (unsigned long k = 0; k < net.weight_count(); k++)
            net.weight(k)->set_W(net.weight(k)->W * (k % 5 ? 9 : 200));
        model.paths.push_back("member");
    }
    return model;
}

// The pass over many samples at once has the bits of the mean over the neurons, on
// every vector path, around a chunk of side-by-side samples and in buffers of a few.
TEST_F(ensemble_test, PassHasTheBitsOfTheReference) {
    ensemble model = three_members(random);
    const unsigned long samples = 300;
    std::vector<float> in(samples * 4);
    for (unsigned long i = 0; i < in.size(); i++) in[i] = (float)(i % 13) / 5.0f - 1.2f;
    in[9] = std::numeric_limits<float>::quiet_NaN();
    for (int path = 0; path < VECTOR_PATHS; path++) {
        if (!vector_path_available((vector_path)path)) continue;
        vector_force_path((vector_path)path);
        for (unsigned long most : {~0UL, 5UL}) {
            std::vector<float> fast(samples * 3), plain(3);
            ensemble_pass(model, most).run(in.data(), samples, fast.data());
            for (unsigned long s = 0; s < samples; s++) {
                ensemble_reference(model, &in[s * 4], plain.data());
                for (unsigned long j = 0; j < 3; j++)
                    EXPECT_TRUE(same_bits(plain[j], fast[s * 3 + j]))
                        << "path " << path << ", buffers of " << most << " samples, sample " << s << " output " << j
                        << ": reference " << plain[j] << ", pass " << fast[s * 3 + j];
            }
        }
    }
    vector_force_path(VECTOR_PATHS);
}

}  // namespace
