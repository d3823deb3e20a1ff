#include "import_files.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net.h"

namespace data {

std::string default_base(const std::string& data_path) {
    std::string name = data_path.substr(data_path.find_last_of('/') + 1);
    const std::string suffix = ".csv";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    return name;
}

unsigned long default_hidden(unsigned long inputs, unsigned long outputs) { return (inputs + outputs + 1) / 2; }

double suggested_step(unsigned long samples, unsigned long inputs) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", 2.0 / (static_cast<double>(samples) * std::sqrt(static_cast<double>(inputs))));
    return std::strtod(text, nullptr);
}

namespace {

// A network of the import's sizes holding one sample set, with the weights of `net I H O`
// in a freshly started program: both files get the same.
bool save_network(sample_set& s, const encoding& e, unsigned long hidden, const std::string& path) {
    rand16_restart();
    net_c net(e.n_inputs(), hidden, e.n_outputs());
    if (net.n_neu == 0) throw std::bad_alloc();
    net.set_sample(s.n, s.in.release(), s.out.release());
    return net.save_net(path.c_str()) == 0;
}

}  // namespace

void write_import(imported& data, unsigned long hidden, const import_paths& paths) {
    std::vector<const std::string*> written;
    auto fail = [&](const std::string& path) {
        int error = errno;
        for (const std::string* p : written) std::remove(p->c_str());
        throw bad_data(path + ": cannot be written: " + (error != 0 ? std::strerror(error) : "write failed"));
    };
    errno = 0;
    if (!save_network(data.train, data.enc, hidden, paths.net)) fail(paths.net);
    written.push_back(&paths.net);
    if (!save_network(data.valid, data.enc, hidden, paths.valid_net)) fail(paths.valid_net);
    written.push_back(&paths.valid_net);
    if (!save_network(data.test, data.enc, hidden, paths.test_net)) fail(paths.test_net);
    written.push_back(&paths.test_net);
    if (!data.enc.save(paths.encoding)) fail(paths.encoding);
}

}  // namespace data
