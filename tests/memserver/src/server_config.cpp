/*
 * Reads a line-based text configuration and applies each line to a FakeMemoryServer. load_config
 * removes a trailing carriage return and the leading blanks from each line. It skips blank lines
 * and lines starting with '#', and passes the rest to apply_directive, which picks one server call
 * by the first word. Numbers go through parse_number, which accepts strtoll's base prefixes. Names
 * and text come from rest_after, so they keep their inner blanks. Loading stops at the first line
 * that fails, and the directives applied before it stay applied.
 */
#include "memserver/server_config.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace memserver {
namespace {

// Succeeds only when the whole word converts. Base 0 lets "42", "0x1F" and "017" (octal) through.
// "12abc" fails because end stops at 'a', and a value out of range fails through ERANGE.
bool parse_number(const std::string& word, long long* value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    // strtoll only sets errno on a range error, so a stale value left from earlier would otherwise
    // reject good input.
    errno = 0;
    *value = std::strtoll(word.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0';
}

// The rest of the line after `count` words, without the blank before it.
std::string rest_after(const std::string& line, int count)
{
    // Each round skips the blanks and then the word after them. For example, rest_after("process 7
    // my app", 2) passes over "process" and "7", and the last skip returns "my app".
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        at = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", at);
        // A line with fewer than `count` words gives an empty result, which callers treat as a
        // missing name.
        if (at == std::string::npos)
            return {};
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : line.substr(at);
}

// Appends one byte per pair of digits: "7f" is read as "0x7f", which is 127. Odd lengths fail, and
// bytes pushed before a bad pair stay in out.
bool parse_hex(const std::string& text, std::vector<std::uint8_t>* out)
{
    if (text.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        long long v = 0;
        if (!parse_number("0x" + text.substr(i, 2), &v))
            return false;
        out->push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

// Returns false for an unknown keyword, a missing or malformed number, or an empty required name.
// The server is touched only after all of a directive's words have parsed.
bool apply_directive(FakeMemoryServer& server, const std::string& line)
{
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    std::vector<long long> numbers;
    // Reads the next `count` words from the stream and appends them to numbers, so u32(i) follows
    // the order they were read in.
    auto numbers_from = [&](int count) {
        for (int i = 0; i < count; ++i) {
            std::string w;
            long long v = 0;
            if (!(words >> w) || !parse_number(w, &v))
                return false;
            numbers.push_back(v);
        }
        return true;
    };
    auto u32 = [&](std::size_t i) { return static_cast<std::uint32_t>(numbers[i]); };

    if (keyword == "version") {
        if (!numbers_from(1))
            return false;
        // The text is everything after the keyword and the number: "version 3 build one" gives 3
        // and "build one".
        server.set_version(static_cast<std::int32_t>(numbers[0]), rest_after(line, 2));
    } else if (keyword == "architecture") {
        if (!numbers_from(1))
            return false;
        server.set_architecture(static_cast<std::uint8_t>(numbers[0]));
    } else if (keyword == "process") {
        if (!numbers_from(1))
            return false;
        const std::string name = rest_after(line, 2);
        if (name.empty())
            return false;
        server.add_process(u32(0), name);
    } else if (keyword == "module") {
        if (!numbers_from(3))
            return false;
        const std::string name = rest_after(line, 4);
        if (name.empty())
            return false;
        server.add_module(u32(0), static_cast<std::uint64_t>(numbers[1]),
                          static_cast<std::int32_t>(numbers[2]), name);
    } else if (keyword == "region") {
        if (!numbers_from(3))
            return false;
        // Protection and type are optional trailing words with these defaults; a type can only be
        // given after a protection.
        long long protection = kPageReadWrite;
        long long type = kMemPrivate;
        std::string w;
        if (words >> w && !parse_number(w, &protection))
            return false;
        if (words >> w && !parse_number(w, &type))
            return false;
        server.map_region(u32(0), u32(1), u32(2), static_cast<std::uint32_t>(protection),
                          static_cast<std::uint32_t>(type));
    } else if (keyword == "u32") {
        if (!numbers_from(3))
            return false;
        server.write_u32(u32(0), u32(1), u32(2));
    } else if (keyword == "bytes") {
        std::string hex;
        std::vector<std::uint8_t> bytes;
        // The hex data must be a single word with no blanks inside.
        if (!numbers_from(2) || !(words >> hex) || !parse_hex(hex, &bytes))
            return false;
        server.write_bytes(u32(0), u32(1), bytes.data(), bytes.size());
    } else if (keyword == "text") {
        if (!numbers_from(2))
            return false;
        // Unlike process and module names, the text here may be empty.
        server.write_text(u32(0), u32(1), rest_after(line, 3));
    } else if (keyword == "chain") {
        if (!numbers_from(3))
            return false;
        // Every word after the three numbers is an offset, and at least one is required.
        std::vector<std::int32_t> offsets;
        std::string w;
        long long v = 0;
        while (words >> w) {
            if (!parse_number(w, &v))
                return false;
            offsets.push_back(static_cast<std::int32_t>(v));
        }
        if (offsets.empty())
            return false;
        server.place_pointer_chain(u32(0), u32(1), offsets, u32(2));
    } else if (keyword == "fault") {
        std::string name;
        words >> name;
        Fault fault;
        if (name == "split")
            fault = Fault::SplitReply;
        else if (name == "half-close")
            fault = Fault::HalfBlockThenClose;
        else if (name == "stall")
            fault = Fault::Stall;
        else if (name == "bogus-name-length")
            fault = Fault::BogusNameLength;
        else if (name == "endless-list")
            fault = Fault::EndlessProcessList;
        else if (name == "drip")
            fault = Fault::Drip;
        else
            return false;
        // An absent command stays empty and an absent count stays -1; a count can only follow a
        // command.
        std::optional<std::uint8_t> command;
        int times = -1;
        std::string w;
        long long v = 0;
        if (words >> w) {
            if (!parse_number(w, &v))
                return false;
            command = static_cast<std::uint8_t>(v);
            if (words >> w) {
                if (!parse_number(w, &v))
                    return false;
                times = static_cast<int>(v);
            }
        }
        server.inject(fault, command, times);
    } else if (keyword == "read-count") {
        std::string mode;
        words >> mode;
        // extra is parsed before the mode is checked, so a malformed number fails even with
        // "exact"; only "oversized" passes it on.
        long long extra = 4;
        std::string w;
        if (words >> w && !parse_number(w, &extra))
            return false;
        if (mode == "exact")
            server.set_read_count(ReadCount::Exact);
        else if (mode == "zero")
            server.set_read_count(ReadCount::Zero);
        else if (mode == "oversized")
            server.set_read_count(ReadCount::Oversized, static_cast<std::int32_t>(extra));
        else
            return false;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool load_config(FakeMemoryServer& server, std::istream& in, std::string* error)
{
    std::string line;
    // Counts every physical line, skipped ones included, so the error names the line as it stands
    // in the file.
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Dropping a carriage return makes CRLF files parse the same as LF files.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (!apply_directive(server, line.substr(first))) {
            // The message holds the line after the carriage return is removed, with its leading
            // blanks still in place.
            if (error)
                *error = "line " + std::to_string(number) + ": " + line;
            return false;
        }
    }
    return true;
}

}  // namespace memserver
