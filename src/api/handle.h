// What the files of the C library share: the network handle's insides and the
// failures, which every call records as its code and message and keeps on this side
// of the boundary.
#ifndef QVR_API_HANDLE_H
#define QVR_API_HANDLE_H

#include <cstddef>
#include <new>

#include "qvr.h"
#include "core/net.h"
#include "core/neu.h"

namespace qvr_api {

// A failure's message with its detail; a longer one is cut short.
const std::size_t MESSAGE_BYTES = 1024;

}  // namespace qvr_api

struct qvr_net {
    net_c net;
    // Of the pushes: moved on by the draws that built the network, as the shell's
    // generator is after `net` or `load`.
    rand16_c random;
    char message[qvr_api::MESSAGE_BYTES] = "";  // the last failure of a call that changed the network
};

namespace qvr_api {

// Records the failure `code`, with the detail that `format` makes (none where it is
// empty), as this thread's last and, where the call changed it, as the network's.
__attribute__((format(printf, 3, 4))) int failed(qvr_net* changed, int code, const char* format, ...);
int null_argument(qvr_net* changed, const char* name);
// A file's failure, named by its path.
int file_failed(const char* path, const file_error& why);

// A call's body, with any exception as its code: the core throws only bad_alloc.
template <class Body>
int guarded(qvr_net* changed, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return failed(changed, QVR_ERR_MEMORY, "memory ran out");
    } catch (...) {
        return failed(changed, QVR_ERR_INTERNAL, "%s", "");
    }
}

}  // namespace qvr_api

#endif
