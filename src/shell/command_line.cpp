/*
 * Matches the first argument against a table of options, each paired with the text it prints. A
 * lone known option writes that text to standard output; anything else gets a message naming the
 * offending word, then the usage, on standard error.
 */
#include "command_line.h"

#include <cstdio>
#include <cstring>

#include "core/version.h"

namespace {

const char USAGE[] =
    "Usage: qvr [--help | --version]\n"
    "\n"
    "Builds small feed-forward neural networks and teaches them by back-propagation.\n"
    "Commands are read from standard input at the '>' prompt: type help for the list,\n"
    "or give a script of commands on standard input, as in qvr < script.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the program's name and version and exit\n";
const char VERSION[] = QVR_NAME_AND_VERSION "\n";
const char BAD_ARGUMENT[] = "qvr: unexpected argument: %s\n";

const int STATUS_OK = 0;
const int STATUS_USAGE = 2;  // the arguments were wrong
// Negative, so that the caller can tell it from the exit statuses 0 and 2.
const int RUN_SHELL = -1;

struct option {
    const char* name;
    const char* text;  // what it writes to standard output
};

const option OPTIONS[] = {{"--help", USAGE}, {"--version", VERSION}};

const option* find_option(const char* arg) {
    for (const option& o : OPTIONS)
        if (std::strcmp(arg, o.name) == 0) return &o;
    return nullptr;
}

}  // namespace

int run_arguments(int argc, char** argv) {
    if (argc <= 1) return RUN_SHELL;
    const option* o = find_option(argv[1]);
    // `qvr --help x` has argc 3 and fails this test; the message below then names argv[2], which
    // must exist because argc is past 2.
    if (o != nullptr && argc == 2) {
        std::fputs(o->text, stdout);
        return STATUS_OK;
    }
    // An option stands alone: what follows it is as wrong as an unknown first word.
    std::fprintf(stderr, BAD_ARGUMENT, o == nullptr ? argv[1] : argv[2]);
    std::fputs(USAGE, stderr);
    return STATUS_USAGE;
}
