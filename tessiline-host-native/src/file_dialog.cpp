/*
 * Finds a file dialog program, builds its argument vector and turns its answer into a path, a
 * cancel or a failure. find_dialog_program takes POLYMOBBET_DIALOG or searches PATH for zenity,
 * then kdialog. FileDialog::start runs the program as a ChildProcess with the arguments from
 * dialog_arguments, and the caller calls poll until it returns a Result. When a parent window was
 * given and zenity's error output mentions "attach", poll starts the program again without the
 * parent, at most once. chosen_path accepts only a single absolute path.
 */
#include "tessiline-host-native/src/file_dialog.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "tessiline/src/text_lines.hpp"
#include "tessiline/src/unicode.hpp"
#include "tessiline/src/utf8.hpp"

namespace tessiline::host_native {

namespace fs = std::filesystem;

namespace {

// poll turns this exit status into a None result (a cancel) before any other non-zero status can
// be reported as a failure.
constexpr int CANCELLED_EXIT = 1;  // both programs: closed or cancelled
// What a failure message quotes of the program's own words at most.
constexpr size_t MAX_QUOTED = 200;

// The fallback lookup when find_dialog_program is handed an empty EnvLookup; it gives null for an
// unset variable.
const char* process_env(const char* name) { return std::getenv(name); }

// stat follows links, so a link to a runnable file counts, while a folder with execute permission
// does not.
bool is_runnable(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A program name on PATH (empty entries, the current folder, are passed over).
std::optional<std::string> on_path(std::string_view name, const EnvLookup& env) {
    // With no PATH at all, nothing is found.
    const char* path = env("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = path;
    // Entries are tried in order and the first runnable match wins, e.g. PATH "/usr/bin::bin:/bin"
    // tries /usr/bin/zenity, then /bin/zenity.
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // The last entry has no colon after it, so rest becomes empty and the loop ends. A
        // trailing colon also leaves rest empty.
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // Only absolute entries pass, so a relative entry such as "bin" is skipped as well as an
        // empty one.
        if (dir.empty() || dir.front() != '/') continue;
        const fs::path candidate = fs::path(dir) / name;
        if (is_runnable(candidate)) return candidate.string();
    }
    return std::nullopt;
}

DialogTool tool_of(const std::string& path) {
    // Only a file named exactly kdialog gets kdialog's arguments; any other program is given
    // zenity's.
    return fs::path(path).filename() == "kdialog" ? DialogTool::Kdialog : DialogTool::Zenity;
}

// Joins the extensions as glob patterns, e.g. {"png","jpg"} with " " gives "*.png *.jpg"; no
// extensions give an empty string.
std::string patterns(const FileDialogRequest& request, std::string_view separator) {
    std::string out;
    for (const std::string& extension : request.extensions) {
        if (!out.empty()) out += separator;
        out += "*." + extension;
    }
    return out;
}

// Where the dialog starts: the folder, with the suggested name in it for a save. Never a bare
// name, so a name that begins with "-" cannot read as an option.
std::string start_path(const FileDialogRequest& request, const std::optional<fs::path>& start_dir) {
    // Without a start folder the path begins with ".", so it never starts with the name itself.
    const fs::path dir = start_dir ? *start_dir : fs::path(".");
    if (request.save) return (dir / request.file_name).string();
    std::string folder = dir.string();
    // The trailing slash marks the path as a folder, e.g. "/home/u" becomes "/home/u/".
    if (!folder.ends_with('/')) folder += '/';
    return folder;
}

std::string program_name(const DialogProgram& program) {
    // Used in failure messages, so it is made valid UTF-8 first.
    return utf8_sanitize(fs::path(program.path).filename().string());
}

// The last line the program wrote to its error output, as a message may quote it.
std::string last_error_line(std::string_view err) {
    // Example: "warn\n  bad thing  \n" trims to "warn\n  bad thing", keeps the last line "  bad
    // thing", then trims again to "bad thing".
    const std::string clean = utf8_sanitize(err);
    std::string text(trim_white_space(clean));
    const size_t line = text.find_last_of('\n');
    if (line != std::string::npos) text.erase(0, line + 1);
    text = std::string(trim_white_space(text));
    if (text.size() > MAX_QUOTED) {
        text.resize(MAX_QUOTED);
        // Cutting at MAX_QUOTED bytes can split a UTF-8 sequence, which is why the cut text is
        // sanitized again before the ellipsis goes on.
        text = utf8_sanitize(text) + "\u2026";
    }
    return text;
}

// A zenity that no longer knows --attach (GTK 4 builds) says so and stops.
bool refused_attach(const ChildProcess::Ended& ended) {
    // Anything but a clean exit counts, a signal or the cancel status included, when there is no
    // output and the error text mentions "attach".
    return !(ended.how == ChildProcess::Ended::How::Exited && ended.code == 0) &&
           ended.out.empty() && ended.err.find("attach") != std::string::npos;
}

}  // namespace

Outcome<DialogProgram> find_dialog_program(const EnvLookup& env_in) {
    // An empty lookup falls back to the process environment, so tests can pass their own.
    const EnvLookup env = env_in ? env_in : EnvLookup(process_env);
    // An empty value counts as unset.
    if (const char* chosen = env("POLYMOBBET_DIALOG"); chosen && *chosen) {
        std::string path = chosen;
        // A bare name is looked up on PATH. If it is not found there, the name is kept as given,
        // so starting it reports the error.
        if (path.find('/') == std::string::npos) path = on_path(path, env).value_or(path);
        return DialogProgram{path, tool_of(path)};
    }
    // zenity is preferred when both are installed.
    if (auto zenity = on_path("zenity", env)) return DialogProgram{*zenity, DialogTool::Zenity};
    if (auto kdialog = on_path("kdialog", env)) return DialogProgram{*kdialog, DialogTool::Kdialog};
    return fail(std::string(NO_DIALOG_PROGRAM));
}

std::vector<std::string> dialog_arguments(DialogTool tool, const FileDialogRequest& request,
                                          std::optional<uint32_t> parent,
                                          const std::optional<fs::path>& start_dir) {
    const std::string start = start_path(request, start_dir);
    std::vector<std::string> args;
    if (tool == DialogTool::Kdialog) {
        // kdialog takes the start path and the filter as plain arguments after the mode option.
        // Example: filter_name "Images" with {"png","jpg"} gives "Images (*.png *.jpg)".
        args = {"--title", request.title, request.save ? "--getsavefilename" : "--getopenfilename",
                start, concat(request.filter_name, " (", patterns(request, " "), ")")};
        if (parent) {
            // The parent window id is passed as a decimal number, as it is for zenity below.
            args.emplace_back("--attach");
            args.push_back(std::to_string(*parent));
        }
        return args;
    }
    // zenity's options all begin with "--", and the start path goes inside --filename=, so a name
    // beginning with "-" cannot read as an option.
    args = {"--file-selection", "--title=" + request.title};
    if (request.save) {
        args.emplace_back("--save");
        args.emplace_back("--confirm-overwrite");
    }
    args.push_back("--filename=" + start);
    // Example: "Images" with {"png","jpg"} gives "--file-filter=Images | *.png *.jpg".
    args.push_back(concat("--file-filter=", request.filter_name, " | ", patterns(request, " ")));
    if (parent) args.push_back("--attach=" + std::to_string(*parent));
    return args;
}

std::optional<fs::path> chosen_path(std::string_view output) {
    // Only one trailing line feed is removed, so "/a\n\n" keeps "/a\n" and is then refused for its
    // inner line feed.
    if (output.ends_with('\n')) output.remove_suffix(1);
    // A relative or empty answer is refused, e.g. "a/b" or "".
    if (output.empty() || output.front() != '/') return std::nullopt;
    // A path containing a line feed or NUL means several lines or garbled output, so none is
    // returned.
    if (output.find('\n') != std::string_view::npos || output.find('\0') != std::string_view::npos)
        return std::nullopt;
    return fs::path(std::string(output));
}

// ---- FileDialog ----

FileDialog::FileDialog(DialogProgram program, FileDialogRequest request,
                       std::optional<uint32_t> parent, std::optional<fs::path> start_dir,
                       ChildProcess process)
    : program_(std::move(program)),
      request_(std::move(request)),
      parent_(parent),
      start_dir_(std::move(start_dir)),
      process_(std::move(process)) {}

Outcome<FileDialog> FileDialog::start(DialogProgram program, FileDialogRequest request,
                                      std::optional<uint32_t> parent,
                                      std::optional<fs::path> start_dir) {
    // The arguments are built from the same fields that poll keeps, so a restart differs only by
    // the dropped parent.
    auto process = ChildProcess::start(program.path,
                                       dialog_arguments(program.tool, request, parent, start_dir));
    if (!process) return fail(process.error());
    return FileDialog(std::move(program), std::move(request), parent, std::move(start_dir),
                      std::move(*process));
}

std::optional<FileDialog::Result> FileDialog::poll() {
    // No result yet while the child is still running.
    std::optional<ChildProcess::Ended> ended = process_.poll();
    if (!ended) return std::nullopt;
    using How = ChildProcess::Ended::How;
    if (parent_ && refused_attach(*ended)) {
        attach_refused_ = true;
        // parent_ is cleared before the arguments are rebuilt, so the second run has no --attach
        // and this branch cannot be taken again.
        parent_.reset();
        auto again = ChildProcess::start(
            program_.path, dialog_arguments(program_.tool, request_, parent_, start_dir_));
        // If the second start fails, the dialog ends with that start error.
        if (!again) return Result(fail(again.error()));
        process_ = std::move(*again);
        // None here: the next poll checks the new process.
        return std::nullopt;
    }
    const std::string name = program_name(program_);
    if (ended->how == How::Signalled) {
        // strsignal may give null, and then the message carries only the signal number.
        const char* what = ::strsignal(ended->code);
        return Result(
            fail(concat("the file dialog ", name, " was ended by signal ",
                        std::to_string(ended->code), what ? concat(" (", what, ")") : "")));
    }
    if (ended->how == How::Exited && ended->code == CANCELLED_EXIT) return Result(std::nullopt);
    if (ended->how == How::Exited && ended->code != 0) {
        // The last line of the program's error output, if any, is quoted after the exit status.
        const std::string said = last_error_line(ended->err);
        return Result(
            fail(concat("the file dialog ", name, " failed (exit status ",
                        std::to_string(ended->code), ")", said.empty() ? "" : concat(": ", said))));
    }
    // Exited with 0, or reaped by someone else: the output says what was chosen.
    if (ended->how == How::Unknown && ended->out.empty()) return Result(std::nullopt);
    // Output that was cut short (out_cut) is never taken as a path.
    std::optional<fs::path> path = ended->out_cut ? std::nullopt : chosen_path(ended->out);
    // An exit with status 0 but empty or malformed output is a failure, not a cancel.
    if (!path) return Result(fail(concat("the file dialog ", name, " gave no file path")));
    return Result(std::move(path));
}

}  // namespace tessiline::host_native
