// An ensemble: several networks taken as one model, whose outputs are the mean of
// theirs. It is stored as a small text file beside its members, which stay network
// files of their own:
//
//   qvr-ensemble 1
//   iris-1.net
//   iris-2.net
//
// the version line, then one member's file name a line (the whole line, relative to
// the ensemble file's folder unless it begins with '/'), at least one. Every member
// has the inputs and outputs of the first; their hidden layers may differ. A
// network file never begins with the version line, so neither is taken for the
// other.
//
// The mean, which every exported form computes alike: each member's outputs as
// forward_pass computes them for one network; then, output by output, sum = the
// first member's, sum = sum + the next one's in the file's order, one member at a
// time, in float; then mean = sum / k in float, k the number of members. An
// ensemble of one network is that network, bit for bit (x / 1 is x).
#ifndef QVR_ENSEMBLE_H
#define QVR_ENSEMBLE_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "evaluation.h"
#include "net.h"

// A file that is no ensemble it claims to be, or a member that does not load or fit:
// the message names the ensemble file, its line and the member's file.
struct ensemble_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char* const ENSEMBLE_VERSION_LINE = "qvr-ensemble 1";

// Whether the file at `path` begins as an ensemble file does ("qvr-ensemble", of any
// version); false for a network file, for one that cannot be read and for anything
// but a regular file (a pipe, a device), which is never an ensemble.
bool is_ensemble_file(const std::string& path);

// The member file names of the ensemble file at `path`, as written in it.
std::vector<std::string> ensemble_member_names(const std::string& path);

// A member's file name resolved against the folder of the ensemble file at `path`.
std::string ensemble_member_path(const std::string& path, const std::string& name);

// Writes the ensemble file at `path` that lists `names`, whole or not at all
// (io/file_replace.h); throws ensemble_error for a name that no line can hold (empty,
// or with a line break) and where the file cannot be written.
void save_ensemble(const std::string& path, const std::vector<std::string>& names);

struct ensemble {
    std::vector<std::unique_ptr<net_c>> members;  // in the file's order; a network file gives one
    std::vector<std::string> paths;               // each member's file, resolved
    // The first member keeps its samples (a trained network's training samples); the
    // others are loaded without theirs, which nothing reads.
    const net_c& first() const { return *members[0]; }
    unsigned long n_in() const { return first().n_in; }
    unsigned long n_out() const { return first().n_out; }
};

// The model at `path`: an ensemble file's members, or a network file as an ensemble
// of one. Throws ensemble_error: for a network file that does not load, "PATH: why"
// (file_error_text); for an ensemble, "PATH: line N: MEMBER: what is wrong".
ensemble load_ensemble(const std::string& path);

// The mean of the members' outputs for many samples at once, through each member's
// forward_pass; `in` and `out` are laid out as forward_pass lays them out.
class ensemble_pass {
public:
    // Each member's buffers hold `most_samples` at once, as forward_pass's do.
    explicit ensemble_pass(const ensemble& model, unsigned long most_samples = ~0UL);
    void run(const float* in, unsigned long n, float* out);

private:
    std::vector<forward_pass> passes;
    unsigned long no;
    std::vector<float> member_out;
};

// The same mean of one input pattern through each member's neurons, as `run`
// computes a network's outputs (forward_reference, which sets the neurons' values):
// the plain statement that ensemble_pass must match.
void ensemble_reference(const ensemble& model, const float* in, float* out);

#endif
