// The one encoding of an ensemble's networks. The ensemble's encoding (the one given,
// or the one beside the ensemble file) encodes every member's inputs, so a member
// that lies beside an encoding of its own (a candidate of another encoding, say) must
// have that very encoding: the same number of inputs could mean other columns.
#ifndef QVR_DATA_MEMBER_ENCODINGS_H
#define QVR_DATA_MEMBER_ENCODINGS_H

#include <string>

namespace data {

// Throws bad_data, naming the ensemble's line and the member's encoding, where a
// member of the ensemble file at `ensemble_path` lies beside an encoding file whose
// text is not that of `encoding_path`. Nothing for a network file.
void check_member_encodings(const std::string& ensemble_path, const std::string& encoding_path);

}  // namespace data

#endif
