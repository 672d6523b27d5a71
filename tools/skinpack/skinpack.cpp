// pm_skinpack <list> <out-dir>: reads the PNGs named in <list> (one path a line), writes each as
// pixel runs to <out-dir>/<name>.runs (the name without ".png") and lists them in
// <out-dir>/files.txt. The pixels are what the editor's PNG decoder gives.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tessiline-core/src/pixel_runs.hpp"
#include "tessiline-core/src/raster.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pm_skinpack <list> <out-dir>\n");
        // Exit status 2 marks wrong usage; every other failure returns 1.
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::fprintf(stderr, "pm_skinpack: cannot read %s\n", argv[1]);
        return 1;
    }
    const fs::path out_dir = argv[2];
    std::error_code ec;
    // The error code is ignored; a directory that could not be made shows up later as a write
    // failure.
    fs::create_directories(out_dir, ec);
    std::vector<std::string> written;
    // Each line is used verbatim as a path, so spaces or a trailing carriage return stay in it;
    // empty lines are skipped.
    for (std::string path; std::getline(list, path);) {
        if (path.empty()) continue;
        std::ifstream in(path, std::ios::binary);
        const std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        std::string error;
        const tessiline::text::Pixmap image = tessiline::core::decode_png(png, &error);
        // Reading to end of file sets eof, so this only triggers when the stream failed without
        // reaching it, as when the file never opened; it then replaces the decoder's message.
        if (!in.good() && !in.eof()) error = "cannot read it";
        // The first bad file stops the run, leaving the earlier .runs files written but no
        // files.txt.
        if (!image) {
            std::fprintf(stderr, "pm_skinpack: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        const std::vector<unsigned char> runs = tessiline::core::encode_pixel_runs(image);
        // Only the stem is kept, so a/x.png and b/x.png both write x.runs, and it is listed twice.
        const fs::path target = out_dir / (fs::path(path).stem().string() + ".runs");
        std::ofstream out(target, std::ios::binary);
        out.write(reinterpret_cast<const char*>(runs.data()),
                  static_cast<std::streamsize>(runs.size()));
        if (!out) {
            std::fprintf(stderr, "pm_skinpack: cannot write %s\n", target.c_str());
            return 1;
        }
        written.push_back(target.string());
    }
    // Written only after every input succeeded, listing the target paths in input order.
    std::ofstream files(out_dir / "files.txt");
    for (const std::string& f : written) files << f << "\n";
    return files ? 0 : 1;
}
