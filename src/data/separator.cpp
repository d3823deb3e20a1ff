#include "separator.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "csv_reader.h"

namespace data {

namespace {

const size_t SAMPLE_BYTES = 64 * 1024;
const size_t SAMPLE_RECORDS = 100;
const char CANDIDATES[] = {',', ';', '\t', '|'};

bool blank(char c) { return c == ' ' || c == '\t'; }

// The number of fields of each whole record in `text` parted by `separator` (' ':
// runs of blanks, none at either end counted), blank lines skipped; the last
// record is left out when the text may end inside it.
std::vector<size_t> field_counts(std::string_view text, char separator, bool whole) {
    std::vector<size_t> counts;
    size_t fields = 1;
    bool quoted = false, any = false, in_blanks = false;
    for (size_t k = 0; k < text.size() && counts.size() < SAMPLE_RECORDS; k++) {
        char c = text[k];
        if (c == '"') quoted = !quoted;
        if (quoted) {
            any = true;
            in_blanks = false;
            continue;
        }
        if (c == '\n') {
            if (any) counts.push_back(fields - (in_blanks ? 1 : 0));
            fields = 1;
            any = in_blanks = false;
            continue;
        }
        if (c == '\r') continue;
        if (separator == ' ') {
            if (blank(c)) {
                if (any && !in_blanks) fields++;
                in_blanks = any;
                continue;
            }
            in_blanks = false;
            any = true;
        } else {
            if (c == separator) fields++;
            if (!blank(c)) any = true;
        }
    }
    if (whole && any && counts.size() < SAMPLE_RECORDS) counts.push_back(fields - (in_blanks ? 1 : 0));
    return counts;
}

// Every record after the first as many fields, two at least, and the first as
// many or, with `header_short`, one fewer (a header over row names): that many;
// else 0.
size_t same_count(const std::vector<size_t>& counts, bool header_short) {
    if (counts.empty()) return 0;
    size_t n = counts.size() > 1 ? counts[1] : counts[0];
    if (n < 2 || (counts[0] != n && !(header_short && counts[0] + 1 == n))) return 0;
    for (size_t k = 1; k < counts.size(); k++)
        if (counts[k] != n) return 0;
    return n;
}

// A separator that parts the header as it parts the rows comes before one that
// leaves the header one field short: in a file of semicolons whose rows each hold
// one decimal comma, the comma parts every row in two and the header not at all.
char detect(std::string_view start, bool whole) {
    separator_line named = leading_separator_line(start);
    if (named.length > 0) return named.separator;
    char best = 0;
    size_t most = 0;
    for (bool header_short : {false, true}) {
        for (char c : CANDIDATES) {
            size_t n = same_count(field_counts(start, c, whole), header_short);
            if (n > most) best = c, most = n;
        }
        if (best != 0) return best;
        if (same_count(field_counts(start, ' ', whole), header_short) > 0) return ' ';
    }
    for (char c : CANDIDATES) {
        std::vector<size_t> counts = field_counts(start, c, true);
        if (!counts.empty() && counts[0] > most) best = c, most = counts[0];
    }
    return most > 1 ? best : ',';
}

}  // namespace

char detect_separator(std::string_view start) { return detect(start, true); }

char detect_separator_of(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw bad_data(path + ": cannot be read: " + std::strerror(errno));
    std::vector<char> buffer(SAMPLE_BYTES);
    size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    bool whole = n < buffer.size() && std::feof(f);
    int error = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (error != 0) throw bad_data(path + ": cannot be read: " + std::strerror(error));
    std::string_view start(buffer.data(), n);
    if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);
    return detect(start, whole);
}

}  // namespace data
