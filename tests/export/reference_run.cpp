// The library's own `run` over many inputs, for the tests of the exported forms.
//
//   export_reference_run NET < inputs
// loads NET with the program's reader, then for each line of standard input (the
// inputs as floats, hexadecimal literals welcome) sets the input neurons, runs
// net_c::calc_outputs and prints the outputs' bits as eight hexadecimal digits each.
//
//   export_reference_run NET ENCODING < rows
// reads each line as the blank-separated fields of a CSV row, encodes it as the
// import does (data::encoding), runs it as `run` does and prints its class as
// qvr-eval reads it off the outputs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "data/encoding.h"
#include "core/evaluation.h"
#include "core/net.h"

namespace {

std::vector<std::string> words_of(const char* line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

int print_outputs(net_c& net, const std::vector<std::string>& words) {
    if (words.size() != net.n_in) return std::fprintf(stderr, "export_reference_run: a line of %zu inputs\n", words.size()), 1;
    for (unsigned long j = 0; j < net.n_in; j++) net.neuron(j)->out = std::strtof(words[j].c_str(), nullptr);
    net.calc_outputs();
    for (unsigned long k = 0; k < net.n_out; k++) {
        float out = net.output_neuron(k)->out;
        unsigned bits;
        std::memcpy(&bits, &out, sizeof bits);
        std::printf(k + 1 < net.n_out ? "%08x " : "%08x\n", bits);
    }
    return 0;
}

void print_class(net_c& net, const data::encoding& enc, const std::vector<std::string>& words) {
    data::csv_record row;
    for (const std::string& w : words) row.fields.push_back(w);
    std::vector<float> in(net.n_in), out(net.n_out);
    enc.encode_inputs(row, "rows", in.data());
    forward_reference(net, in.data(), out.data());
    std::printf("%lu\n", class_of(out.data(), net.n_out));
}

}  // namespace

int main(int argc, char** argv) {
    net_c net;
    if ((argc != 2 && argc != 3) || net.load_net(argv[1]) != 0) {
        std::fprintf(stderr, "export_reference_run: cannot load %s\n", argc >= 2 ? argv[1] : "(no file given)");
        return 1;
    }
    data::encoding enc;
    if (argc == 3) enc = data::encoding::load(argv[2]);
    char line[1 << 16];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        std::vector<std::string> words = words_of(line);
        if (argc == 3) print_class(net, enc, words);
        else if (print_outputs(net, words) != 0) return 1;
    }
    return 0;
}
