// Fuzz target: the network-file reader on arbitrary bytes.
//
// Whatever loads must save, and the saved file must load into a fresh network and
// save again to the very same text: nothing the reader accepts may be lost or changed
// by a round trip through the writer.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "core/net.h"

namespace {

// Small enough that no input can make a network that takes long to build.
const unsigned long long fuzz_memory_limit = 1ULL << 20;

void fail(const char* what) {
    std::fprintf(stderr, "net_file: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dir = new_scratch_dir();
    static const std::string input = dir + "/input", first = dir + "/first", second = dir + "/second";
    net_c::set_memory_limit(fuzz_memory_limit);
    if (!write_file(input, data, size)) fail("cannot write the input file");

    net_c loaded;
    file_error why;
    if (loaded.load_net(input.c_str(), why) != 0) {
        if (loaded.n_neu != 0 || loaded.n_sample != 0 || loaded.sample_in || loaded.sample_out)
            fail("a failed load left a network behind");
        if (!why.failed()) fail("a failed load gave no reason");
        return 0;
    }
    if (why.failed()) fail("a load that succeeded gave a reason to fail");
    if (loaded.n_neu == 0) {
        if (loaded.save_net(first.c_str()) == 0) fail("an empty network was saved");
        return 0;
    }
    if (loaded.save_net(first.c_str()) != 0) fail("a loaded network cannot be saved");

    net_c reloaded;
    if (reloaded.load_net(first.c_str()) != 0) fail("a saved network does not load");
    if (reloaded.save_net(second.c_str()) != 0) fail("a reloaded network cannot be saved");
    if (read_file(first) != read_file(second)) fail("saving a reloaded network changed the file");
    return 0;
}
