/*
 * Scans the text once, left to right, and builds one word from each run of non-blank characters.
 * Quoted parts join the word they are in, so a'b c'd is the single word "ab cd". An unquoted
 * special character, an unclosed quote, text after an accepted 2>&1, or a text with no words makes
 * the whole result nullopt.
 */
#include "shell_words.h"

#include <cstring>

namespace platform::posix {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Characters that mean something to the shell outside quotation marks.
bool is_special_unquoted(char c)
{
    return std::strchr("|&;<>()$`\\*?[]#~{}!\n\r\"'=", c) != nullptr;
}

}  // namespace

std::optional<std::vector<std::string>> split_simple_command(const std::string& text,
                                                             bool errors_join_output)
{
    std::vector<std::string> words;
    bool merged = false;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && is_blank(text[i]))
            ++i;
        if (i >= n)
            break;
        if (merged)
            return std::nullopt;  // something after the redirection
        // This matches only as a whole word, so "2>&1x" falls through to the special-character
        // check and is refused.
        if (errors_join_output && text.compare(i, 4, "2>&1") == 0 &&
            (i + 4 == n || is_blank(text[i + 4]))) {
            merged = true;
            i += 4;
            continue;
        }
        std::string word;
        while (i < n && !is_blank(text[i])) {
            const char c = text[i];
            if (c == '\'') {
                const size_t close = text.find('\'', i + 1);
                if (close == std::string::npos)
                    return std::nullopt;
                word.append(text, i + 1, close - i - 1);
                i = close + 1;
            } else if (c == '"') {
                size_t j = i + 1;
                while (j < n && text[j] != '"') {
                    // Inside double quotes these still expand or escape, so such text needs a
                    // shell.
                    if (std::strchr("$`\\!", text[j]))
                        return std::nullopt;
                    ++j;
                }
                if (j >= n)
                    return std::nullopt;
                word.append(text, i + 1, j - i - 1);
                i = j + 1;
            } else if (c == '=' && !words.empty()) {
                word += c;  // only a first word can be an assignment
                ++i;
            } else if (is_special_unquoted(c)) {
                return std::nullopt;
            } else {
                word += c;
                ++i;
            }
        }
        words.push_back(std::move(word));
    }
    if (words.empty())
        return std::nullopt;
    return words;
}

}  // namespace platform::posix
