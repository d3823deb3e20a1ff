/*
 * Loads and saves networks, and checks that samples and encodings fit the network they are used
 * with. Failures to load or save a network become a data_error that starts with the path.
 * encoding_of() has encoding_read() choose the file, then compares its sizes with the network's,
 * so the network must be loaded before its samples or its encoding are checked.
 */
#include "training_files.h"

#include <sys/stat.h>

#include "tool_cli.h"

namespace tool {

unsigned long long load(net_c& net, const std::string& path) {
    file_error why;
    unsigned long long built = 0;
    if (net.load_net(path.c_str(), why, &built) != 0)
        throw data_error(format("%s: %s", path.c_str(), file_error_text(why).c_str()));
    return built;
}

void load_samples(net_c& samples, const std::string& path, const net_c& net, const std::string& net_path) {
    // Samples go through the same loader as a network, which is why they are held in a net_c of
    // their own.
    load(samples, path);
    check_samples(samples, path, net, net_path);
}

void check_samples(const net_c& samples, const std::string& path, const net_c& net, const std::string& net_path) {
    if (samples.n_in != net.n_in || samples.n_out != net.n_out)
        throw data_error(format("%s: %lu inputs and %lu outputs, but %s has %lu and %lu", path.c_str(),
                                samples.n_in, samples.n_out, net_path.c_str(), net.n_in, net.n_out));
    if (samples.n_sample == 0) throw data_error(format("%s: no held-out samples to measure", path.c_str()));
}

std::string encoding_read(const std::string& given, const std::string& net_path) {
    if (!given.empty()) return given;
    std::string beside = data::encoding_beside(net_path);
    struct stat st;
    // Any failure of stat counts as no encoding beside the network, not only a missing file.
    return stat(beside.c_str(), &st) == 0 ? beside : "";
}

const data::encoding* encoding_of(const std::string& given, const std::string& net_path, const net_c& net,
                                  data::encoding& e) {
    std::string path = encoding_read(given, net_path);
    if (path.empty()) return nullptr;
    e = data::encoding::load(path);
    bool fits = e.n_inputs() == net.n_in && e.n_outputs() == net.n_out;
    // The pointer returned is to the caller's own e, so it is valid only as long as e is.
    if (fits) return &e;
    // e has been overwritten by now even though null is returned, so callers must go by the
    // pointer and not by e.
    if (given.empty() && !e.regression) return nullptr;
    throw data_error(format("%s: %lu inputs and %lu outputs, but %s has %lu and %lu", path.c_str(), e.n_inputs(),
                            e.n_outputs(), net_path.c_str(), net.n_in, net.n_out));
}

void save(const net_c& net, const std::string& path) {
    file_error why;
    if (net.save_net(path.c_str(), why) != 0)
        throw data_error(format("%s: %s", path.c_str(), file_error_text(why).c_str()));
}

}  // namespace tool
