// The model of the C library (include/qvr.h): a network or an ensemble with the
// encoding of its rows, run and predicting as qvr-eval does.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "call_failure.h"
#include "data/member_encodings.h"
#include "model_handle.h"
#include "qvr.h"
#include "row_encoding.h"

using namespace qvr_api;

namespace {

// The networks at `path`: QVR_ERR_SYSTEM where the file cannot be opened, else
// QVR_ERR_FORMAT with the reader's message.
int load_networks(const std::string& path, ensemble& networks) {
    try {
        networks = load_ensemble(path);
        return QVR_OK;
    } catch (const ensemble_error& why) {
        // The exception does not say whether the file could be opened or was malformed, so opening
        // it once more decides the code. The message stays the reader's own in both cases.
        std::FILE* probe = std::fopen(path.c_str(), "rb");
        int code = probe == nullptr ? QVR_ERR_SYSTEM : QVR_ERR_FORMAT;
        if (probe != nullptr) std::fclose(probe);
        return failed(nullptr, code, "%s", why.what());
    }
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The encoding given, or the one beside the model where there is one; its inputs and
// outputs must be the networks', and every member's own encoding its text.
int read_encoding(qvr_model& m, const char* given) {
    std::string at = given != nullptr ? std::string(given) : data::encoding_beside(m.file);
    // Only the encoding looked for beside the model may be absent, which leaves the model as it
    // was. A path the caller gave goes on to the load, whose failure is returned.
    if (given == nullptr && !exists(at)) return QVR_OK;
    qvr_encoding* read = nullptr;
    int code = qvr_encoding_load(at.c_str(), &read);
    if (code != QVR_OK) return code;
    // Owned from here on, so that each early return below frees the encoding just read.
    std::unique_ptr<qvr_encoding> kept(read);
    const data::encoding& e = read->encoding;
    try {
        // Caught here so that a mismatch is reported as QVR_ERR_ENCODING with its own message;
        // left to the guard around this call, it would become QVR_ERR_INTERNAL without detail.
        data::check_member_encodings(m.file, at);
    } catch (const data::bad_data& why) {
        return failed(nullptr, QVR_ERR_ENCODING, "%s", why.what());
    }
    // The predictions size their input and output buffers by the networks while the encoding fills
    // and reads them, so both counts must agree before the encoding is accepted.
    if (e.n_inputs() != m.networks.n_in() || e.n_outputs() != m.networks.n_out())
        return failed(nullptr, QVR_ERR_ENCODING, "%s: %lu inputs and %lu outputs, but %s has %lu and %lu", at.c_str(),
                      e.n_inputs(), e.n_outputs(), m.file.c_str(), m.networks.n_in(), m.networks.n_out());
    // Comes after the checks, so a refused encoding leaves an earlier one in place. A successful
    // read frees the earlier one, and pointers that qvr_model_encoding gave out before are then
    // dangling.
    m.encoding = std::move(kept);
    return QVR_OK;
}

// Shared by the two predicting calls, which need an encoding both to make the inputs and to read
// the outputs; qvr_model_run works without one.
int no_encoding(const qvr_model* model) {
    return failed(nullptr, QVR_ERR_ENCODING, "%s: the model has no encoding to read a raw row",
                  model->file.c_str());
}

// The row's prediction from its inputs, through the networks.
int predict(const qvr_model* model, const std::vector<float>& inputs, float* outputs, qvr_prediction* prediction) {
    // The outputs are needed to make the prediction even when the caller does not ask for them, so
    // they then go to this local buffer.
    std::vector<float> own(model->networks.n_out());
    float* out = outputs != nullptr ? outputs : own.data();
    ensemble_pass(model->networks, 1).run(inputs.data(), 1, out);
    read_outputs(model->encoding->encoding, out, *prediction);
    return QVR_OK;
}

}  // namespace

extern "C" {

int qvr_model_load(const char* path, qvr_model** model) {
    // The order matters: the handle pointer is checked first, then set to null, so that a later
    // failure leaves the caller a null handle and not a stale one.
    if (model == nullptr) return null_argument(nullptr, "model");
    *model = nullptr;
    if (path == nullptr) return null_argument(nullptr, "path");
    return guarded(nullptr, [&] {
        std::unique_ptr<qvr_model> made(new qvr_model);
        made->file = path;
        int code = load_networks(path, made->networks);
        // Ownership passes to the caller only on success; otherwise the unique_ptr frees the
        // half-made model on return. No encoding is read here: that takes a call to
        // qvr_model_read_encoding.
        if (code == QVR_OK) *model = made.release();
        return code;
    });
}

int qvr_model_read_encoding(qvr_model* model, const char* encoding_path) {
    if (model == nullptr) return null_argument(nullptr, "model");
    return guarded(nullptr, [&] { return read_encoding(*model, encoding_path); });
}

// Frees the encoding with the model, so it must not be freed separately. A null model is allowed,
// as delete ignores it.
void qvr_model_free(qvr_model* model) { delete model; }

int qvr_model_sizes(const qvr_model* model, unsigned long* inputs, unsigned long* outputs, unsigned long* members) {
    if (model == nullptr) return null_argument(nullptr, "model");
    // Each size is optional: a null pointer skips it.
    if (inputs != nullptr) *inputs = model->networks.n_in();
    if (outputs != nullptr) *outputs = model->networks.n_out();
    if (members != nullptr) *members = model->networks.members.size();
    return QVR_OK;
}

// The encoding stays the model's own: the pointer is null without one, and is valid until the
// model is freed or reads another encoding.
qvr_encoding* qvr_model_encoding(qvr_model* model) { return model != nullptr ? model->encoding.get() : nullptr; }

int qvr_model_samples(const qvr_model* model, unsigned long* count, const float** inputs, const float** outputs) {
    if (model == nullptr) return null_argument(nullptr, "model");
    // An ensemble answers with the samples of its first network. The pointers handed out lead into
    // that network's arrays and are not copies, so they must not outlive the model.
    const net_c& first = model->networks.first();
    if (count != nullptr) *count = first.n_sample;
    if (inputs != nullptr) *inputs = first.sample_in;
    if (outputs != nullptr) *outputs = first.sample_out;
    return QVR_OK;
}

int qvr_model_run(const qvr_model* model, unsigned long count, const float* inputs, float* outputs) {
    if (model == nullptr) return null_argument(nullptr, "model");
    // With a count of 0 both arrays may be null, and the call succeeds without running anything.
    if (count > 0 && inputs == nullptr) return null_argument(nullptr, "inputs");
    if (count > 0 && outputs == nullptr) return null_argument(nullptr, "outputs");
    return guarded(nullptr, [&] {
        // Buffers of its own: nothing of the model is written.
        if (count > 0) ensemble_pass(model->networks).run(inputs, count, outputs);
        return QVR_OK;
    });
}

int qvr_model_predict_fields(const qvr_model* model, unsigned long count, const char* const* fields,
                             const char* source, unsigned long line, float* outputs, qvr_prediction* prediction) {
    if (model == nullptr) return null_argument(nullptr, "model");
    if (count > 0 && fields == nullptr) return null_argument(nullptr, "fields");
    if (prediction == nullptr) return null_argument(nullptr, "prediction");
    if (!model->encoding) return no_encoding(model);
    return guarded(nullptr, [&] {
        // Sized by the networks' inputs, which read_encoding has matched to the encoding's, so the
        // encoded row fits.
        std::vector<float> inputs(model->networks.n_in());
        int code = encode_fields(model->encoding->encoding, count, fields, source, line, inputs.data());
        // A row that cannot be encoded returns its code before the networks run, leaving the
        // outputs and the prediction untouched.
        return code != QVR_OK ? code : predict(model, inputs, outputs, prediction);
    });
}

int qvr_model_predict_values(const qvr_model* model, const float* values, float* outputs,
                             qvr_prediction* prediction) {
    if (model == nullptr) return null_argument(nullptr, "model");
    if (prediction == nullptr) return null_argument(nullptr, "prediction");
    if (!model->encoding) return no_encoding(model);
    // Null values are accepted only where the encoding has no features, as there is then nothing
    // to read.
    if (values == nullptr && qvr_encoding_feature_count(model->encoding.get()) > 0)
        return null_argument(nullptr, "values");
    return guarded(nullptr, [&] {
        std::vector<float> inputs(model->networks.n_in());
        model->encoding->encoding.encode_values(values, inputs.data());
        return predict(model, inputs, outputs, prediction);
    });
}

}  // extern "C"
