// What a qvr_net handle holds: the network, the generator of its pushes, and the
// message of the last call that failed on it.
#ifndef QVR_API_NET_HANDLE_H
#define QVR_API_NET_HANDLE_H

#include "call_failure.h"
#include "core/net.h"
#include "core/neu.h"

struct qvr_net {
    net_c net;
    // Of the pushes: moved on by the draws that built the network, as the shell's
    // generator is after `net` or `load`.
    rand16_c random;
    char message[qvr_api::MESSAGE_BYTES] = "";  // the last failure of a call that changed the network
};

#endif
