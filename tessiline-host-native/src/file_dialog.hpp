#pragma once
// Native open and save dialogs: zenity, else kdialog, run as a child process with an argument
// vector (never a shell) and polled on the editor tick. POLYMOBBET_DIALOG names another program
// that answers as zenity does (or as kdialog does, when its file name is "kdialog"), so tests run
// a scripted stand-in. Main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessiline-host-native/src/child_process.hpp"
#include "tessiline/src/outcome.hpp"

namespace tessiline::host_native {

// The environment as a lookup; the default reads the process environment.
using EnvLookup = std::function<const char*(const char* name)>;

// What a dialog shows: the title, one named filter of extensions (without the dot) and, for a
// save, the suggested file name.
struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string filter_name;
    std::vector<std::string> extensions;
    std::string file_name;
};

enum class DialogTool : uint8_t { Zenity, Kdialog };

struct DialogProgram {
    std::string path;
    DialogTool tool = DialogTool::Zenity;
};

// Why there is no dialog; the user's fix is in it.
inline constexpr std::string_view NO_DIALOG_PROGRAM =
    "no file dialog program: install the package zenity (or kdialog)";

// POLYMOBBET_DIALOG when set (a path, or a name looked up on PATH), else zenity on PATH, else
// kdialog on PATH; NO_DIALOG_PROGRAM when none is found. A POLYMOBBET_DIALOG that names
// nothing runnable is kept, so starting it reports why.
Outcome<DialogProgram> find_dialog_program(const EnvLookup& env = {});

// The argument vector after the program. The dialog opens in start_dir (the suggested file name
// in it for a save), is transient for the parent window when one is given, and confirms before
// a save replaces a file.
std::vector<std::string> dialog_arguments(DialogTool tool, const FileDialogRequest& request,
                                          std::optional<uint32_t> parent,
                                          const std::optional<std::filesystem::path>& start_dir);

// The chosen path in a dialog's output: one absolute path ended by a line feed (the line feed
// may be missing). None for anything else.
std::optional<std::filesystem::path> chosen_path(std::string_view output);

// A dialog running beside the editor.
class FileDialog {
public:
    // Once it ended: the chosen path, none when cancelled, or why it failed.
    using Result = Outcome<std::optional<std::filesystem::path>>;

    static Outcome<FileDialog> start(DialogProgram program, FileDialogRequest request,
                                     std::optional<uint32_t> parent,
                                     std::optional<std::filesystem::path> start_dir);

    // None while it is open. A program that does not know how to attach to a parent window is
    // started again without it.
    std::optional<Result> poll();
    // Ends the dialog now (killed and reaped).
    void end() { process_.kill_and_reap(); }
    // The program refused the parent window: later dialogs go without one.
    bool attach_refused() const { return attach_refused_; }
    const ChildProcess& process() const { return process_; }

private:
    FileDialog(DialogProgram program, FileDialogRequest request, std::optional<uint32_t> parent,
               std::optional<std::filesystem::path> start_dir, ChildProcess process);

    DialogProgram program_;
    FileDialogRequest request_;
    std::optional<uint32_t> parent_;
    std::optional<std::filesystem::path> start_dir_;
    ChildProcess process_;
    bool attach_refused_ = false;
};

}  // namespace tessiline::host_native
