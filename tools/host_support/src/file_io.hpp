#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessiline-host-native/src/atomic_file.hpp"

namespace polymobbet::host {

// Whole-file reads; throw HostError naming the file. Only regular files are read (opened
// without waiting, so a FIFO with no writer cannot hang the command). A read stops and fails
// once the file turns out larger than `max_bytes`; `what` names the kind of file in that
// message ("a state file").
std::vector<uint8_t> read_file_bytes(const std::string& path, uint64_t max_bytes = UINT64_MAX,
                                     std::string_view what = "a file");

// A file written whole or not at all: constructing it makes the temporary file beside the
// target, so a command learns before any long work that it can write there; commit puts the
// complete, flushed file in the target's place. Until then, and after any failure, the old file
// stays as it was and no temporary file is left. Throws HostError naming the file.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    void write(std::span<const uint8_t> bytes);
    void commit();

private:
    std::optional<tessiline::host_native::ReplacingWrite> file_;
};

void write_file_bytes(const std::string& path, std::span<const uint8_t> bytes);
// A picture as a PNG file, written the same way.
void write_png_file(const std::string& path, cairo_surface_t* surface);

}  // namespace polymobbet::host
