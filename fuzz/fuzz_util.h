// Helpers shared by the fuzz targets: a private scratch directory and whole-file I/O.
#ifndef QVR_FUZZ_UTIL_H
#define QVR_FUZZ_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>

// A directory of this process's own under /tmp, made on the first call.
const std::string& scratch_dir();

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size);
std::string read_file(const std::string& path);

#endif
