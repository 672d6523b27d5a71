#pragma once
// Reading a small text file whole, bounded, and the text of a system error. Any thread; the
// reader blocks on the file system.
#include <cstddef>
#include <string>

namespace tessiline {

// "{system message} (os error {code})": how every file error reads.
std::string os_error_text(int code);

struct FileText {
    enum class Fault {
        None,
        System,      // `error` holds the errno
        Directory,   // a directory, not a file
        NotRegular,  // a device, FIFO or socket
        TooLarge,    // more than the limit, by its size or by what could be read
        NotUtf8,
    };
    std::string text;  // empty unless fault is None
    Fault fault = Fault::None;
    int error = 0;
};

// The rest of an open file as UTF-8 text, at most max_bytes. Only a regular file is read; its
// size is checked first and again while reading, as the file may grow. Open it O_NONBLOCK so a
// FIFO of the same name never blocks. The descriptor stays open.
FileText read_text_file(int fd, size_t max_bytes);

}  // namespace tessiline
