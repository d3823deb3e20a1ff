/*
 * Picks default names and sizes for an import and writes its results: three networks and the
 * encoding. write_import builds and writes the networks one after another, each taking its sample
 * set out of the imported data, then the encoding. A failed step throws bad_data through
 * cannot_write, before the commit or from it.
 */
#include "import_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/file_replace.h"
#include "core/net.h"

namespace data {

// The endings that data files of every separator come with, in any case (DATA.CSV).
std::string default_base(const std::string& data_path) {
    std::string name = data_path.substr(data_path.find_last_of('/') + 1);
    std::string::size_type dot = name.rfind('.');
    // A name that only starts with a dot stays whole, so the base is not empty; "a.b.CSV" gives
    // "a.b".
    if (dot == std::string::npos || dot == 0) return name;
    std::string ending = name.substr(dot + 1);
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* data : {"csv", "tsv", "txt", "dat"})
        if (ending == data) return name.substr(0, dot);
    return name;
}

unsigned long default_hidden(unsigned long inputs, unsigned long outputs) { return (inputs + outputs + 1) / 2; }

unsigned long suggested_report(unsigned long samples) {
    // Rounded up, so at least 1: 50000 rows give 10. No rows take the first branch, so nothing
    // divides by zero.
    return samples < SMALL_TRAINING_ROWS ? 10 : (REPORT_SAMPLES + samples - 1) / samples;
}

unsigned long suggested_budget(unsigned long samples) {
    unsigned long plain = (unsigned long)std::lround(600 + 40 * std::sqrt((double)samples));
    if (samples > MOST_FOLDED_ROWS) return plain;
    // 100 rows: the larger of 1000 and 800, so 1000; 1000 rows: the larger of 1865 and 6000, so
    // 6000.
    return std::max(plain, std::min(FOLDED_ROW_BUDGET * samples, FOLDED_BUDGET));
}

namespace {

// A network of the import's sizes holding one sample set, with the weights of `net I H O`
// in a freshly started program: both files get the same.
bool write_network(sample_set& s, const encoding& e, unsigned long hidden, std::FILE* f) {
    // A new generator for each call is what gives the networks equal weights; sharing one would
    // carry its state on.
    rand16_c random;
    net_c net(e.n_inputs(), hidden, e.n_outputs(), random);
    if (net.n_neu == 0) throw std::bad_alloc();
    // release() empties the set's pointers, so a sample set can be written only once.
    net.set_sample(s.n, s.in.release(), s.out.release());
    return net.write_net(f) == 0;
}

struct import_file {
    const std::string& path;
    std::function<bool(std::FILE*)> write;  // false, with errno, when a write fails
};

[[noreturn]] void cannot_write(const file_replace_group& group) {
    throw bad_data(group.failed_path() + ": cannot be written: " + std::strerror(group.error()));
}

}  // namespace

void write_import(imported& data, unsigned long hidden, const import_paths& paths,
                  const std::function<bool()>& before_commit) {
    const import_file files[] = {
        {paths.net, [&](std::FILE* f) { return write_network(data.train, data.enc, hidden, f); }},
        {paths.valid_net, [&](std::FILE* f) { return write_network(data.valid, data.enc, hidden, f); }},
        {paths.test_net, [&](std::FILE* f) { return write_network(data.test, data.enc, hidden, f); }},
        {paths.encoding, [&](std::FILE* f) { return data.enc.write(f); }},
    };
    file_replace_group group;
    for (const import_file& file : files) {
        std::FILE* f = group.open(file.path);
        if (f == nullptr) cannot_write(group);
        // Cleared so that an older error is not reported as this write's.
        errno = 0;
        if (!group.done(file.write(f))) cannot_write(group);
    }
    // By now the samples are used up, even when this stops the import.
    if (!before_commit()) return;
    if (!group.commit()) cannot_write(group);
}

}  // namespace data
