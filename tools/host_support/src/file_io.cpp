/*
 * Reads whole regular files into memory under a size cap, and writes files through ReplacingWrite
 * so that the target changes only when commit succeeds. read_file_bytes opens without blocking,
 * checks the file type with fstat, refuses a file whose stated size is already over the cap, then
 * reads 64 KiB at a time and checks the cap again as bytes arrive. OutputFile turns every failed
 * Status from ReplacingWrite into a HostError. write_file_bytes and write_png_file always
 * construct, write and commit, in that order, so a failure at any step leaves the old file in
 * place.
 */
#include "tools/host_support/src/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/host_support/src/host_error.hpp"

namespace polymobbet::host {

namespace {

using tessiline::host_native::Fd;

HostError file_error(const char* what, const std::string& path, int error) {
    return HostError(std::string("cannot ") + what + " \"" + path + "\": " + std::strerror(error));
}

// "64 MiB" for whole mebibytes, else the bytes.
std::string size_text(uint64_t bytes) {
    constexpr uint64_t MIB = uint64_t{1} << 20;
    // For example 67108864 gives "64 MiB", 1 gives "1 byte" and 0 gives "0 bytes"; zero is
    // excluded so it is never shown as "0 MiB".
    if (bytes != 0 && bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

std::vector<uint8_t> read_file_bytes(const std::string& path, uint64_t max_bytes,
                                     std::string_view what) {
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the S_ISREG check below
    // then refuses it.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) throw file_error("read", path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw file_error("read", path, errno);
    if (S_ISDIR(info.st_mode)) throw file_error("read", path, EISDIR);
    if (!S_ISREG(info.st_mode))
        throw HostError("cannot read \"" + path +
                        "\": it is not a regular file (a FIFO, a device or a socket)");
    auto too_large = [&] {
        return HostError("cannot read \"" + path + "\": it is larger than " + size_text(max_bytes) +
                         ", the most " + std::string(what) + " may hold");
    };
    // A regular file says its size up front: refuse it without reading.
    if (static_cast<uint64_t>(info.st_size) > max_bytes) throw too_large();
    std::vector<uint8_t> bytes;
    // st_size is no more than max_bytes here, so the reservation is bounded by the cap.
    bytes.reserve(static_cast<size_t>(info.st_size));
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            throw file_error("read", path, errno);
        }
        if (n == 0) break;
        // The file can grow after fstat, so the cap is checked again on every chunk. Comparing n
        // with the room left, rather than adding n to the size, cannot overflow even when
        // max_bytes is UINT64_MAX, and bytes.size() never exceeds max_bytes, so the subtraction
        // never wraps.
        if (static_cast<uint64_t>(n) > max_bytes - bytes.size()) throw too_large();
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

OutputFile::OutputFile(const std::string& path) {
    auto opened = tessiline::host_native::ReplacingWrite::open(path);
    if (!opened) throw HostError("cannot write " + opened.error());
    file_.emplace(std::move(*opened));
}

void OutputFile::write(std::span<const uint8_t> bytes) {
    if (tessiline::Status written = file_->write(bytes); !written)
        throw HostError("cannot write " + written.error());
}

void OutputFile::commit() {
    if (tessiline::Status done = file_->commit(); !done)
        throw HostError("cannot write " + done.error());
}

void write_file_bytes(const std::string& path, std::span<const uint8_t> bytes) {
    OutputFile file(path);
    file.write(bytes);
    file.commit();
}

void write_png_file(const std::string& path, cairo_surface_t* surface) {
    OutputFile file(path);
    // The OutputFile is created before encoding, so an unwritable target fails before any work.
    // The whole PNG is built in memory, so a cairo failure throws before a single byte reaches the
    // temporary file.
    std::vector<uint8_t> png;
    const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
        auto& out = *static_cast<std::vector<uint8_t>*>(closure);
        out.insert(out.end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
    };
    if (const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append, &png);
        status != CAIRO_STATUS_SUCCESS)
        throw HostError("cannot write " + path + ": " + cairo_status_to_string(status));
    file.write(png);
    file.commit();
}

}  // namespace polymobbet::host
