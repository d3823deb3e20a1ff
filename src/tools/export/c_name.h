// The prefix of every name in an exported header.
#ifndef QVR_EXPORT_C_NAME_H
#define QVR_EXPORT_C_NAME_H

#include <string>

// Whether `name` can begin C identifiers: a letter or '_' followed by letters,
// digits and '_'.
bool is_c_identifier(const std::string& name);

// The default prefix for the network file at `path`: its name without directory and
// extension, every other character than a letter, digit or '_' made '_', and "net_"
// before a name that would start with a digit ("net" for an empty name).
std::string c_name_of_file(const std::string& path);

// `name` in capitals, for the size constants and the include guard.
std::string upper_case(const std::string& name);

// A template of C text with @P@ for the prefix and @U@ for its capitals filled in.
// No identifier holds '@', so no name put in can be taken for a placeholder.
std::string with_prefix(const std::string& text, const std::string& prefix);

#endif
