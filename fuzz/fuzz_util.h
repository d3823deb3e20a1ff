// Helpers shared by the fuzz targets: private scratch directories and whole-file I/O.
#ifndef QVR_FUZZ_UTIL_H
#define QVR_FUZZ_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>

// A new directory of this process's own, in memory (/dev/shm) where possible, else
// under /tmp; removed when the process exits.
// The targets put only plain files into it.
std::string new_scratch_dir();
// Removes every file in `dir`, keeping the directory.
void empty_dir(const std::string& dir);

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size);
bool write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);

#endif
