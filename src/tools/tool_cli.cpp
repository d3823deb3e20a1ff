/*
 * Walks a tool's command line word by word and turns the errors its body throws into a message and
 * an exit status. run() answers --help and --version first, then gives the body a command_line.
 * There next() moves to a word, is() recognises an option and remembers its name and any value
 * after '=', and the value readers take that value or the following word. Errors travel as
 * exceptions up to run_body(), and standard output is flushed last, so that a failed write can
 * still change the status.
 */
#include "tool_cli.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/version.h"
#include "io/write_signals.h"

namespace tool {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char small[512];
    va_list again;
    // The first vsnprintf uses up args, so a second pass over a long text needs a copy made
    // beforehand.
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    std::string text;
    if (n < 0) {
        // A negative count is a formatting error; the bare format string then still gives the
        // message some text.
        text = fmt;
    } else if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, n);
    } else {
        // n leaves out the terminating null, but vsnprintf writes it, so the string is one longer
        // during the call and is cut back afterwards. A text of exactly 512 characters already
        // comes here.
        text.resize(n + 1);
        std::vsnprintf(&text[0], n + 1, fmt, again);
        text.resize(n);
    }
    va_end(again);
    return text;
}

bool command_line::next() {
    // Without this reset, value() would return the '=' part of an earlier option for the new word.
    inline_value_ = nullptr;
    option_.clear();
    // at_ starts on the program's name, so the first call lands on argv[1].
    return ++at_ < argc_;
}

bool command_line::is(const char* option) {
    const char* w = argv_[at_];
    size_t n = std::strlen(option);
    // Only a prefix is compared here; the character after it decides. "--step" matches "--step"
    // and "--step=2" but not "--steps".
    if (std::strncmp(w, option, n) != 0) return false;
    // Long options also take their value as --name=VALUE.
    if (w[n] == '=' && option[0] == '-' && option[1] == '-') {
        inline_value_ = w + n + 1;
    } else if (w[n] != '\0') {
        return false;
    }
    option_ = option;
    return true;
}

bool command_line::is_operand() const {
    const char* w = argv_[at_];
    return w[0] != '-' || w[1] == '\0';
}

const char* command_line::word() const { return argv_[at_]; }

const char* command_line::value() {
    if (inline_value_ != nullptr) return inline_value_;
    if (at_ + 1 >= argc_) throw usage_error(format("option %s needs a value", option_.c_str()));
    // The next word is taken as it stands, even with a leading '-', so that "--low -3" reads a
    // negative number. Moving at_ keeps next() from offering the value as an option, and means
    // that a second call for the same option would take another word.
    return argv_[++at_];
}

const char* command_line::path() {
    const char* v = value();
    if (*v == '\0') throw usage_error(format("option %s: the file name is empty", option_.c_str()));
    return v;
}

// Reads the option's value with strtod or strtol and checks that all of it is a
// number in [low, high].
template <typename T, typename Parse>
T parsed_value(const char* text, const std::string& option, T low, T high, Parse parse, const std::string& kind) {
    char* end = nullptr;
    // strtod and its kin set errno on failure but do not clear it, so an old ERANGE would refuse a
    // good number.
    errno = 0;
    T v = parse(text, &end);
    // An empty text leaves end at its start, and "12x" leaves it on the x; both are refused, as is
    // a value outside the type's range.
    bool whole = end != text && *end == '\0' && errno != ERANGE;
    // The range test is negated as a whole so that a NaN, which compares false with both ends, is
    // refused.
    if (!whole || !(v >= low && v <= high))
        throw usage_error(format("option %s: '%s' is not %s", option.c_str(), text, kind.c_str()));
    return v;
}

namespace {

double to_double(const char* t, char** e) { return std::strtod(t, e); }
float to_float(const char* t, char** e) { return std::strtof(t, e); }
long to_long(const char* t, char** e) { return std::strtol(t, e, 10); }

std::string real_kind(double low, double high) { return format("a number from %g to %g", low, high); }
std::string count_kind(long low, long high) { return format("a whole number from %ld to %ld", low, high); }

}  // namespace

double command_line::number(double low, double high) {
    return parsed_value(value(), option_, low, high, to_double, real_kind(low, high));
}

float command_line::real(float low, float high) {
    return parsed_value(value(), option_, low, high, to_float, real_kind(low, high));
}

long command_line::count(long low, long high) {
    return parsed_value(value(), option_, low, high, to_long, count_kind(low, high));
}

namespace {

// The items of a list separated by commas; usage_error where one is empty.
std::vector<std::string> list_items(const char* text, const std::string& option) {
    std::vector<std::string> items;
    std::string list = text;
    for (std::string::size_type from = 0;;) {
        std::string::size_type comma = list.find(',', from);
        // At the last item comma is npos, and substr then takes the rest of the list.
        items.push_back(list.substr(from, comma == std::string::npos ? comma : comma - from));
        // Tested before the return, so that a trailing comma, as in "0.1,", is refused as well.
        if (items.back().empty()) throw usage_error(format("option %s: '%s' has an empty item", option.c_str(), text));
        if (comma == std::string::npos) return items;
        from = comma + 1;
    }
}

}  // namespace

std::vector<float> command_line::reals(float low, float high) {
    std::vector<float> v;
    for (const std::string& item : list_items(value(), option_))
        v.push_back(parsed_value(item.c_str(), option_, low, high, to_float, real_kind(low, high)));
    return v;
}

std::vector<long> command_line::counts(long low, long high) {
    std::vector<long> v;
    for (const std::string& item : list_items(value(), option_))
        v.push_back(parsed_value(item.c_str(), option_, low, high, to_long, count_kind(low, high)));
    return v;
}

void command_line::unknown() const {
    throw usage_error(is_operand() ? format("unexpected argument: %s", word())
                                   : format("unknown option: %s", word()));
}

namespace {

// --help or --version anywhere on the line answers alone, before anything runs.
int answer_help_or_version(const identity& id, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(id.usage, stdout);
            return STATUS_OK;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s (%s)\n", id.name, QVR_NAME_AND_VERSION);
            return STATUS_OK;
        }
    }
    // No exit status is negative, so run_body() can tell "not answered" from STATUS_OK, which is
    // 0.
    return -1;
}

// What went to standard output must have reached it: a full disk or a closed pipe
// is a failure, not a success.
int flush_standard_output(const identity& id, int status) {
    // ferror remembers an earlier failed write that a successful flush would not show, and fclose
    // reports errors that appear only on closing. It must stand last, as the stream cannot be used
    // after it.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", id.name, std::strerror(errno));
        // A failure the body already reported keeps its own status.
        return status == STATUS_OK ? STATUS_BAD_DATA : status;
    }
    return status;
}

int run_body(const identity& id, int argc, char** argv, int (*body)(command_line&)) {
    int answered = answer_help_or_version(id, argc, argv);
    if (answered >= 0) return answered;
    command_line words(argc, argv);
    try {
        // The handlers are tried in order. usage_error and data_error derive from
        // std::runtime_error, so theirs must stay ahead of it, or wrong usage would exit with
        // STATUS_BAD_DATA.
        return body(words);
    } catch (const usage_error& e) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", id.name, e.what(), id.name);
        return STATUS_BAD_USAGE;
    } catch (const data_error& e) {
        std::fprintf(stderr, "%s: %s\n", id.name, e.what());
        return STATUS_BAD_DATA;
    } catch (const std::runtime_error& e) {
        // The libraries' own errors about their input (the data library's bad_data).
        std::fprintf(stderr, "%s: %s\n", id.name, e.what());
        return STATUS_BAD_DATA;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", id.name);
        return STATUS_BAD_DATA;
    }
}

}  // namespace

int run(const identity& id, int argc, char** argv, int (*body)(command_line&)) {
    write_signals_ignore();
    return flush_standard_output(id, run_body(id, argc, argv, body));
}

char separator_of(const std::string& word) {
    // The whole word is compared, so ",," is refused instead of being cut to its first character.
    if (word == "," || word == ";" || word == "|") return word[0];
    if (word == "tab" || word == "\t") return '\t';
    if (word == "space" || word == " ") return ' ';
    throw usage_error("--separator: '" + word + "' is none of , ; | tab space");
}

}  // namespace tool
