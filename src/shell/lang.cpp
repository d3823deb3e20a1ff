// The command shell. Every text the program writes to the console is in the tables
// at the top of this file; the progress line's frame is in progress.cpp, that of
// slow work in work_progress.cpp, and the log's records in train_report.cpp.
#include "lang.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "console.h"
#include "io/file_error.h"
#include "io/file_replace.h"
#include "io/format.h"
#include "line_editor.h"
#include "core/net.h"
#include "io/pipe_open.h"
#include "progress.h"
#include "core/train_report.h"
#include "core/version.h"
#include "work_progress.h"

// ---------------------------------------------------------------- texts

namespace {

const char PROMPT[] = ">";
const char BANNER[] = QVR_NAME_AND_VERSION "\nType help for the list of commands.\n\n";
const char END_OF_INPUT[] = "\n";

const char UNKNOWN_COMMAND[] = "\n  Unknown command !\n\n";
const char BAD_PARAMETER[] = "\n  Bad parameter !\n\n";
const char BAD_PARAMATER[] = "\n  Bad paramater !\n\n";  // info's own wording
const char NOT_ENOUGH_MEMORY[] = "\n  Not enough memory !\n\n";

const char NET_INFO[] =
    "\n  Number of neurons: %lu\n  Number of input neurons: %lu\n  Number of hidden neurons: %lu\n"
    "  Number of output neurons: %lu\n  Number of samples: %lu\n\n";
const char NEURON_INFO[] = "\n  Output value: %f\n  Error value: %f\n  Expected output: %f\n\n";

const char NO_NETWORK[] = "\n  No network has been defined !\n\n";
const char SAMPLE_PROMPT[] = ">>";
const char BAD_SAMPLE[] = "\n  Bad sample, no sample has been defined !\n\n";
const char SAMPLES_DEFINED[] = "\n  %lu samples have been defined.\n\n";

const char BAD_INPUT[] = "\n  Bad input !\n\n";
const char RUN_OUTPUT[] = "\n  Output:";
const char RUN_BIT[] = "%1i";
const char RUN_ERROR[] = "\n  Error: %f\n\n";

const char ALL_SETTINGS[] = "\n  step=%f\n  alpha=%f\n  border=%f\n  check=%i\n\n";
const char STEP_SETTING[] = "\n  step=%f\n\n";
const char ALPHA_SETTING[] = "\n  alpha=%f\n\n";
const char BORDER_SETTING[] = "\n  border=%f\n\n";
const char CHECK_SETTING[] = "\n  check=%i\n\n";

const char LEARN_BAD_PARAMETER[] = "\n  Bad parameter !";  // learn's, without the empty line
const char LEARN_START[] = "\n";
const char CONVERGED_BELL[] = "\a";  // the moment training reaches the limit
const char LEARN_END[] = "\n\n\a";
const char DIVERGED_END[] = "\n\n  Training has diverged, the error is not a number !\n\n";  // no bell
const char PUSHING[] = "\t Pushing ...\n";

const char LOAD_FAILED[] = "\n  Error while loading network from the file: %s\n\n";
const char SAVE_FAILED[] = "\n  Error while saving the network into file: %s\n\n";
const char LOG_CREATE_FAILED[] = "\n  Error while creating logfile: %s\n\n";
const char LOG_CLOSE_FAILED[] = "\n  Error while closing the logfile !\n\n";
const char NO_LOGFILE[] = "\n  No logfile has been opened !\n\n";

// On standard error, at a terminal only: why a file command failed, after its message
// ("qvr: a.txt: Permission denied"), and what training did with the keys typed while
// it ran.
const char FILE_FAILED_WHY[] = "qvr: %s: %s\n";
const char LOG_RECORDS_LOST[] = "a record could not be written";
const char KEYS_IGNORED[] = "qvr: %lu characters typed during training were ignored;"
                            " lines typed while learn runs do not run\n";
const char KEY_IGNORED[] = "qvr: 1 character typed during training was ignored;"
                           " lines typed while learn runs do not run\n";

// What the progress line of slow work names (terminal only).
const char BUILDING[] = "Building the network";
const char LOADING[] = "Loading the network";
const char SAVING[] = "Saving the network";
const char OPENING_LOG[] = "Opening the logfile";

const char HELP_OVERVIEW[] =
    "\n  Syntax: help <topic>\n\n  The following topics are aviable:\n\n"
    "  \tinfo\tlearn\tload\tlog\tnet\tpush\n\tsample\tsave\tset\trun\tquit\n\n";

struct help_page {
    const char* topic;
    const char* text;
};

// In the order in which topics are matched.
const help_page HELP_PAGES[] = {
    {"info",
     "\n  Syntax: info net\n          info neu <n1> <n2> \n\n  n1 - layer number\n  n2 - neuron number\n\n"
     "  'info' displays information about current network or a specific neuron.\n\n"},
    {"learn",
     "\n  Syntax: learn <n1>\n\n  n1 - expected maximum error value\n\n"
     "  'learn' teaches the network with the help of defined samples. While\n"
     "  learning the error value of the network will be tested after every\n"
     "  'check' iteration, and if it greater then 'border' then the whole\n  network will be pushed.\n\n"},
    {"load",
     "\n  Syntax: load <filename>\n\n"
     "  'load' loads a neural sytem from a file. The file contains the structure\n"
     "  of the network, values of the weights and the samples for learning. This\n"
     "  is an ordinary ASCII file that you can edit and save as you want.\n\n"},
    {"log",
     "\n  Syntax: log [<filename>]\n\n"
     "  'log' opens a log file. While learning information about the network will\n"
     "  be sent after each iteration to log file. 'log' without parameters closes\n  the current logfile.\n\n"},
    {"net",
     "\n  Syntax: net <n1> <n2> <n3>\n\n  n1 - number of input neurons\n  n2 - number of hidden neurons\n"
     "  n3 - number of output neurons\n\n"
     "  'net' creates a new network and erases the previous network without\n  saving it.\n\n"},
    {"sample",
     "\n  Syntax: sample <n1> \n\n  n1 - number of samples\n\n"
     "  'sample' creates a new collection of samples and erases the previous\n"
     "  samples without saving. After 'sample' command you must type n1 line\n"
     "  with two binary numbesr in it. The first number is the input pattern\n"
     "  and the second is the expected output.\n\n  For example if you have a 3-2-5 neural network:\n\n"
     "  #   >sample 3\n  #   >>001 01001\n  #   >>011 01101\n  #   >>111 11111\n  #\n"
     "  #     3 samples have been defined.\n\n"},
    {"save",
     "\n  Syntax: save <filename>\n\n"
     "  'save' saves the neural sytem into a file. The file contains the\n"
     "  structure of the network, value of weigthts and samples for learning.\n"
     "  This is an ordinary ACSII file you can edit and reload it as you want.\n\n"},
    {"set",
     "\n  Syntax: set [[<var>] <n1>]\n\n  var - the name of the variabble\n  n1 - the value of the variable\n\n"
     "  'set' sets the enviroment variables. Without <n1> parameter 'set' displays\n"
     "  the current value of the variable, with no parameters 'set' displays the \n"
     "  value of each variables. The following variables are aviable:\n\n"
     "      step - step of iteration, use values betwen 0 and 1\n"
     "      alpha - momentum parameter, use values betwen 0 and 1\n"
     "      border - the border of error checking\n"
     "      check - the position of error checking\n\n"
     "  While learning the error value of the neurons will be tested after\n"
     "  every 'check' iteration, and if it is greater then 'border' then the whole\n"
     "  network will be pushed.\n\n"},
    {"push", "\n  Syntax: push\n\n  'push' loads random numbers into each weights.\n\n"},
    {"run",
     "\n  Syntax: run <n1> [<n2>] \n\n  n1 - binary number, the input pattern\n"
     "  n2 - binary number , the expected output\n\n"
     "  'run' calculates the output of every neuron in the network.\n\n"
     "  For example if you have a 3-2-5 neural network:\n\n  #   >run 001 01001\n\n  or\n\n  #   >run 011\n\n"},
    {"quit",
     "\n  Syntax: quit\n\n"
     "  'quit' exits from the program. The 'quit' command closes the current\n"
     "  log file, but doesn't save the current network!\n\n"},
};

// ---------------------------------------------------------------- shell state

const int LINE_READ_LIMIT = 78;  // 77 characters and the null character
const float NO_NUMBER = -99999.0f;  // the value of a word that does not start with a number

}  // namespace

shell_state shell;

// ---------------------------------------------------------------- line input

namespace {

completion complete_command_line(const std::vector<std::string>& words_before);

// Prompts with `prompt` and reads into the buffer at lp; -1 at the end of input, and
// once standard output's reader has gone, which ends the session as the end does. The
// prompt is flushed before the read, so that it is seen while the program waits.
// At a terminal, `complete` serves Tab (none when null).
int read_line(const char* prompt, completer complete) {
    bool got;
    if (shell.editing && !shell.input_ended) {
        got = line_editor_gets(prompt, complete, shell.lp, LINE_READ_LIMIT);
    } else {
        std::fputs(prompt, stdout);
        console_flush_output();
        got = !shell.input_ended && !console_output_closed() && std::fgets(shell.lp, LINE_READ_LIMIT, stdin) != nullptr;
    }
    if (!got) {
        shell.input_ended = true;
        *shell.lp = '\0';
        return -1;
    }
    return 0;
}

}  // namespace

int edit_line() { return read_line(PROMPT, complete_command_line); }

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

char* lex() {
    while (is_blank(*shell.lp)) shell.lp++;
    char* word = shell.lp;
    while (*shell.lp != '\0' && !is_blank(*shell.lp)) shell.lp++;
    if (*shell.lp != '\0') *shell.lp++ = '\0';
    return word;
}

param_c get_param() {
    param_c p;
    std::snprintf(p.text, sizeof p.text, "%s", lex());
    p.value = NO_NUMBER;
    std::sscanf(p.text, "%f ", &p.value);
    return p;
}

// ---------------------------------------------------------------- helpers

namespace {

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// 2^64 for a 64-bit count: the first float that no count can hold.
const float COUNT_LIMIT = 2.0f * (float)(1UL << (std::numeric_limits<unsigned long>::digits - 1));

enum count_result { COUNT_OK, COUNT_BAD, COUNT_TOO_LARGE };

// A typed count, truncated toward zero; it must be at least 1. The float is
// converted only once it is known to fit.
count_result to_count(float v, unsigned long& n) {
    if (std::isnan(v) || v < 1) return COUNT_BAD;
    if (!(v < COUNT_LIMIT)) return COUNT_TOO_LARGE;
    n = (unsigned long)v;
    return COUNT_OK;
}

// The value of a pattern character: 0 or 1, or -1 for any other character.
int bit(char c) { return c == '0' ? 0 : c == '1' ? 1 : -1; }

// Sets `field` of neurons first, first + 1, ... from the characters of `bits`;
// stops at the first character that is not 0 or 1 (the earlier ones stay set).
bool set_bits(const char* bits, unsigned long first, float neu_c::*field) {
    for (unsigned long j = 0; bits[j] != '\0'; j++) {
        int b = bit(bits[j]);
        if (b < 0) return false;
        shell.net->neuron(first + j)->*field = (float)b;
    }
    return true;
}

// A pattern word of exactly n characters 0 and 1, stored as 0.0 and 1.0.
bool read_pattern(const char* bits, unsigned long n, float* dest) {
    if (std::strlen(bits) != n) return false;
    for (unsigned long j = 0; j < n; j++) {
        int b = bit(bits[j]);
        if (b < 0) return false;
        dest[j] = (float)b;
    }
    return true;
}

// After a file command's fixed message, a person at a terminal also reads why it
// failed, on standard error; a script's output stays the fixed messages alone.
void say_why(const char* name, const std::string& reason) {
    if (!shell.editing) return;
    std::fflush(stdout);
    std::fprintf(stderr, FILE_FAILED_WHY, name, reason.c_str());
}

// A record that could not be written earlier also makes the close fail: the file
// on disk is then incomplete. The cause is known when the last records fail too.
void close_log() {
    int error = std::fflush(shell.logfile) != 0 ? errno : 0;
    bool write_failed = std::ferror(shell.logfile) != 0 || shell.log_sync_failed;
    if (std::fclose(shell.logfile) != 0 && error == 0) error = errno;
    if (error != 0 || write_failed) {
        std::fputs(LOG_CLOSE_FAILED, stdout);
        say_why(shell.log_name.c_str(), shell.log_waits.stopped() ? "stopped"
                                  : error != 0        ? std::strerror(error)
                                                      : LOG_RECORDS_LOST);
    }
    shell.logfile = nullptr;
    shell.log_sync_failed = false;
}

// Puts the records written so far on disk, so that neither a signal nor a crash
// after a learn loses any. Only a regular file can be synced; a pipe or a terminal
// has the records once they are flushed.
void sync_log() {
    if (std::fflush(shell.logfile) != 0) return;  // ferror() reports it at the close
    struct stat st;
    int fd = fileno(shell.logfile);
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd) != 0) shell.log_sync_failed = true;
}

// ---------------------------------------------------------------- network commands

void cmd_info_neuron() {
    param_c layer = get_param();
    param_c number = get_param();
    float n1 = layer.value, n2 = number.value;
    if (std::isnan(n1) || std::isnan(n2) || n1 < 1 || n1 > 3 || n2 < 1) {
        std::fputs(BAD_PARAMETER, stdout);
        return;
    }
    int l = (int)n1 - 1;
    unsigned long first[3] = {0, shell.net->n_in, shell.net->n_in + shell.net->n_hid};
    unsigned long size[3] = {shell.net->n_in, shell.net->n_hid, shell.net->n_out};
    // Beyond 2^24 the float comparison alone can let an index past the layer through.
    if (n2 > (float)size[l] || !(n2 < COUNT_LIMIT) || (unsigned long)n2 - 1 >= size[l]) {
        std::fputs(BAD_PARAMETER, stdout);
        return;
    }
    const neu_c* n = shell.net->neuron(first[l] + (unsigned long)n2 - 1);
    std::printf(NEURON_INFO, printable(n->out), printable(n->err), printable(n->target));
}

const char INFO_NET[] = "net";
const char INFO_NEU[] = "neu";

bool cmd_info() {
    param_c what = get_param();
    if (same(what.text, INFO_NET))
        std::printf(NET_INFO, shell.net->n_neu, shell.net->n_in, shell.net->n_hid, shell.net->n_out,
                    shell.net->n_sample);
    else if (same(what.text, INFO_NEU))
        cmd_info_neuron();
    else
        std::fputs(BAD_PARAMATER, stdout);
    return true;
}

bool cmd_net() {
    param_c p[3] = {get_param(), get_param(), get_param()};
    unsigned long size[3] = {0, 0, 0};
    count_result r[3];
    for (int k = 0; k < 3; k++) r[k] = to_count(p[k].value, size[k]);
    for (int k = 0; k < 3; k++) {
        if (r[k] == COUNT_BAD) {
            std::fputs(BAD_PARAMETER, stdout);
            return true;
        }
    }
    for (int k = 0; k < 3; k++) {
        if (r[k] == COUNT_TOO_LARGE) {
            std::fputs(NOT_ENOUGH_MEMORY, stdout);
            return true;
        }
    }
    if (!net_c::can_hold(size[0], size[1], size[2], 0)) {
        std::fputs(NOT_ENOUGH_MEMORY, stdout);
        return true;
    }
    shell.net.reset();
    shell.net.reset(new net_c());
    work_progress_begin(BUILDING);
    shell.net->set(size[0], size[1], size[2], shell.rand16);
    work_progress_end();
    // A build that Ctrl-C stopped leaves the empty network, as a failed one does.
    if (shell.net->n_neu == 0 && !console_interrupted()) std::fputs(NOT_ENOUGH_MEMORY, stdout);
    return true;
}

bool cmd_push() {
    shell.net->push(shell.rand16);
    return true;
}

// Reads sample s into the two buffers; false for a bad line or the end of input.
bool read_sample(unsigned long s, float* in, float* out) {
    shell.lp = shell.line;
    if (read_line(SAMPLE_PROMPT, nullptr) < 0) return false;
    param_c input = get_param();
    param_c output = get_param();
    return read_pattern(input.text, shell.net->n_in, in + s * shell.net->n_in) &&
           read_pattern(output.text, shell.net->n_out, out + s * shell.net->n_out);
}

bool cmd_sample() {
    if (shell.net->n_neu == 0) {
        std::fputs(NO_NETWORK, stdout);
        return true;
    }
    param_c count = get_param();
    unsigned long n = 0;
    count_result r = to_count(count.value, n);
    if (r == COUNT_BAD) {
        std::fputs(BAD_PARAMETER, stdout);
        return true;
    }
    if (r == COUNT_TOO_LARGE || !net_c::can_hold(shell.net->n_in, shell.net->n_hid, shell.net->n_out, n)) {
        std::fputs(NOT_ENOUGH_MEMORY, stdout);
        return true;
    }
    float* in = new (std::nothrow) float[n * shell.net->n_in];
    float* out = new (std::nothrow) float[n * shell.net->n_out];
    if (in == nullptr || out == nullptr) {
        delete[] in;
        delete[] out;
        std::fputs(NOT_ENOUGH_MEMORY, stdout);
        return true;
    }
    for (unsigned long s = 0; s < n; s++) {
        if (!read_sample(s, in, out)) {
            delete[] in;
            delete[] out;
            std::fputs(BAD_SAMPLE, stdout);
            return true;
        }
    }
    shell.net->set_sample(n, in, out);
    std::printf(SAMPLES_DEFINED, n);
    return true;
}

bool cmd_run() {
    param_c input = get_param();
    if (std::strlen(input.text) != shell.net->n_in) {
        std::fputs(BAD_INPUT, stdout);
    } else if (!set_bits(input.text, 0, &neu_c::out)) {
        std::fputs(BAD_INPUT, stdout);
        return true;
    }
    param_c expected = get_param();
    if (std::strlen(expected.text) == shell.net->n_out &&
        !set_bits(expected.text, shell.net->n_neu - shell.net->n_out, &neu_c::target)) {
        std::fputs(BAD_INPUT, stdout);
        return true;
    }
    shell.net->calc_outputs();
    if (shell.net->n_out == 0) return true;
    float& error = shell.error;
    error = 0;
    std::fputs(RUN_OUTPUT, stdout);
    for (unsigned long k = 0; k < shell.net->n_out; k++) {
        neu_c* n = shell.net->output_neuron(k);
        n->calc_error();
        std::printf(RUN_BIT, n->out >= 0.5f ? 1 : 0);
        error = error + n->err * n->err;
    }
    std::printf(RUN_ERROR, printable(error / 2));
    return true;
}

struct float_setting {
    const char* name;
    float shell_state::*var;
    const char* shown;  // written when a value is refused
};

const float_setting FLOAT_SETTINGS[] = {
    {"step", &shell_state::stp, STEP_SETTING},
    {"alpha", &shell_state::alp, ALPHA_SETTING},
    {"border", &shell_state::border, BORDER_SETTING},
};
const char CHECK_NAME[] = "check";  // the one setting that is a count

// 2^31: the first float that an int cannot hold.
const float INT_LIMIT = 2.0f * (float)(1 << (std::numeric_limits<int>::digits - 1));

bool cmd_set() {
    param_c name = get_param();
    if (name.text[0] == '\0') {
        std::printf(ALL_SETTINGS, printable(shell.stp), printable(shell.alp), printable(shell.border), shell.check);
        return true;
    }
    float v = get_param().value;
    for (const float_setting& s : FLOAT_SETTINGS) {
        if (!same(name.text, s.name)) continue;
        if (v > 0 && std::isfinite(v))
            shell.*s.var = v;
        else
            std::printf(s.shown, printable(shell.*s.var));
        return true;
    }
    if (same(name.text, CHECK_NAME)) {
        if (v >= 0 && v < INT_LIMIT)
            shell.check = (int)v;
        else
            std::printf(CHECK_SETTING, shell.check);
        return true;
    }
    std::fputs(BAD_PARAMETER, stdout);
    return true;
}

// ---------------------------------------------------------------- training

// Keys are read only from a terminal, so only a person sees this: a line pasted after
// learn has gone, and must be typed again at the prompt.
void say_keys_ignored(unsigned long n) {
    if (n == 1)
        std::fputs(KEY_IGNORED, stderr);
    else
        std::fprintf(stderr, KEYS_IGNORED, n);
}

bool cmd_learn() {
    float limit = get_param().value;
    if (!(limit > 0)) {
        std::fputs(LEARN_BAD_PARAMETER, stdout);
        return true;
    }
    shell.iter = 0;
    std::fputs(LEARN_START, stdout);
    train_options o;
    o.step = shell.stp;
    o.alpha = shell.alp;
    o.report = user_func;
    o.context = &shell;
    shell.net->set_sample_values(shell.logfile != nullptr);  // only the log reads them
    console_hide_cursor();
    console_keys_begin();
#ifdef QVR_FUZZ_MAX_EPOCHS
    shell.epoch_reports = 0;
#endif
    progress_begin();
    learn_end end = shell.net->learn(limit, o);
    if (end == LEARN_CONVERGED) std::fputs(CONVERGED_BELL, stdout);
    progress_end();
    unsigned long ignored = console_keys_end();
    std::fputs(end == LEARN_DIVERGED ? DIVERGED_END : LEARN_END, stdout);
    console_show_cursor();
    std::fflush(stdout);
    if (ignored > 0) say_keys_ignored(ignored);
    if (shell.logfile != nullptr) sync_log();
    return true;
}

// Whether training must stop at this epoch report: Escape or Ctrl-C.
bool stop_requested(shell_state& s, long long now) {
#ifdef QVR_FUZZ_MAX_EPOCHS
    if (++s.epoch_reports > QVR_FUZZ_MAX_EPOCHS) return true;
#else
    (void)s;
#endif
    return console_interrupted() || console_output_closed() || console_training_key(now) == KEY_ESCAPE;
}

}  // namespace

int user_func(void* context, int kind, float value) {
    shell_state& s = *static_cast<shell_state*>(context);
    if (kind == REPORT_SAMPLE) {
        if (s.logfile != nullptr) log_sample(s.logfile, *s.net);
        return 1;
    }
    long long now = console_clock_ns();
    s.error = value;
    progress_frame(s.iter, s.error, now);
    if (report_epoch(*s.net, s.rand16, s.border, s.check, s.iter, s.error, s.logfile)) progress_text(PUSHING);
    // Standard output is written by the progress line at its own pace.
    return stop_requested(s, now) ? 0 : 1;
}

// ---------------------------------------------------------------- file and log commands

namespace {

bool cmd_load() {
    param_c name = get_param();
    work_progress_begin(LOADING);
    file_error why;
    unsigned long long built = 0;
    int loaded = shell.net->load_net(name.text, why, &built);
    work_progress_end();
    // A load once drew a random weight for every bias and synapse that it built,
    // before the file's replaced them: the source moves on as far, so that the net
    // or push after a load draws what it always has.
    shell.rand16.skip(built);
    if (loaded != 0) {
        std::printf(LOAD_FAILED, name.text);
        say_why(name.text, file_error_text(why));
    }
    return true;
}

bool cmd_save() {
    param_c name = get_param();
    work_progress_begin(SAVING);
    file_error why;
    int saved = shell.net->save_net(name.text, why);
    work_progress_end();
    if (saved != 0) {
        std::printf(SAVE_FAILED, name.text);
        say_why(name.text, file_error_text(why));
    }
    return true;
}

bool cmd_log() {
    param_c name = get_param();
    if (name.text[0] == '\0') {
        if (shell.logfile == nullptr)
            std::fputs(NO_LOGFILE, stdout);
        else
            close_log();
        return true;
    }
    // A log opened over another one leaves the earlier file complete on disk.
    if (shell.logfile != nullptr) close_log();
    work_progress_begin(OPENING_LOG);
    shell.logfile = open_waiting(name.text, OPEN_TO_WRITE, shell.log_waits);
    int error = errno;
    shell.log_name = name.text;
    work_progress_end();
    if (shell.logfile == nullptr) {
        std::printf(LOG_CREATE_FAILED, name.text);
        file_error why;
        why.cause = shell.log_waits.stopped() ? file_error::STOPPED : file_error::SYSTEM;
        why.system_errno = error;
        say_why(name.text, file_error_text(why));
    }
    return true;
}

bool cmd_help() {
    param_c topic = get_param();
    if (topic.text[0] == '\0') {
        std::fputs(HELP_OVERVIEW, stdout);
        return true;
    }
    for (const help_page& page : HELP_PAGES) {
        if (same(topic.text, page.topic)) {
            std::fputs(page.text, stdout);
            return true;
        }
    }
    std::fputs(BAD_PARAMETER, stdout);
    return true;
}

bool cmd_quit() { return false; }

// ---------------------------------------------------------------- command loop

// What Tab offers as the first word after a command.
void offer_topics(completion& c) {
    c.kind = completion::WORDS;
    for (const help_page& page : HELP_PAGES) c.words.push_back(page.topic);
}

void offer_settings(completion& c) {
    c.kind = completion::WORDS;
    for (const float_setting& s : FLOAT_SETTINGS) c.words.push_back(s.name);
    c.words.push_back(CHECK_NAME);
}

void offer_info_words(completion& c) {
    c.kind = completion::WORDS;
    c.words = {INFO_NET, INFO_NEU};
}

void offer_file_names(completion& c) { c.kind = completion::FILE_NAMES; }

struct command {
    const char* name;
    bool (*run)();                // false ends the program
    void (*offer)(completion&);   // Tab's candidates for the first word after it, if any
};

// In the order in which command words are matched.
const command COMMANDS[] = {
    {"help", cmd_help, offer_topics},     {"info", cmd_info, offer_info_words},
    {"learn", cmd_learn, nullptr},        {"load", cmd_load, offer_file_names},
    {"log", cmd_log, offer_file_names},   {"net", cmd_net, nullptr},
    {"save", cmd_save, offer_file_names}, {"sample", cmd_sample, nullptr},
    {"set", cmd_set, offer_settings},     {"push", cmd_push, nullptr},
    {"run", cmd_run, nullptr},            {"quit", cmd_quit, nullptr},
};

// Tab at the command prompt: a command word, then what that command takes first.
completion complete_command_line(const std::vector<std::string>& words_before) {
    completion c{completion::NOTHING, {}};
    if (words_before.empty()) {
        c.kind = completion::WORDS;
        for (const command& cmd : COMMANDS) c.words.push_back(cmd.name);
    } else if (words_before.size() == 1) {
        for (const command& cmd : COMMANDS)
            if (words_before[0] == cmd.name && cmd.offer != nullptr) cmd.offer(c);
    }
    return c;
}

// Runs the command of one line; false when the program is to end.
bool run_line() {
    char* word = lex();
    if (word[0] == '\0') return true;
    console_forget_interrupt();  // a Ctrl-C held by the command before is done with
    shell.log_waits = work_meter(1);
    for (const command& c : COMMANDS)
        if (same(word, c.name)) return c.run();
    std::fputs(UNKNOWN_COMMAND, stdout);
    return true;
}

}  // namespace

int shell_main() {
    console_start();
    work_progress_start();
    console_at_exit(EXIT_REMOVE_PARTIAL_FILE, file_replace_abandon);
    console_clear();
    shell.editing = line_editor_usable();
    if (shell.editing) line_editor_start();
    shell.net.reset(new net_c());
    std::fputs(BANNER, stdout);
    for (;;) {
        shell.lp = shell.line;
        if (edit_line() < 0) {
            std::fputs(END_OF_INPUT, stdout);
            break;
        }
        if (!run_line()) break;
    }
    // The way out of quit and of the end of input alike.
    if (shell.logfile != nullptr) close_log();
    std::fflush(stdout);
    shell.net.reset();
    return 0;
}

void shell_reset() {
    console_keys_end();
    console_forget_interrupt();
    if (shell.logfile != nullptr) std::fclose(shell.logfile);
    shell = shell_state();
    std::clearerr(stdin);
}
