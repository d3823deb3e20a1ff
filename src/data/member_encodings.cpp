/*
 * Compares the encodings beside an ensemble's members with the shared one, byte for byte, and
 * throws at the first that differs. An unreadable shared encoding ends the check without an error.
 */
#include "member_encodings.h"

#include <fstream>
#include <sstream>

#include "core/ensemble.h"
#include "encoding.h"

namespace data {

namespace {

// The bytes of the file at `path`; false where it cannot be opened.
bool text_of(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return true;
}

}  // namespace

void check_member_encodings(const std::string& ensemble_path, const std::string& encoding_path) {
    if (!is_ensemble_file(ensemble_path)) return;
    std::string shared, own;
    if (!text_of(encoding_path, shared)) return;
    std::vector<std::string> names = ensemble_member_names(ensemble_path);
    for (size_t m = 0; m < names.size(); m++) {
        std::string beside = encoding_beside(ensemble_member_path(ensemble_path, names[m]));
        // The same path needs no reading, and a member with no readable encoding beside it passes.
        // Another spelling of the path falls through to the text comparison.
        if (beside == encoding_path || !text_of(beside, own) || own == shared) continue;
        throw bad_data(ensemble_path + ": line " + std::to_string(m + 2) + ": " + names[m] + ": its encoding " + beside +
                       " is not " + encoding_path + ", which encodes the inputs of every network of the ensemble");
    }
}

}  // namespace data
