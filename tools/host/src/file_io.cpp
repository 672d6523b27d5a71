/*
 * Reads and writes whole files through stdio and turns each failure into a HostError naming the
 * path and the system's reason. Reads are capped: a regular file over the limit is refused by its
 * size before any byte is read, while a pipe or device is read in 64 KiB chunks until the total
 * would pass the cap. Writes check both fwrite and fclose.
 */
#include "tools/host/src/file_io.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/host/src/host_error.hpp"

namespace polymobbet::host {

namespace {

struct FileCloser {
    // The deleter closes the file on every early throw.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

HostError file_error(const char* what, const std::string& path, int error) {
    return HostError(std::string("cannot ") + what + " \"" + path + "\": " + std::strerror(error));
}

// "64 MiB" for whole mebibytes, else the bytes.
std::string size_text(uint64_t bytes) {
    constexpr uint64_t MIB = uint64_t{1} << 20;
    // 67108864 gives "64 MiB"; 0 falls through to "0 bytes" rather than "0 MiB".
    if (bytes != 0 && bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

std::vector<uint8_t> read_file_bytes(const std::string& path, uint64_t max_bytes,
                                     std::string_view what) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) throw file_error("read", path, errno);
    auto too_large = [&] {
        return HostError("cannot read \"" + path + "\": it is larger than " + size_text(max_bytes) +
                         ", the most " + std::string(what) + " may hold");
    };
    // A regular file says its size up front: refuse it without reading.
    struct stat info {};
    // If fstat fails or the file is not regular, only the reading loop enforces the cap.
    if (fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) > max_bytes) {
        throw too_large();
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0) {
        // Compared as the room left, which cannot underflow because bytes.size() never passes
        // max_bytes; adding n to the size could overflow at the UINT64_MAX default.
        if (n > max_bytes - bytes.size()) throw too_large();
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
    // Released so that the result of fclose can be checked: buffered data is flushed there, and a
    // full disk may only show up then.
    std::FILE* raw = file.release();
    if (std::fclose(raw) != 0) throw file_error("write", path, errno);
}

}  // namespace polymobbet::host
