#include "csv_reader.h"

#include <csv.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

namespace data {

namespace {

const size_t READ_BLOCK = 1 << 20;
// Bounds on what one field and one record may hold, so that a file without line
// breaks (a device of zeros, a binary file) stops the reading with a message instead
// of filling memory.
const size_t FIELD_MAX = 1 << 20, RECORD_MAX = 16 << 20;
const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

// Whether a file starts as one in UTF-16 does (as spreadsheets save "Unicode text"):
// its every other byte is 0, which would read as one long field a line.
bool utf16_mark(const char* at, size_t n) {
    return n >= 2 && ((at[0] == '\xFF' && at[1] == '\xFE') || (at[0] == '\xFE' && at[1] == '\xFF'));
}

std::string file_message(const std::string& path, const char* what) {
    return path + ": " + what;
}

// The state of one reading, shared with libcsv's two callbacks. The file is fed to
// the parser a physical line at a time, so that `line` is the line being parsed.
struct reading {
    const std::function<void(const csv_record&)>* each;
    std::string text;             // the current record's fields, each ended by '\0'
    std::vector<size_t> starts;   // where each field begins in `text`
    csv_record record;
    unsigned long line = 1;
    bool record_open = false;     // a byte of the current record has been fed
    const char* too_long = nullptr;  // what went past its bound, once something did
    std::exception_ptr failure;   // from each(), raised again once libcsv has returned

    // Marks where a record starts: at the first byte that is not a line break.
    void note_start(const char* piece, size_t n) {
        // A record can arrive in several pieces, through a quoted line break or a block boundary;
        // the first piece fixes its line.
        if (record_open) return;
        for (size_t k = 0; k < n; k++) {
            if (piece[k] != '\r' && piece[k] != '\n') {
                record_open = true;
                record.line = line;
                return;
            }
        }
    }
};

// Past a bound, the rest of the record is not kept: the reading stops once libcsv returns.
void end_of_field(void* field, size_t n, void* context) {
    reading& r = *static_cast<reading*>(context);
    if (n > FIELD_MAX && !r.too_long) r.too_long = "a field longer than 1 MiB";
    if (r.text.size() + n > RECORD_MAX && !r.too_long) r.too_long = "a record longer than 16 MiB";
    if (r.too_long) return;
    r.starts.push_back(r.text.size());
    if (n > 0) r.text.append(static_cast<const char*>(field), n);
    r.text.push_back('\0');
}

void end_of_record(int, void* context) {
    reading& r = *static_cast<reading*>(context);
    r.record_open = false;
    if (!r.failure && !r.too_long) {
        r.record.fields.clear();
        for (size_t k = 0; k < r.starts.size(); k++) {
            size_t end = k + 1 < r.starts.size() ? r.starts[k + 1] - 1 : r.text.size() - 1;
            r.record.fields.emplace_back(r.text.data() + r.starts[k], end - r.starts[k]);
        }
        try {
            (*r.each)(r.record);
        } catch (...) {
            r.failure = std::current_exception();
        }
    }
    r.text.clear();
    r.starts.clear();
}

// Where runs of blanks separate the fields, each run outside quotes becomes one
// space, the parser's separator, and runs at either end of a line go: the text
// that the parser then reads as fields separated by single spaces.
class blank_runs {
public:
    const std::string& squeeze(const char* piece, size_t n) {
        out_.clear();
        for (size_t k = 0; k < n; k++) {
            char c = piece[k];
            if (!quoted_ && (c == ' ' || c == '\t')) {
                blank_ = !line_start_;
                continue;
            }
            if (!quoted_ && (c == '\r' || c == '\n')) {
                blank_ = false;
                line_start_ = c == '\n';
            } else {
                if (blank_) out_.push_back(' ');
                blank_ = line_start_ = false;
                if (c == '"') quoted_ = !quoted_;
            }
            out_.push_back(c);
        }
        return out_;
    }

private:
    std::string out_;
    bool quoted_ = false, blank_ = false, line_start_ = true;
};

int no_blanks(unsigned char) { return 0; }

struct parser {
    csv_parser p;
    explicit parser(char separator) {
        if (csv_init(&p, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) throw std::bad_alloc();
        csv_set_delim(&p, static_cast<unsigned char>(separator));
        // Blanks around a field are trimmed (libcsv never counts the separator as
        // one); where blanks are the separator, squeeze() left none to trim.
        if (separator == ' ') csv_set_space_func(&p, no_blanks);
    }
    ~parser() { csv_free(&p); }
};

void raise_parse_error(const std::string& path, csv_parser& p, unsigned long line) {
    if (csv_error(&p) == CSV_ENOMEM || csv_error(&p) == CSV_ETOOBIG) throw std::bad_alloc();
    throw bad_data(line_message(path, line, "a quote out of place (a quoted field must be quoted whole, its quotes doubled)"));
}

// bad_data once a field or a record has gone past its bound; the field being parsed
// counts with what libcsv holds of it so far.
void check_bounds(const std::string& path, const parser& ps, reading& r) {
    if (!r.too_long && ps.p.entry_pos > FIELD_MAX) r.too_long = "a field longer than 1 MiB";
    if (!r.too_long && r.text.size() + ps.p.entry_pos > RECORD_MAX) r.too_long = "a record longer than 16 MiB";
    if (r.too_long) throw bad_data(line_message(path, r.record.line, r.too_long));
}

// Feeds one piece of a line (or the whole line with its '\n') to the parser.
void feed(const std::string& path, parser& ps, reading& r, const char* piece, size_t n) {
    r.note_start(piece, n);
    if (csv_parse(&ps.p, piece, n, end_of_field, end_of_record, &r) != n) raise_parse_error(path, ps.p, r.line);
    if (r.failure) std::rethrow_exception(r.failure);
    check_bounds(path, ps, r);
}

}  // namespace

csv_reader::csv_reader(const std::string& path, char separator)
    : path_(path), separator_(separator), file_(std::fopen(path.c_str(), "rb")) {
    if (file_ == nullptr) throw bad_data(file_message(path_, (std::string("cannot be read: ") + std::strerror(errno)).c_str()));
}

separator_line leading_separator_line(std::string_view start) {
    separator_line found;
    if (start.size() < 5 || start.substr(0, 4) != "sep=" || start[4] == '\0' || std::strchr(",;\t| ", start[4]) == nullptr) return found;
    std::string_view rest = start.substr(5);
    size_t ending = rest.empty() ? 0 : rest.substr(0, 1) == "\n" ? 1 : rest.substr(0, 2) == "\r\n" ? 2 : std::string_view::npos;
    if (ending == std::string_view::npos) return found;
    found.length = 5 + ending;
    found.separator = start[4];
    return found;
}

csv_reader::~csv_reader() { std::fclose(file_); }

void csv_reader::read_all(const std::function<void(const csv_record&)>& each) {
    if (read_before_ && std::fseek(file_, 0, SEEK_SET) != 0)
        throw bad_data(file_message(path_, "cannot be read twice (is it a pipe?)"));
    read_before_ = true;
    parser ps(separator_);
    blank_runs blanks;
    reading r;
    r.each = &each;
    std::unique_ptr<char[]> block(new char[READ_BLOCK]);
    bool first = true;
    size_t n;
    while ((n = std::fread(block.get(), 1, READ_BLOCK, file_)) > 0) {
        const char* at = block.get();
        const char* end = at + n;
        if (first && n >= 3 && std::memcmp(at, BYTE_ORDER_MARK, 3) == 0) at += 3;
        if (first && utf16_mark(at, n))
            throw bad_data(file_message(path_, "the file is in UTF-16 (it begins with its byte-order mark); save it as UTF-8"));
        if (first) {
            size_t skip = leading_separator_line(std::string_view(at, end - at)).length;
            if (skip > 0) at += skip, r.line++;
        }
        first = false;
        while (at < end) {
            const char* newline = static_cast<const char*>(std::memchr(at, '\n', end - at));
            const char* stop = newline != nullptr ? newline + 1 : end;
            if (separator_ == ' ') {
                const std::string& squeezed = blanks.squeeze(at, stop - at);
                feed(path_, ps, r, squeezed.data(), squeezed.size());
            } else {
                feed(path_, ps, r, at, stop - at);
            }
            if (newline != nullptr) r.line++;
            at = stop;
        }
    }
    if (std::ferror(file_)) throw bad_data(file_message(path_, (std::string("cannot be read: ") + std::strerror(errno)).c_str()));
    unsigned long start = r.record.line;
    if (csv_fini(&ps.p, end_of_field, end_of_record, &r) != 0)
        throw bad_data(line_message(path_, start, "a quoted field is not closed"));
    if (r.failure) std::rethrow_exception(r.failure);
    check_bounds(path_, ps, r);
}

}  // namespace data
