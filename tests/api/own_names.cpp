// Functions of a program's own that bear the names of functions inside the library
// (tests/api/embed.py links it with examples/embed.c and the static library): the
// link must take them, and calls must reach them, beside the library's own.
#include <cstdlib>

unsigned long class_count(unsigned long n_out) { return n_out + 1000; }
unsigned usable_cpus() { return 77; }

namespace {

struct own_names_checked {
    own_names_checked() {
        if (class_count(3) != 1003 || usable_cpus() != 77) std::abort();
    }
} checked;

}  // namespace
