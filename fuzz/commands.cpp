// Fuzz target: arbitrary bytes as standard input to the whole command loop.
//
// Each run starts from the program's start-up state, in a working directory of its
// own that holds only a few network files to load, so that a run depends on its
// input alone. A file name is one word, and a word without '/' names a file in the
// working directory; inputs that contain '/' are skipped so that no run can read or
// write anything outside it. Training stops after a few epoch reports in this build.
//
// An input may begin with a network file of its own, ended by a line "%%": that part
// is put into the working directory as given.net, and the rest is the command stream.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "shell/lang.h"
#include "core/net.h"

namespace {

// Small enough that no `net` or `sample` can make a run slow.
const unsigned long long fuzz_memory_limit = 256ULL << 10;

struct seed_file {
    const char* name;
    const char* text;
};

// Files a command stream can load by name, put back before every run.
const seed_file SEED_FILES[] = {
    {"xor.net",
     "Input: 2\nHidden: 2\nOutput: 1\nSample: 4\n\nBias:\n0.18\n0.23\n0.33\n\nSynapse:\n-0.30\n0.45\n-0.36\n"
     "0.44\n-0.23\n0.41\n\nSampleInput:\n0\n0\n0\n1\n1\n0\n1\n1\n\nSampleOutput:\n0\n1\n1\n0\n\n"},
    {"one.net",
     "Input: 1\nHidden: 1\nOutput: 1\nSample: 1\n\nBias:\n0.19\n0.39\n\nSynapse:\n0.10\n0.37\n\n"
     "SampleInput:\n1\n\nSampleOutput:\n0\n\n"},
    {"hollow.net", "Input: 0\nHidden: 2\nOutput: 0\nSample: 3\n\nBias:\n0.5\n-0.5\n\nSynapse:\n\n"},
    {"odd.net",
     "Input: 1\nHidden: 1\nOutput: 1\nSample: 1\n\nBias:\nnan\ninf\n\nSynapse:\n-inf\n1e38\n\n"
     "SampleInput:\n1\n\nSampleOutput:\n1\n\n"},
};

const char FILE_END[] = "%%\n";
const char GIVEN_FILE[] = "given.net";

struct harness {
    std::string input;  // the command stream of the current run
    std::string work;   // the working directory of every run
    int watch;          // inotify descriptor reporting every change to `work`
};

void fail(const char* what) {
    std::perror(what);
    std::abort();
}

harness set_up() {
    harness h{new_scratch_dir() + "/input", new_scratch_dir(), inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    const std::uint32_t changes = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;
    if (h.watch < 0 || inotify_add_watch(h.watch, h.work.c_str(), changes) < 0) fail("inotify");
    if (std::freopen("/dev/null", "w", stdout) == nullptr) fail("stdout");
    return h;
}

// Whether anything in the working directory changed since the last call. Most runs
// leave it as it was, and are spared writing the files anew.
bool dir_changed(const harness& h) {
    char events[4096];
    bool changed = false;
    while (read(h.watch, events, sizeof events) > 0) changed = true;
    return changed;
}

void put_seed_files(const harness& h) {
    static bool first = true;
    if (!dir_changed(h) && !first) return;
    first = false;
    empty_dir(".");
    for (const seed_file& f : SEED_FILES)
        if (!write_file(f.name, f.text)) fail(f.name);
    dir_changed(h);  // the writes just made
}

// Runs the program on the stream in h.input inside h.work, then goes back to the
// directory that the fuzzer's own paths are relative to.
void run_shell(const harness& h, const std::string& given) {
    int home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || chdir(h.work.c_str()) != 0) fail("chdir");
    put_seed_files(h);
    if (!given.empty() && !write_file(GIVEN_FILE, given)) fail(GIVEN_FILE);
    if (std::freopen(h.input.c_str(), "r", stdin) == nullptr) fail("stdin");
    shell_reset();
    net_c::set_memory_limit(fuzz_memory_limit);
    shell_main();
    if (fchdir(home) != 0) fail("fchdir");
    close(home);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const harness h = set_up();
    if (std::memchr(data, '/', size) != nullptr) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size), given;
    std::string::size_type end = bytes.find(FILE_END);
    if (end != std::string::npos) {
        given = bytes.substr(0, end);
        bytes.erase(0, end + sizeof FILE_END - 1);
    }
    if (!write_file(h.input, bytes)) fail("input");
    run_shell(h, given);
    return 0;
}
