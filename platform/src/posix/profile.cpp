#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "ini_text.h"
#include "kept_document.h"

namespace platform::profile {
namespace {

// Writers of this process take turns, so that none rewrites a file from a stale copy.
std::mutex& write_mutex()
{
    static std::mutex m;
    return m;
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

using DocumentFuture = std::shared_future<std::shared_ptr<const ini_text::Document>>;

// A file being read for one of its stamps: readers that come meanwhile wait for its
// document instead of taking their own copy apart.
struct Loading {
    FileStamp stamp;
    DocumentFuture document;
};

// How often a file's whole text was read, and how often it was then taken apart.
struct ReadCounts {
    std::uint64_t text_reads = 0;
    std::uint64_t parses = 0;
};

struct ParsedFiles {
    std::mutex mutex;
    std::unordered_map<std::string, Parsed> files;
    std::unordered_map<std::string, Loading> loading;
    std::unordered_map<std::string, ReadCounts> counts;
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

bool is_recent(const FileStamp& stamp, const timespec& now)
{
    return std::max(nanoseconds(stamp.modified), nanoseconds(stamp.changed)) >
           nanoseconds(now) - kTimeStampGrainNs;
}

// The counts of the file; a program that reads ever new files starts over.
ReadCounts& counts_of(ParsedFiles& cache, const std::string& name)
{
    if (cache.counts.size() >= kMostFiles && cache.counts.count(name) == 0) {
        cache.files.clear();
        cache.counts.clear();
    }
    return cache.counts[name];
}

// Reads the open file from where it stands to its end, piece by piece, handing each piece
// to `take` until it returns false. False when a read failed.
template <typename Take>
bool read_pieces(int fd, Take take)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0 || !take(buffer, static_cast<std::size_t>(n)))
            return true;
    }
}

// The whole text of an open file.
std::optional<std::string> read_all(int fd, std::size_t size_hint)
{
    std::string text;
    text.reserve(size_hint);
    if (!read_pieces(fd, [&text](const char* piece, std::size_t size) {
            text.append(piece, size);
            return true;
        }))
        return std::nullopt;
    return text;
}

// Whether the open file, read from its start, holds exactly `text`: read piece by piece,
// so that a check of a large file takes no copy of it.
std::optional<bool> holds(int fd, const std::string& text)
{
    std::size_t at = 0;
    bool same = true;
    if (!read_pieces(fd, [&](const char* piece, std::size_t size) {
            same = size <= text.size() - at && std::memcmp(piece, text.data() + at, size) == 0;
            at += size;
            return same;
        }))
        return std::nullopt;
    return same && at == text.size();
}

// Reads the open file and takes it apart unless it holds the text of `known`.
std::shared_ptr<const ini_text::Document> take_apart(int fd, const FileStamp& stamp,
                                                     const std::string& name,
                                                     const std::optional<Parsed>& known)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::shared_ptr<const ini_text::Document> document;
    if (known) {
        const std::optional<bool> same = holds(fd, known->document->text());
        if (!same)
            return nullptr;
        if (*same)
            document = known->document;
        else if (::lseek(fd, 0, SEEK_SET) != 0)
            return nullptr;
    }
    if (!document) {
        std::optional<std::string> text = read_all(fd, static_cast<std::size_t>(stamp.size));
        if (!text)
            return nullptr;
        document = std::make_shared<const ini_text::Document>(std::move(*text));
    }
    struct stat after;
    const bool unchanged = ::fstat(fd, &after) == 0 && FileStamp(after) == stamp;

    ParsedFiles& cache = parsed_files();
    std::lock_guard<std::mutex> lock(cache.mutex);
    ReadCounts& counts = counts_of(cache, name);
    ++counts.text_reads;
    if (!known || document != known->document)
        ++counts.parses;
    // Written to while it was read: good for this read only.
    if (unchanged)
        cache.files.insert_or_assign(name, Parsed{stamp, is_recent(stamp, now), document});
    return document;
}

// The parsed text of the file, or nothing when it cannot be read.
std::shared_ptr<const ini_text::Document> document_of(const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat before;
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode))
        return nullptr;
    const FileStamp stamp(before);
    const std::string name = cache_name(file);
    ParsedFiles& cache = parsed_files();
    std::optional<Parsed> known;
    std::promise<std::shared_ptr<const ini_text::Document>> loaded;
    {
        std::unique_lock<std::mutex> lock(cache.mutex);
        const auto it = cache.files.find(name);
        if (it != cache.files.end() && it->second.stamp == stamp) {
            if (!it->second.recent)
                return it->second.document;
            known = it->second;
        }
        const auto running = cache.loading.find(name);
        if (running != cache.loading.end() && running->second.stamp == stamp) {
            const DocumentFuture other = running->second.document;
            lock.unlock();
            return other.get();
        }
        cache.loading.insert_or_assign(name, Loading{stamp, loaded.get_future().share()});
    }
    const auto finish = [&] {
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto running = cache.loading.find(name);
        if (running != cache.loading.end() && running->second.stamp == stamp)
            cache.loading.erase(running);
    };
    try {
        const auto document = take_apart(fd, stamp, name, known);
        loaded.set_value(document);
        finish();
        return document;
    } catch (...) {
        loaded.set_exception(std::current_exception());
        finish();
        throw;
    }
}

// What this process wrote stays known with its document, so that no reader has to take
// it apart again, nor read it to compare: the writer knows what the new file holds, however
// recent its times. Without the stamp of the new file, the old text is forgotten.
void remember_written(const std::string& file, const std::optional<FileStamp>& stamp,
                      std::shared_ptr<const ini_text::Document> document)
{
    const std::string name = cache_name(file);
    ParsedFiles& cache = parsed_files();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!stamp) {
        cache.files.erase(name);
        return;
    }
    cache.files.insert_or_assign(name, Parsed{*stamp, false, std::move(document)});
}

// Replaces the file in one step, so that a reader sees the old or the new text, never a
// half-written one. The stamp of the new file when it is still the one written.
bool replace(const std::string& file, const std::string& text, std::optional<FileStamp>& stamp)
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
    struct stat written;
    const bool known = ::fstat(fd, &written) == 0;
    if (::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    if (known && ::stat(file.c_str(), &st) == 0 && st.st_dev == written.st_dev &&
        st.st_ino == written.st_ino && st.st_size == written.st_size)
        stamp = FileStamp(st);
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

std::shared_ptr<const ini_text::Document> kept_document(const std::string& file)
{
    return document_of(file);
}

namespace {

ReadCounts counts_now(const std::string& file)
{
    const std::string name = cache_name(file);
    ParsedFiles& cache = parsed_files();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto it = cache.counts.find(name);
    return it == cache.counts.end() ? ReadCounts{} : it->second;
}

}  // namespace

std::uint64_t parse_count(const std::string& file) { return counts_now(file).parses; }

std::uint64_t text_reads(const std::string& file) { return counts_now(file).text_reads; }

bool write(const std::string& file, const std::string& section, const std::string& key,
           const std::string& value)
{
    if (!ini_text::is_valid_entry(section, key, value))
        return false;
    std::lock_guard<std::mutex> lock(write_mutex());
    const auto document = document_of(file);
    if (!document && ::access(file.c_str(), F_OK) == 0)
        return false;  // there, but unreadable: never replace what could not be read
    // The file holds the value already: nothing to write, and its parsed text stays good.
    if (document) {
        const auto held = document->find_value(section, key);
        if (held && ini_text::unquote(*held) == value)
            return true;
    }
    // The written text's document comes from the old one's: a large file is not taken
    // apart again on the writer's thread, which may be the window's.
    const std::string quoted = ini_text::quote_for_file(value);
    auto changed = std::make_shared<const ini_text::Document>(
        document ? document->with_value(section, key, quoted)
                 : ini_text::Document(ini_text::with_value(std::string(), section, key, quoted)));
    std::optional<FileStamp> stamp;
    const bool written = replace(file, changed->text(), stamp);
    remember_written(file, written ? stamp : std::nullopt, std::move(changed));
    return written;
}

}  // namespace platform::profile
