// What every tool beside the shell shares on its command line: --help and --version,
// options with their values, the exit statuses, and the form of its messages
// ("NAME: message" on standard error).
#ifndef QVR_TOOL_CLI_H
#define QVR_TOOL_CLI_H

#include <stdexcept>
#include <string>
#include <vector>

namespace tool {

enum status { STATUS_OK = 0, STATUS_BAD_DATA = 1, STATUS_BAD_USAGE = 2 };

struct identity {
    const char* name;   // as the user types it, e.g. "qvr-import"
    const char* usage;  // the whole --help text; its first line is "Usage: NAME ..."
};

// Wrong arguments: exit 2 after the message and a hint to --help.
struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bad input data or a file that cannot be read or written: exit 1. The message
// names the file, and the line and field where there is one.
struct data_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// printf into a std::string, for the messages of the two errors.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The words of a command line, taken one at a time:
//   while (words.next()) {
//       if (words.is("-o")) out = words.value();
//       else if (words.is("--step")) step = words.number(0, 1e6);
//       else if (words.is_operand()) files.push_back(words.word());
//       else words.unknown();
//   }
class command_line {
public:
    command_line(int argc, char** argv) : argc_(argc), argv_(argv) {}
    bool next();                     // moves to the next word; false past the last
    bool is(const char* option);     // the word is this option ("--x" or "--x=VALUE")
    bool is_operand() const;         // the word is not an option ("-" alone is one)
    const char* word() const;        // the word itself
    const char* value();             // the option's value: after '=' or the next word
    const char* path();              // value() as a file name, which may not be empty
    double number(double low, double high);  // value() as a finite number in [low, high]
    long count(long low, long high);         // value() as a whole number in [low, high]
    // value() read as a float straight from the text (strtof), as the shell reads a
    // typed setting, in [low, high]; reading a double first could round differently.
    float real(float low, float high);
    // value() as a list of such numbers, separated by commas ("0.003,0.01"), each
    // checked alike; at least one, and none empty.
    std::vector<float> reals(float low, float high);
    std::vector<long> counts(long low, long high);
    [[noreturn]] void unknown() const;

private:
    int argc_;
    char** argv_;
    int at_ = 0;
    const char* inline_value_ = nullptr;  // the part after '=' of the current option
    std::string option_;                  // the current option's name, for messages
};

// The value of --separator, as csv_format has it: , ; | "tab" (or a tab) or "space"
// (or a space, for runs of blanks); usage_error for another.
char separator_of(const std::string& word);

// Runs a tool's body with the shared handling around it: --help and --version,
// usage_error (exit 2), data_error and any other std::runtime_error (exit 1), out of
// memory (exit 1), and a failed write or close of standard output (exit 1). Returns
// the exit status.
int run(const identity& id, int argc, char** argv, int (*body)(command_line&));

}  // namespace tool

#endif
