/*
 * Checks, derives and fills in the prefix that begins the names of an exported header. Characters
 * are tested by ASCII ranges throughout, so the result is the same in every locale.
 */
#include "c_name.h"

namespace {

// The C locale's letters and digits, spelt out so that no locale can widen them.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_c_identifier(const std::string& name) {
    if (name.empty() || !is_letter(name[0])) return false;
    for (char c : name)
        if (!is_letter(c) && !is_digit(c)) return false;
    return true;
}

std::string c_name_of_file(const std::string& path) {
    // Without a slash find_last_of() gives npos, and npos + 1 wraps to 0, which keeps the whole
    // path.
    std::string base = path.substr(path.find_last_of('/') + 1);
    std::string::size_type dot = base.find_last_of('.');
    // Only the last extension goes, and a leading dot does not start one: "3-bit.v2.net" ends as
    // "net_3_bit_v2", and ".net" as "_net".
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    for (char& c : base)
        if (!is_letter(c) && !is_digit(c)) c = '_';
    if (base.empty()) return "net";
    if (is_digit(base[0])) base = "net_" + base;
    return base;
}

std::string upper_case(const std::string& name) {
    std::string up = name;
    for (char& c : up)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return up;
}

std::string with_prefix(const std::string& text, const std::string& prefix) {
    std::string out;
    // Text put in is not scanned again, since `at` only moves through the template.
    for (std::string::size_type at = 0; at < text.size();) {
        if (text.compare(at, 3, "@P@") == 0) {
            out += prefix;
            at += 3;
        } else if (text.compare(at, 3, "@U@") == 0) {
            out += upper_case(prefix);
            at += 3;
        } else {
            out += text[at++];
        }
    }
    return out;
}
