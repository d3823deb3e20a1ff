#include "fuzz_util.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

std::string new_scratch_dir() {
    char name[] = "/tmp/qvr-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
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
    return std::fclose(f) == 0 && ok;
}

bool write_file(const std::string& path, const std::string& text) {
    return write_file(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
