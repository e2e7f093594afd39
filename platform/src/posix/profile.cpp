#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "ini_text.h"

namespace platform::profile {
namespace {

// Writers of this process take turns, so that none rewrites a file from a stale copy.
std::mutex& write_mutex()
{
    static std::mutex m;
    return m;
}

bool load(const std::string& file, std::string& text)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// What identifies one content of a file: a write in place changes size or times, a
// replacement the inode.
struct FileStamp {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;

    explicit FileStamp(const struct stat& st)
        : device(st.st_dev), inode(st.st_ino), size(st.st_size), modified(st.st_mtim),
          changed(st.st_ctim)
    {
    }
    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// A file's text taken apart once, kept while the file stays the same.
struct Parsed {
    FileStamp stamp;
    std::size_t digest;
    // The file changed too shortly before it was read for its times to tell a later change
    // in place: a file system stamps times at the pace of its clock (coarse, up to 2 s on
    // some), so a second write within that time can leave size and times as they were.
    // Such a text is read and compared again until it is read after that time has passed.
    bool recent;
    std::shared_ptr<const ini_text::Document> document;
};

constexpr long long kTimeStampGrainNs = 2'000'000'000;
// Far more files than the program reads; a program that reads ever new ones starts over.
constexpr std::size_t kMostFiles = 256;

struct ParsedFiles {
    std::mutex mutex;
    std::unordered_map<std::string, Parsed> files;
    std::unordered_map<std::string, std::uint64_t> parse_counts;
};

ParsedFiles& parsed_files()
{
    static ParsedFiles cache;
    return cache;
}

long long nanoseconds(const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

// One name for the file however it is spelled: relative to the working folder or not.
std::string cache_name(const std::string& file)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    return error ? file : absolute.lexically_normal().string();
}

// The parsed text of the file, or nothing when it cannot be read.
std::shared_ptr<const ini_text::Document> document_of(const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat before;
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const FileStamp stamp(before);
    const std::string name = cache_name(file);
    ParsedFiles& cache = parsed_files();
    std::optional<Parsed> known;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto it = cache.files.find(name);
        if (it != cache.files.end() && it->second.stamp == stamp) {
            if (!it->second.recent) {
                ::close(fd);
                return it->second.document;
            }
            known = it->second;
        }
    }

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::string text;
    text.reserve(static_cast<std::size_t>(before.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return nullptr;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    struct stat after;
    const bool unchanged = ::fstat(fd, &after) == 0 && FileStamp(after) == stamp;
    ::close(fd);

    const std::size_t digest = std::hash<std::string>()(text);
    std::shared_ptr<const ini_text::Document> document;
    if (known && known->digest == digest) {
        document = known->document;
    } else {
        document = std::make_shared<const ini_text::Document>(text);
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.parse_counts.size() >= kMostFiles && cache.parse_counts.count(name) == 0) {
            cache.files.clear();
            cache.parse_counts.clear();
        }
        ++cache.parse_counts[name];
    }
    // Written to while it was read: good for this read only.
    if (!unchanged)
        return document;
    const bool recent = std::max(nanoseconds(stamp.modified), nanoseconds(stamp.changed)) >
                        nanoseconds(now) - kTimeStampGrainNs;
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.files.insert_or_assign(name, Parsed{stamp, digest, recent, document});
    return document;
}

// A write of this process leaves nothing of the file's old text behind.
void forget(const std::string& file)
{
    const std::string name = cache_name(file);
    ParsedFiles& cache = parsed_files();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.files.erase(name);
}

// Replaces the file in one step, so that a reader sees the old or the new text, never a
// half-written one.
bool replace(const std::string& file, const std::string& text)
{
    std::string temp = file + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    struct stat st;
    ::fchmod(fd, ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> section_names(const std::string& file)
{
    const auto document = document_of(file);
    if (!document)
        return {};
    return document->section_names();
}

std::optional<std::string> read(const std::string& file, const std::string& section,
                                const std::string& key)
{
    const auto document = document_of(file);
    if (!document)
        return std::nullopt;
    auto value = document->find_value(section, key);
    if (!value)
        return std::nullopt;
    return ini_text::unquote(*value);
}

std::uint64_t parse_count(const std::string& file)
{
    const std::string name = cache_name(file);
    ParsedFiles& cache = parsed_files();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto it = cache.parse_counts.find(name);
    return it == cache.parse_counts.end() ? 0 : it->second;
}

bool write(const std::string& file, const std::string& section, const std::string& key,
           const std::string& value)
{
    if (!ini_text::is_valid_entry(section, key, value))
        return false;
    std::lock_guard<std::mutex> lock(write_mutex());
    // The file holds the value already: nothing to write, and its parsed text stays good.
    if (read(file, section, key) == value)
        return true;
    std::string text;
    if (!load(file, text) && ::access(file.c_str(), F_OK) == 0)
        return false;  // there, but unreadable: never replace what could not be read
    const bool written =
        replace(file, ini_text::with_value(text, section, key, ini_text::quote_for_file(value)));
    forget(file);
    return written;
}

}  // namespace platform::profile
