/*
 * Turns a recorded file_error into one line of English by switching on its cause, and prefixes the
 * position where a value was expected but missing or unreadable.
 */
#include "file_error.h"

#include <cstring>

namespace {

bool is_header_count(const char* section) {
    // The whole name has to match, so "SampleInput" is not taken for the count "Sample" and keeps
    // its value number.
    for (const char* count : {"Input", "Hidden", "Output", "Sample"})
        if (std::strcmp(section, count) == 0) return true;
    return false;
}

// "line 12: value 4 of Synapse" or "line 2: the Hidden count".
std::string place(const file_error& e) {
    std::string where = "line " + std::to_string(e.line) + ": ";
    if (is_header_count(e.section)) return where + "the " + e.section + " count";
    // The index counts from 0 and the message from 1: index 3 of Synapse reads "value 4 of
    // Synapse".
    return where + "value " + std::to_string(e.index + 1) + " of " + e.section;
}

}  // namespace

std::string file_error_text(const file_error& e) {
    switch (e.cause) {
    case file_error::NONE: return "no error";
    case file_error::SYSTEM: return std::strerror(e.system_errno);
    case file_error::NOT_EMPTY: return "the network is not empty";
    case file_error::EMPTY: return "the network is empty";
    case file_error::NO_MEMORY: return "not enough memory for the network";
    case file_error::END_OF_FILE: return place(e) + ": the file ends here";
    case file_error::NOT_A_NUMBER: return place(e) + ": not a number";
    case file_error::WORD_TOO_LONG:
        return "line " + std::to_string(e.line) + ": a word or a run of blanks too long for a network file";
    case file_error::STOPPED: return "stopped";
    case file_error::TOO_SHORT:
        return "line " + std::to_string(e.line) + ": the counts ask for " + std::to_string(e.values) +
               " values, more than a file of " + std::to_string(e.bytes) + " bytes holds";
    }
    // Reached only when the cause is none of the enumerators; without a default label, the
    // compiler can warn about a new cause that has no case.
    return "unknown error";
}
