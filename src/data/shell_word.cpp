/*
 * Turns a text into one shell word: empty text becomes '', so that it still counts as an argument,
 * and it's becomes 'it'\''s'.
 */
#include "shell_word.h"

namespace data {

std::string shell_word(const std::string& text) {
    static const char PLAIN[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+-=:,@%";
    if (!text.empty() && text.find_first_not_of(PLAIN) == std::string::npos) return text;
    std::string quoted = "'";
    for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

}  // namespace data
