#include "tools/host/src/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/host/src/host_error.hpp"

namespace polymobbet::host {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

HostError file_error(const char* what, const std::string& path, int error) {
    return HostError(std::string("cannot ") + what + " \"" + path + "\": " + std::strerror(error));
}

}  // namespace

std::vector<uint8_t> read_file_bytes(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) throw file_error("read", path, errno);
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (std::ferror(file.get())) throw file_error("read", path, errno);
    return bytes;
}

void write_file_bytes(const std::string& path, std::span<const uint8_t> bytes) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) throw file_error("write", path, errno);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        throw file_error("write", path, errno);
    }
    std::FILE* raw = file.release();
    if (std::fclose(raw) != 0) throw file_error("write", path, errno);
}

}  // namespace polymobbet::host
