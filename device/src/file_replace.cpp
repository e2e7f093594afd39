/*
 * Replaces a file by writing a uniquely named sibling and renaming it over the target.
 */
#include "file_replace.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

bool replace_file_contents(const std::string& path, const std::string& content)
{
    static std::atomic<unsigned> counter{0};
    const fs::path target = fs::u8path(path);
    fs::path temp = target;
    // The name joins a clock reading with a process-wide atomic counter, so calls made at the same
    // moment still get distinct sibling names.
    temp += ".tmp" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007) +
        "-" + std::to_string(counter++);

    bool written = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
            out.flush();
            written = out.good();
            out.close();
            // Success needs both the write and flush and the close to leave the stream without
            // errors.
            written = written && !out.fail();
        }
    }
    std::error_code ec;
    if (written) {
        // The target's current permissions are copied onto the new file before the rename. A
        // failure here is ignored.
        const auto old_status = fs::status(target, ec);
        if (!ec && fs::exists(old_status))
            fs::permissions(temp, old_status.permissions(), ec);
        ec.clear();
        fs::rename(temp, target, ec);
        if (!ec)
            return true;
    }
    // Reached on any failure, so the temporary file is removed.
    fs::remove(temp, ec);
    return false;
}
