#pragma once
// The product's editor with a script driver over a user preset folder of its own (a temporary
// $APPDATA), and what that folder holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "src/src/factory_presets.hpp"
#include "src/src/plugin_definition.hpp"
#include "tessiline-host-native/src/preset_io.hpp"
#include "tools/gui_script/tests/script_rig.hpp"

namespace polymobbet::gui_script::testing {

// A temporary $APPDATA, removed with the rig.
struct TempAppData {
    std::filesystem::path appdata;
    std::filesystem::path root;  // the user preset folder inside it

    explicit TempAppData(std::string_view tag) {
        static int counter = 0;
        appdata = std::filesystem::path(::testing::TempDir()) /
                  ("pm-" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter++));
        std::filesystem::remove_all(appdata);
        root = appdata / PLUGIN_VENDOR / PRODUCT_NAME / "Presets";
    }
    ~TempAppData() {
        std::error_code ignored;
        std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(appdata, ignored);
    }
    TempAppData(const TempAppData&) = delete;
    TempAppData& operator=(const TempAppData&) = delete;

    // The store an instance of the plug-in opens there.
    std::unique_ptr<tessiline::PresetStore> open_store() const {
        const std::string data = appdata.string();
        return tessiline::host_native::open_user_preset_store(
            PLUGIN_VENDOR, PRODUCT_NAME, [data](const char* name) {
                return std::string_view(name) == "APPDATA" ? data.c_str() : nullptr;
            });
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

// The editor over the folder, its user store attached as the plug-in attaches it.
struct UserFolderRig : ScriptRig {
    TempAppData& data;
    explicit UserFolderRig(TempAppData& folder) : data(folder) {
        editor.state().set_presets(data.open_store(), factory_presets());
    }
};

}  // namespace polymobbet::gui_script::testing
