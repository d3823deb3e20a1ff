/*
 * Makes temporary directories, remembers their names and deletes them at exit, and reads or writes
 * whole files. Every directory made goes into one shared list, which the exit handler walks. File
 * failures come back as false or an empty string, while failing to make a directory aborts.
 */
#include "fuzz_util.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<std::string>& made_dirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

void remove_made_dirs() {
    for (const std::string& dir : made_dirs()) {
        empty_dir(dir);
        rmdir(dir.c_str());
    }
}

}  // namespace

// A directory on a memory file system where there is one, so that the syncs of every
// save cost nothing; /tmp otherwise.
std::string new_scratch_dir() {
    std::string name = "/dev/shm/qvr-fuzz-XXXXXX";
    if (mkdtemp(&name[0]) == nullptr) {
        name = "/tmp/qvr-fuzz-XXXXXX";
        if (mkdtemp(&name[0]) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
    }
    // The handler is registered once, for the first directory. Calling made_dirs() before atexit
    // constructs the list first, so the handler runs before the list is destroyed.
    if (made_dirs().empty()) std::atexit(remove_made_dirs);
    made_dirs().push_back(name);
    return name;
}

void empty_dir(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
    }
    closedir(d);
}

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose comes first so that the file is closed even after a short write; it also flushes, so
    // a late write error shows up here.
    return std::fclose(f) == 0 && ok;
}

bool write_file(const std::string& path, const std::string& text) {
    return write_file(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string read_file(const std::string& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    char block[1 << 16];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    std::fclose(f);
    return text;
}
