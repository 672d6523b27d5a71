#pragma once
// A user preset folder of a test's own: a scratch folder that stands for $APPDATA, and the
// product's preset root inside it, where the plug-in and the host tool look. Main thread.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/src/plugin_definition.hpp"
#include "tessiline-base/tests/scratch_dir.hpp"
#include "tessiline-host-native/src/preset_io.hpp"

namespace polymobbet::testing {

struct TempAppData {
    tessiline::testing::ScratchDir appdata;
    std::filesystem::path root;  // made by the first save, not before

    explicit TempAppData(std::string_view tag)
        : appdata(tag),
          root(tessiline::host_native::preset_root(PLUGIN_VENDOR, PRODUCT_NAME, lookup()).value()) {
    }

    // The environment as this folder's $APPDATA and nothing else.
    tessiline::host_native::EnvLookup lookup() const {
        return [data = appdata.path().string()](const char* name) {
            return std::string_view(name) == "APPDATA" ? data.c_str() : nullptr;
        };
    }

    // The store an instance of the plug-in opens there.
    std::unique_ptr<tessiline::PresetStore> open_store() const {
        return tessiline::host_native::open_user_preset_store(PLUGIN_VENDOR, PRODUCT_NAME,
                                                              lookup());
    }

    // Every file under the root with its bytes, by path relative to the root.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> found;
        if (!std::filesystem::exists(root)) return found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            found[std::filesystem::relative(entry.path(), root).string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
        return found;
    }
};

// The same folder as the process's $APPDATA while it lives; the value before comes back after.
class AppDataEnv : public TempAppData {
public:
    explicit AppDataEnv(std::string_view tag) : TempAppData(tag) {
        if (const char* value = std::getenv("APPDATA")) before_ = value;
        ::setenv("APPDATA", appdata.path().c_str(), 1);
    }
    ~AppDataEnv() {
        if (before_)
            ::setenv("APPDATA", before_->c_str(), 1);
        else
            ::unsetenv("APPDATA");
    }
    AppDataEnv(const AppDataEnv&) = delete;
    AppDataEnv& operator=(const AppDataEnv&) = delete;

private:
    std::optional<std::string> before_;
};

}  // namespace polymobbet::testing
