// qvr-export: a trained network out of the program, as one C header that computes
// what `run` computes bit for bit, or as an ONNX model for any runtime.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "c_header.h"
#include "c_name.h"
#include "data/encoding.h"
#include "io/file_replace.h"
#include "layers.h"
#include "onnx_model.h"
#include "data/member_encodings.h"
#include "tools/tool_cli.h"

namespace {

// The text repeats facts held elsewhere: the opset of onnx_model.cpp, the default name from
// c_name_of_file, the default encoding that load_encoding looks for. A change to one of those
// needs its sentence here changed as well.
const tool::identity QVR_EXPORT = {
    "qvr-export",
    "Usage: qvr-export NET (--c FILE.h | --onnx FILE.onnx) [--name PREFIX]\n"
    "                  [--encoding FILE] [--allow-non-finite]\n"
    "Writes the network file NET as a C header or as an ONNX model; or an ensemble\n"
    "file NET, whose model is the mean of its networks' outputs.\n"
    "\n"
    "  --c FILE.h       one self-contained C header (C89 to C17, C++98 to C++17):\n"
    "                   the weights as exact constants, PREFIX_run(in, out), which\n"
    "                   computes what qvr's run computes, bit for bit, and\n"
    "                   PREFIX_selftest(); with an encoding, PREFIX_classify(raw)\n"
    "  --onnx FILE.onnx an ONNX model (opset 13): input \"input\" [N, inputs], output\n"
    "                   \"output\" [N, outputs]; with an encoding, the input is the\n"
    "                   raw features [N, features], scaled inside the model, and the\n"
    "                   output \"class\" [N] is added\n"
    "  --name PREFIX    the prefix of the header's names and the model's graph name\n"
    "                   (default: NET's file name made a C identifier)\n"
    "  --encoding FILE  the import's encoding of NET's inputs and classes (default:\n"
    "                   BASE.encoding beside BASE.net, where there is one)\n"
    "  --allow-non-finite  export a network with infinite or NaN weights\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Exit status: 0 written, 1 NET does not load, holds a weight that is not finite,\n"
    "or FILE cannot be written (nothing is left behind), 2 wrong arguments.\n",
};

// The arguments as text, an empty string standing for "not given". Once read_request returns, net
// and name are filled and exactly one of c_file and onnx_file is; encoding may still be empty,
// which sends load_encoding to look beside the network.
struct request {
    std::string net;
    std::string c_file;
    std::string onnx_file;
    std::string name;
    std::string encoding;
    bool allow_non_finite = false;
};

// Options may come in any order, and one given twice keeps its last value. The checks wait until
// all words are read, since they compare options with each other.
request read_request(tool::command_line& words) {
    request r;
    while (words.next()) {
        if (words.is("--c")) r.c_file = words.value();
        else if (words.is("--onnx")) r.onnx_file = words.value();
        else if (words.is("--name")) r.name = words.value();
        else if (words.is("--encoding")) r.encoding = words.value();
        else if (words.is("--allow-non-finite")) r.allow_non_finite = true;
        else if (words.is_operand() && r.net.empty()) r.net = words.word();
        else words.unknown();
    }
    if (r.net.empty()) throw tool::usage_error("no network file given");
    // Equal emptiness covers both mistakes at once: neither file given (true == true) and both
    // given (false == false).
    if (r.c_file.empty() == r.onnx_file.empty()) throw tool::usage_error("give one of --c FILE.h and --onnx FILE.onnx");
    // Only a name from the command line is checked and refused; without one, the name is derived
    // from the network's file name.
    if (r.name.empty()) r.name = c_name_of_file(r.net);
    else if (!is_c_identifier(r.name))
        throw tool::usage_error(tool::format("--name: '%s' is not a C identifier", r.name.c_str()));
    return r;
}

// Does not return, so callers need no branch after it. A failure that left no error number (0) is
// reported as EIO, where strerror(0) would describe a success.
[[noreturn]] void cannot_write(const std::string& path, int why) {
    throw tool::data_error(tool::format("%s: cannot write: %s", path.c_str(), std::strerror(why != 0 ? why : EIO)));
}

// Puts `bytes` in place of `path` whole, or leaves `path` as it was.
void write_file(const std::string& path, const std::string& bytes) {
    file_replacement r;
    if (!file_replace_open(path.c_str(), r)) cannot_write(path, r.error);
    // The length comes from the string, not from a terminator, because a serialised ONNX model may
    // contain zero bytes. A short count means failure.
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), r.file) == bytes.size();
    // Saved at once, before a later call can overwrite errno.
    if (!written) r.error = errno;
    // Commit runs after a failed write too and is told of it through `written`, so there is one
    // exit for both outcomes.
    if (!file_replace_commit(r, written)) cannot_write(path, r.error);
}

// "4-5-3 network", or "ensemble of 3 networks of 4 inputs and 3 outputs".
std::string model_shape(const exported_model& model) {
    // An ensemble file with a single member is not an ensemble by this test and is described as a
    // plain network, hidden size included.
    if (model.is_ensemble())
        return tool::format("ensemble of %zu networks of %lu inputs and %lu outputs", model.members.size(),
                            model.inputs(), model.outputs());
    const layers& net = model.members[0];
    return tool::format("%lu-%lu-%lu network", net.hidden.inputs, net.hidden.outputs, net.output.outputs);
}

// The encoding given, or else the one beside the network, or none; one that does not
// fit the network is an error, since its classes would name the wrong outputs.
bool load_encoding(const request& r, const exported_model& model, data::encoding& enc) {
    const std::string& net_path = r.net;
    std::string path = r.encoding.empty() ? data::encoding_beside(net_path) : r.encoding;
    // Only the default path may be absent, leaving `enc` untouched. A path given with --encoding
    // goes on to the loader even if nothing is there, so a mistyped name is not silently ignored.
    if (r.encoding.empty() && access(path.c_str(), F_OK) != 0) return false;
    enc = data::encoding::load(path);
    data::check_member_encodings(net_path, path);
    // The exporter indexes columns with target_column() for a regression, and reads classes[0] and
    // classes[1] even for a single output, so both must exist before it runs.
    bool targets_fit = enc.regression ? enc.target_column() < enc.columns.size() : enc.classes.size() >= 2;
    if (enc.n_inputs() != model.inputs() || enc.n_outputs() != model.outputs() || !targets_fit)
        throw tool::data_error(tool::format("%s: %lu inputs, %lu outputs and %zu classes do not fit the %s %s",
                                            path.c_str(), enc.n_inputs(), enc.n_outputs(), enc.classes.size(),
                                            model_shape(model).c_str(), net_path.c_str()));
    return true;
}

// The whole text or model is built before write_file opens anything, so a network, encoding or
// model that is refused leaves the target file untouched.
int export_network(tool::command_line& words) {
    request r = read_request(words);
    exported_model net = load_model(r.net, r.allow_non_finite);
    data::encoding enc;
    bool classes = load_encoding(r, net, enc);
    if (!r.c_file.empty()) {
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
        // name; "nets/iris.net" gives "iris.net".
        std::string origin = r.net.substr(r.net.find_last_of('/') + 1);
        write_file(r.c_file, c_header(net, r.name, origin, classes ? &enc : nullptr));
    } else {
        write_file(r.onnx_file, onnx_model(net, r.name, classes ? &enc : nullptr));
    }
    return tool::STATUS_OK;
}

}  // namespace

// export_network catches nothing, so its usage and data errors travel up to tool::run.
int main(int argc, char** argv) { return tool::run(QVR_EXPORT, argc, argv, export_network); }
