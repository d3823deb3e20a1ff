// Preloaded into the program to stand for a file system that refuses unnamed files:
// an open with O_TMPFILE fails as it does there, every other open goes through.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

typedef int (*open_fn)(const char*, int, ...);

bool wants_unnamed_file(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    if (wants_unnamed_file(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    open_fn real = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open"));
    return real(path, flags, mode);
}

// The same function under its large-file name; both reach the same open in the C library.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
