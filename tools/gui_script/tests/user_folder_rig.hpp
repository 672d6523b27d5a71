#pragma once
// The product's editor with a script driver over a user preset folder of its own (a scratch
// $APPDATA).
#include "src/src/factory_presets.hpp"
#include "src/tests/user_folder.hpp"
#include "tools/gui_script/tests/script_rig.hpp"

namespace polymobbet::gui_script::testing {

using polymobbet::testing::TempAppData;

// The editor over the folder, its user store attached as the plug-in attaches it.
struct UserFolderRig : ScriptRig {
    TempAppData& data;
    explicit UserFolderRig(TempAppData& folder) : data(folder) {
        editor.state().set_presets(data.open_store(), factory_presets());
    }
};

}  // namespace polymobbet::gui_script::testing
