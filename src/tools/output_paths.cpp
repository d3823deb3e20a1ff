#include "output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "data/encoding.h"
#include "tool_cli.h"

namespace tool {

namespace {

// The directory part of a path without its last slash: "." for a bare name, "/" at the root.
std::string dir_of(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with its directory part resolved, for telling apart files that do not
// exist yet; the path itself where the directory cannot be resolved.
std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(dir_of(path).c_str(), resolved) == nullptr) return path;
    return std::string(resolved) + "/" + base_of(path);
}

// Whether writing `out` would overwrite `in`: the same regular file, or, before
// either exists, the same name.
bool same_file(const std::string& out, const std::string& in) {
    struct stat a, b;
    bool out_is = stat(out.c_str(), &a) == 0, in_is = stat(in.c_str(), &b) == 0;
    if (out_is && in_is) return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return !out_is && !in_is && canonical(out) == canonical(in);
}

[[noreturn]] void refuse(const char* option, const std::string& path, const std::string& why) {
    throw data_error(format("option %s: %s: %s", option, path.c_str(), why.c_str()));
}

// The directory in which a new file is made must exist and be written and searched.
void check_directory(const char* option, const std::string& path, const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        refuse(option, path, errno == ENOENT ? "no such directory: " + dir : dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) refuse(option, path, dir + " is not a directory");
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        refuse(option, path, "the directory " + dir + " cannot be written: " + std::strerror(errno));
}

// A save replaces the file at the end of its links, in that file's directory; a
// link that the save writes through (a descriptor's) needs the file's own permission.
void check_replaced(const char* option, const std::string& path) {
    struct stat st;
    bool link = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (link && access(path.c_str(), W_OK) == 0) return;
    char resolved[PATH_MAX];
    check_directory(option, path, realpath(path.c_str(), resolved) != nullptr ? dir_of(resolved) : dir_of(path));
}

void check_writable(const char* option, const std::string& path, write_kind kind) {
    struct stat st;
    if (!path.empty() && path.back() == '/') refuse(option, path, "names a directory");
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) refuse(option, path, std::strerror(errno));
        check_directory(option, path, dir_of(path));
        return;
    }
    if (S_ISDIR(st.st_mode)) refuse(option, path, "is a directory");
    if (S_ISREG(st.st_mode) && kind == REPLACED) return check_replaced(option, path);
    if (access(path.c_str(), W_OK) != 0) refuse(option, path, std::string("cannot be written: ") + std::strerror(errno));
}

}  // namespace

void check_output(const char* option, const std::string& path, write_kind kind, const std::vector<input_file>& inputs) {
    struct stat st;
    bool device = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    for (const input_file& in : inputs)
        if (!device && !in.path.empty() && same_file(path, in.path))
            throw usage_error(format("option %s: %s is %s", option, path.c_str(), in.what.c_str()));
    check_writable(option, path, kind);
}

std::string without_extension(const std::string& path) {
    std::string encoding = data::encoding_beside(path);
    return encoding.substr(0, encoding.size() - std::string(".encoding").size());
}

std::string member_path(const std::string& out, unsigned long k) {
    return without_extension(out) + "-" + std::to_string(k) + ".net";
}

}  // namespace tool
