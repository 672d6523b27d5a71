#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace polymobbet::host {

// Whole-file reads and writes; throw HostError naming the file.
std::vector<uint8_t> read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace polymobbet::host
