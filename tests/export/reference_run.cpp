// The library's own `run` over many inputs, for the tests of the exported forms:
// loads NET with the program's reader, then for each line of standard input (the
// inputs as floats, hexadecimal literals welcome) sets the input neurons, runs
// net_c::calc_outputs and prints the outputs' bits as eight hexadecimal digits each.
//
// Usage: export_reference_run NET < inputs
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "net.h"

int main(int argc, char** argv) {
    net_c net;
    if (argc != 2 || net.load_net(argv[1]) != 0) {
        std::fprintf(stderr, "export_reference_run: cannot load %s\n", argc == 2 ? argv[1] : "(no file given)");
        return 1;
    }
    char line[1 << 16];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        std::istringstream words(line);
        std::string w;
        for (unsigned long j = 0; j < net.n_in; j++) {
            if (!(words >> w)) return std::fprintf(stderr, "export_reference_run: short line\n"), 1;
            static_cast<neu_c*>(net.neu.items[j])->out = std::strtof(w.c_str(), nullptr);
        }
        net.calc_outputs();
        for (unsigned long k = net.n_neu - net.n_out; k < net.n_neu; k++) {
            float out = static_cast<neu_c*>(net.neu.items[k])->out;
            unsigned bits;
            std::memcpy(&bits, &out, sizeof bits);
            std::printf(k + 1 < net.n_neu ? "%08x " : "%08x\n", bits);
        }
    }
    return 0;
}
