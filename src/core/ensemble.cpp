/*
 * Loads, saves and runs a group of networks whose outputs are averaged. An ensemble file is a
 * version line followed by one member file name per line; loading checks the version, resolves
 * each name, loads the network and compares its sizes with the first member's. A plain network
 * file loads as an ensemble of one, so callers need no separate path. Both ways of running the
 * model add members in list order and divide once at the end. Failures in reading or writing files
 * are thrown as ensemble_error.
 */
#include "ensemble.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <sys/stat.h>

#include "io/file_replace.h"

namespace {

// sizeof MAGIC counts the terminating null, 13 for these 12 characters. That is also the length of
// the magic plus one space, which check_version relies on.
const char MAGIC[] = "qvr-ensemble";

// An error number of 0 is reported as an input/output error, so a failure is never described as
// success.
std::string error_text(int error) { return std::strerror(error != 0 ? error : EIO); }

[[noreturn]] void refuse(const std::string& path, unsigned long line, const std::string& what) {
    throw ensemble_error(path + ": line " + std::to_string(line) + ": " + what);
}

// The lines of the file, without their line breaks (a '\r' before one included).
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ensemble_error(path + ": " + error_text(errno));
    std::vector<std::string> lines;
    // A line break at the end of the file adds no empty line, and a last line without one is still
    // read.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (in.bad()) throw ensemble_error(path + ": " + error_text(errno));
    return lines;
}

void check_version(const std::string& path, const std::vector<std::string>& lines) {
    // An empty file is treated as having an empty first line and ends at the last refusal below.
    const std::string& first = lines.empty() ? std::string() : lines[0];
    if (first == ENSEMBLE_VERSION_LINE) return;
    // In 'qvr-ensemble 99' the text from index 13 on is '99'. If that is all digits and the line
    // isn't the supported one, the message names the version; other first lines get the general
    // message.
    std::string version = first.size() > sizeof MAGIC ? first.substr(sizeof MAGIC) : "";
    if (first.compare(0, sizeof MAGIC, std::string(MAGIC) + " ") == 0 && !version.empty() &&
        version.find_first_not_of("0123456789") == std::string::npos)
        refuse(path, 1, "an ensemble of version " + version + ", which this version of qvr cannot read (it reads '" +
                            ENSEMBLE_VERSION_LINE + "')");
    refuse(path, 1, std::string("not '") + ENSEMBLE_VERSION_LINE + "', which an ensemble file begins with");
}

// Member `m` (from 0) of the ensemble at `path`, named on line m + 2, loaded; every
// member but the first without its samples.
std::unique_ptr<net_c> load_member(const std::string& path, const std::string& name, unsigned long m,
                                   std::string& resolved) {
    // Set before anything can fail, through a reference to the caller's entry in the list of
    // paths.
    resolved = ensemble_member_path(path, name);
    // Ensembles do not nest; a listed ensemble is refused before load_net sees it.
    if (is_ensemble_file(resolved))
        refuse(path, m + 2, name + ": an ensemble, where a member must be a network file");
    std::unique_ptr<net_c> net(new net_c);
    file_error why;
    if (net->load_net(resolved.c_str(), why) != 0) refuse(path, m + 2, name + ": " + file_error_text(why));
    if (m > 0) net->set_sample(0, nullptr, nullptr);
    return net;
}

// A member whose inputs or outputs are not the first member's cannot join the mean.
void check_fits(const std::string& path, const std::vector<std::string>& names, const ensemble& model,
                unsigned long m) {
    // The member must already be in model.members when this is called.
    const net_c& net = *model.members[m];
    if (net.n_in == model.n_in() && net.n_out == model.n_out()) return;
    refuse(path, m + 2,
           names[m] + ": " + std::to_string(net.n_in) + " inputs and " + std::to_string(net.n_out) + " outputs, but " +
               names[0] + " (line 2) has " + std::to_string(model.n_in()) + " and " + std::to_string(model.n_out()) +
               "; the members of an ensemble take the same inputs and give the same outputs");
}

// The two steps of the mean (ensemble.h), over `count` outputs.
void add_member(float* sum, const float* member, unsigned long count) {
    // Shared by ensemble_pass::run and ensemble_reference, so both round the float sum in the same
    // way as long as they add members in the same order.
    for (unsigned long i = 0; i < count; i++) sum[i] = sum[i] + member[i];
}

void divide_by_members(float* sum, unsigned long count, unsigned long members) {
    float k = static_cast<float>(members);
    for (unsigned long i = 0; i < count; i++) sum[i] = sum[i] / k;
}

// The text of an ensemble file that lists `names`.
std::string ensemble_text(const std::vector<std::string>& names) {
    std::string text = std::string(ENSEMBLE_VERSION_LINE) + "\n";
    for (const std::string& name : names) {
        // A name with a line break would read back as two members, and ensemble_member_names would
        // refuse an empty one.
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
            throw ensemble_error("'" + name + "': a member's file name must be one line of its own");
        text += name + "\n";
    }
    return text;
}

}  // namespace

// A path that cannot be examined or opened gives false, so load_ensemble goes on to load_net,
// which reports the error. Only the magic is compared, not the version, so an ensemble of an
// unsupported version still reaches check_version and its message.
bool is_ensemble_file(const std::string& path) {
    // A pipe or a device is read once, by the reader of its network.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char start[sizeof MAGIC] = {};
    size_t got = std::fread(start, 1, sizeof MAGIC - 1, f);
    std::fclose(f);
    // A file shorter than 12 bytes fails on the count alone.
    return got == sizeof MAGIC - 1 && std::memcmp(start, MAGIC, got) == 0;
}

std::vector<std::string> ensemble_member_names(const std::string& path) {
    std::vector<std::string> lines = lines_of(path);
    check_version(path, lines);
    if (lines.size() < 2) refuse(path, 2, "no member: an ensemble lists at least one network file");
    // Index l counts from 0 and messages count from 1. A blank line is refused even at the end of
    // the file.
    for (unsigned long l = 1; l < lines.size(); l++)
        if (lines[l].empty()) refuse(path, l + 1, "an empty line, where a member's file name belongs");
    return std::vector<std::string>(lines.begin() + 1, lines.end());
}

std::string ensemble_member_path(const std::string& path, const std::string& name) {
    std::string::size_type slash = path.find_last_of('/');
    // Relative names are taken from the ensemble's own directory: 'a.net' listed in 'models/all'
    // becomes 'models/a.net'. Absolute names, and names in an ensemble given without a directory,
    // stay as they are.
    if (name[0] == '/' || slash == std::string::npos) return name;
    return path.substr(0, slash + 1) + name;
}

void save_ensemble(const std::string& path, const std::vector<std::string>& names) {
    // The text is built first, so a bad name throws before the replacement is opened.
    std::string text = ensemble_text(names);
    file_replacement r;
    if (!file_replace_open(path.c_str(), r)) throw ensemble_error(path + ": cannot write: " + error_text(r.error));
    bool written = std::fwrite(text.data(), 1, text.size(), r.file) == text.size();
    // errno is saved at once, before later calls can change it. The commit is called after a
    // failed write too and is told the outcome.
    if (!written) r.error = errno;
    if (!file_replace_commit(r, written)) throw ensemble_error(path + ": cannot write: " + error_text(r.error));
}

ensemble load_ensemble(const std::string& path) {
    ensemble model;
    if (!is_ensemble_file(path)) {
        std::unique_ptr<net_c> net(new net_c);
        file_error why;
        if (net->load_net(path.c_str(), why) != 0) throw ensemble_error(path + ": " + file_error_text(why));
        model.members.push_back(std::move(net));
        model.paths.push_back(path);
        return model;
    }
    std::vector<std::string> names = ensemble_member_names(path);
    for (unsigned long m = 0; m < names.size(); m++) {
        // The empty path is added first for load_member to fill, which keeps paths[m] and
        // members[m] about the same member. If a later member fails, the exception destroys the
        // local model and the networks loaded so far.
        model.paths.emplace_back();
        model.members.push_back(load_member(path, names[m], m, model.paths.back()));
        check_fits(path, names, model, m);
    }
    return model;
}

ensemble_pass::ensemble_pass(const ensemble& model, unsigned long most_samples) : no(model.n_out()) {
    for (const std::unique_ptr<net_c>& net : model.members) passes.emplace_back(*net, most_samples);
}

void ensemble_pass::run(const float* in, unsigned long n, float* out) {
    // The first member writes straight into out, so out needs no clearing, and there must be at
    // least one member.
    passes[0].run(in, n, out);
    // Holds one member's outputs for all n samples, so 10 samples of 3 outputs take 30 floats. The
    // buffer is kept between calls and allocates again only when it has to grow.
    member_out.resize(n * no);
    for (size_t m = 1; m < passes.size(); m++) {
        passes[m].run(in, n, member_out.data());
        add_member(out, member_out.data(), n * no);
    }
    // Members giving 0.2, 0.4 and 0.6 sum to about 1.2, which divided by 3 gives 0.4.
    divide_by_members(out, n * no, passes.size());
}

// Computes the same mean for a single sample through forward_reference. Because the adding and
// dividing steps are shared with ensemble_pass::run, a difference between the two results comes
// from the members' own forward passes.
void ensemble_reference(const ensemble& model, const float* in, float* out) {
    std::vector<float> member(model.n_out());
    forward_reference(*model.members[0], in, out);
    for (size_t m = 1; m < model.members.size(); m++) {
        forward_reference(*model.members[m], in, member.data());
        add_member(out, member.data(), model.n_out());
    }
    divide_by_members(out, model.n_out(), model.members.size());
}
