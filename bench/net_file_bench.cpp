// Loading and saving a network file of a million samples beside the disk's own speed
// on the same bytes: a plain copy (read, then write and sync) of the file. Medians of
// several runs, interleaved, so that a load or a save is seen against the copy it
// could at best match.
//
// Usage: net_file_bench [NET] [RUNS]
// Without NET, a 20-12-3 network with 1,000,000 samples (inputs in [0, 1), outputs 0
// or 1, as an import writes them) is made in a temporary folder first.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/net.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool make_network(const std::string& path) {
    const unsigned long in = 20, hid = 12, out = 3, samples = 1000000;
    rand16_c random;
    net_c net(in, hid, out, random);
    float* inputs = new float[samples * in];
    float* outputs = new float[samples * out]();
    std::mt19937 values(1);
    for (unsigned long k = 0; k < samples * in; k++) inputs[k] = std::uniform_real_distribution<float>(0, 1)(values);
    for (unsigned long s = 0; s < samples; s++) outputs[s * out + values() % out] = 1.0f;
    net.set_sample(samples, inputs, outputs);
    return net.save_net(path.c_str()) == 0;
}

// The disk's part: the file read whole, then written to `to` and synced.
bool copy_file(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buf(1 << 20);
    bool ok = in >= 0 && out >= 0;
    for (ssize_t n; ok && (n = read(in, buf.data(), buf.size())) > 0;) ok = write(out, buf.data(), (size_t)n) == n;
    ok = ok && fsync(out) == 0;
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return ok;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir_template = (std::filesystem::temp_directory_path() / "net_file_bench_XXXXXX").string();
    if (mkdtemp(&dir_template[0]) == nullptr) return 1;
    std::filesystem::path dir(dir_template);
    std::string net = argc > 1 ? argv[1] : (dir / "million.net").string();
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (argc <= 1 && !make_network(net)) {
        std::fprintf(stderr, "net_file_bench: cannot write %s\n", net.c_str());
        return 1;
    }
    std::string saved = (dir / "saved.net").string(), copied = (dir / "copied.net").string();
    std::vector<double> loads, saves, copies;
    for (int r = 0; r < runs; r++) {
        auto start = std::chrono::steady_clock::now();
        net_c n;
        if (n.load_net(net.c_str()) != 0) return 1;
        loads.push_back(seconds_since(start));
        start = std::chrono::steady_clock::now();
        if (n.save_net(saved.c_str()) != 0) return 1;
        saves.push_back(seconds_since(start));
        start = std::chrono::steady_clock::now();
        if (!copy_file(net, copied)) return 1;
        copies.push_back(seconds_since(start));
    }
    struct stat st;
    stat(net.c_str(), &st);
    std::printf("%s: %.0f MB, medians of %d runs\n", net.c_str(), st.st_size / 1e6, runs);
    std::printf("  load  %.3f s\n  save  %.3f s\n  copy  %.3f s (read, write and sync of the same bytes)\n",
                median(loads), median(saves), median(copies));
    std::filesystem::remove_all(dir);
    return 0;
}
