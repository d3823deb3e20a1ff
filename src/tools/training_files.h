// The files a training tool reads and saves: the network with its training samples,
// held-out samples for a network of its sizes, the import's encoding of the network's
// columns (given, or the one beside the network), which tells a regression, and the
// network trained.
#ifndef QVR_TOOLS_TRAINING_FILES_H
#define QVR_TOOLS_TRAINING_FILES_H

#include <string>

#include "data/encoding.h"
#include "core/net.h"

namespace tool {

// Loads `path` into the empty `net`; data_error naming the file when it cannot.
// Returns the biases and weights that the load built.
unsigned long long load(net_c& net, const std::string& path);

// Samples of another file for a network of NET's sizes.
void load_samples(net_c& samples, const std::string& path, const net_c& net, const std::string& net_path);
// The check of load_samples on samples loaded: NET's sizes, and at least one sample.
void check_samples(const net_c& samples, const std::string& path, const net_c& net, const std::string& net_path);

// The encoding of NET's columns that is read: `given` (--encoding), or else the one
// beside NET where there is one; "" for none.
std::string encoding_read(const std::string& given, const std::string& net_path);

// The encoding of NET's columns, or null without one. One given must fit NET, and so
// must one beside NET that says the network is a regression's; one beside NET of
// other sizes is not NET's and names no classes.
const data::encoding* encoding_of(const std::string& given, const std::string& net_path, const net_c& net,
                                  data::encoding& e);

// Saves `net` to `path`; data_error naming the file when it cannot.
void save(const net_c& net, const std::string& path);

}  // namespace tool

#endif
