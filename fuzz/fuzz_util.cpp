#include "fuzz_util.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

std::string made_dir;

// The targets make only plain files in the directory, never subdirectories.
void remove_scratch_dir() {
    if (DIR* d = opendir(made_dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                unlink((made_dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(made_dir.c_str());
}

}  // namespace

const std::string& scratch_dir() {
    if (made_dir.empty()) {
        char name[] = "/tmp/qvr-fuzz-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        made_dir = name;
        std::atexit(remove_scratch_dir);
    }
    return made_dir;
}

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
