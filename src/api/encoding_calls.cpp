// The encoding handle of the C library (include/qvr.h): the file read once, and what
// a program asks of it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "call_failure.h"
#include "encoding_handle.h"
#include "qvr.h"

using namespace qvr_api;

// Loads an encoding into a handle and answers questions about it from what was read, without going
// back to the file. Both loading calls end in read_encoding, one with the path given and one with
// the path derived from a network's. The queries only read the handle, and the names they return
// point into it, so they last until qvr_encoding_free. The kinds are compared at compile time
// because qvr_encoding_column passes the stored kind out unconverted.
static_assert(data::COLUMN_NUMERIC == QVR_COLUMN_NUMERIC && data::COLUMN_CATEGORICAL == QVR_COLUMN_CATEGORICAL &&
                  data::COLUMN_TARGET == QVR_COLUMN_TARGET && data::COLUMN_IGNORED == QVR_COLUMN_IGNORED &&
                  data::COLUMN_DATE == QVR_COLUMN_DATE,
              "the column kinds of qvr.h are those of the encoding");

namespace {

// The file read, or QVR_ERR_SYSTEM with errno where it cannot be opened; the reader's
// own message (the file and its line) for one that is no encoding.
int read_encoding(const std::string& path, qvr_encoding** encoding) {
    if (encoding == nullptr) return null_argument(nullptr, "encoding");
    *encoding = nullptr;
    return guarded(nullptr, [&] {
        // Opening the file first separates one that cannot be opened, where errno gives the cause,
        // from one that opens but is refused by the loader as QVR_ERR_ENCODING.
        std::FILE* probe = std::fopen(path.c_str(), "rb");
        if (probe == nullptr)
            return failed(nullptr, QVR_ERR_SYSTEM, "%s: cannot be read: %s", path.c_str(), std::strerror(errno));
        std::fclose(probe);
        std::unique_ptr<qvr_encoding> made(new qvr_encoding);
        try {
            made->encoding = data::encoding::load(path);
        } catch (const data::bad_data& why) {
            return failed(nullptr, QVR_ERR_ENCODING, "%s", why.what());
        }
        // The handle is released only after the path is stored, so a failure in either step frees
        // it and leaves *encoding null.
        made->path = path;
        *encoding = made.release();
        return QVR_OK;
    });
}

}  // namespace

extern "C" {

int qvr_encoding_load(const char* path, qvr_encoding** encoding) {
    if (path == nullptr) return null_argument(nullptr, "path");
    return read_encoding(path, encoding);
}

int qvr_encoding_beside(const char* net_path, qvr_encoding** encoding) {
    if (net_path == nullptr) return null_argument(nullptr, "net_path");
    return read_encoding(data::encoding_beside(net_path), encoding);
}

// Returns the full length without the ending zero, even when the copy was cut short. A result of
// 10 needs a buffer of 11, so a caller can ask with a null path first and then allocate. A null
// net_path gives 0.
unsigned long qvr_encoding_path_beside(const char* net_path, char* path, unsigned long size) {
    if (net_path == nullptr) return 0;
    std::string beside = data::encoding_beside(net_path);
    if (path != nullptr && size > 0) std::snprintf(path, size, "%s", beside.c_str());
    return beside.size();
}

void qvr_encoding_free(qvr_encoding* encoding) { delete encoding; }

// Each result pointer may be null where the caller has no use for that size.
int qvr_encoding_sizes(const qvr_encoding* encoding, unsigned long* columns, unsigned long* inputs,
                       unsigned long* outputs, unsigned long* classes) {
    if (encoding == nullptr) return null_argument(nullptr, "encoding");
    const data::encoding& e = encoding->encoding;
    if (columns != nullptr) *columns = e.columns.size();
    if (inputs != nullptr) *inputs = e.n_inputs();
    if (outputs != nullptr) *outputs = e.n_outputs();
    if (classes != nullptr) *classes = e.classes.size();
    return QVR_OK;
}

// A null handle gives 0, the same answer as an encoding that is no regression.
int qvr_encoding_is_regression(const qvr_encoding* encoding) {
    return encoding != nullptr && encoding->encoding.regression ? 1 : 0;
}

const char* qvr_encoding_class(const qvr_encoding* encoding, unsigned long k) {
    if (encoding == nullptr || k >= encoding->encoding.classes.size()) return nullptr;
    return encoding->encoding.classes[k].c_str();
}

// Null means a null handle or a column past the end, and *kind is then left as it was.
const char* qvr_encoding_column(const qvr_encoding* encoding, unsigned long column, int* kind) {
    if (encoding == nullptr || column >= encoding->encoding.columns.size()) return nullptr;
    const data::column_encoding& c = encoding->encoding.columns[column];
    if (kind != nullptr) *kind = c.kind;
    return c.name.c_str();
}

}  // extern "C"
