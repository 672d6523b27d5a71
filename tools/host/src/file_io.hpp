#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace polymobbet::host {

// Whole-file reads and writes; throw HostError naming the file. A read stops and fails once the
// file turns out larger than `max_bytes` (so a device or a huge file costs no more than that);
// `what` names the kind of file in that message ("a state file").
std::vector<uint8_t> read_file_bytes(const std::string& path, uint64_t max_bytes = UINT64_MAX,
                                     std::string_view what = "a file");
void write_file_bytes(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace polymobbet::host
