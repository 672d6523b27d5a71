/*
 * Reads the rest of an open descriptor into a string under a hard byte limit. It checks the file's
 * kind and stated size first, then the bytes actually read, then UTF-8. os_error_text formats an
 * errno for the messages callers build from these faults.
 */
#include "tessiline/src/file_text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "tessiline/src/utf8.hpp"

namespace tessiline {

std::string os_error_text(int code) {
    return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

FileText read_text_file(int fd, size_t max_bytes) {
    using Fault = FileText::Fault;
    FileText result;
    // Every fault clears the partial text, so only a None result carries bytes; the lambda returns
    // a copy of result.
    const auto failed = [&](Fault fault, int error = 0) {
        result.text.clear();
        result.fault = fault;
        result.error = error;
        return result;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed(Fault::System, errno);
    if (S_ISDIR(info.st_mode)) return failed(Fault::Directory);
    if (!S_ISREG(info.st_mode)) return failed(Fault::NotRegular);
    if (static_cast<uint64_t>(info.st_size) > max_bytes) return failed(Fault::TooLarge);
    // One byte past the limit shows a file that grew beyond it.
    result.text.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    for (;;) {
        if (got == result.text.size()) {
            // The buffer grows in 16384-byte steps but never past max_bytes + 1, so filling that
            // extra byte proves the file outgrew the limit. With max_bytes 10 and a stated size of
            // 10, the buffer grows to 11; one more byte makes got 11, the loop stops here, and the
            // check below gives TooLarge.
            if (result.text.size() > max_bytes) break;
            result.text.resize(std::min(result.text.size() + 16384, max_bytes + 1));
        }
        const ssize_t n = ::read(fd, result.text.data() + got, result.text.size() - got);
        if (n < 0) {
            // A read cut short by a signal is retried, not reported.
            if (errno == EINTR) continue;
            return failed(Fault::System, errno);
        }
        // End of file; got may be smaller than the stated size if the file shrank.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > max_bytes) return failed(Fault::TooLarge);
    result.text.resize(got);
    if (!is_valid_utf8(result.text)) return failed(Fault::NotUtf8);
    return result;
}

}  // namespace tessiline
