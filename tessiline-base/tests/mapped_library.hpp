#pragma once
// Whether a library is mapped into the test's process, as /proc/self/maps lists it.
#include <fstream>
#include <string>
#include <string_view>

namespace tessiline::testing {

// A file whose name starts with `name` ("libxcb-cursor.so") is mapped.
inline bool library_mapped(std::string_view name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.rfind('/');
        if (slash != std::string::npos &&
            std::string_view(line).substr(slash + 1).starts_with(name))
            return true;
    }
    return false;
}

}  // namespace tessiline::testing
