#include "headers/SubjectPatterns.h"

namespace varn {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The file numbers starting exactly at start; false when there are none.
bool FileNumbersAt(std::string_view text, std::size_t start, bool ofWord, SubjectMatch& match)
{
    const std::size_t size = text.size();
    std::size_t p = start;
    std::int32_t first = 0;
    while (p < size && p - start < 4 && IsDigit(text[p]))
        first = first * 10 + (text[p++] - '0');
    if (p == start)
        return false;
    while (p < size && IsWhite(text[p]))
        ++p;
    if (ofWord) {
        if (p + 1 >= size || Lower(text[p]) != 'o' || Lower(text[p + 1]) != 'f')
            return false;
        p += 2;
    } else {
        if (p >= size || text[p] != '/')
            return false;
        ++p;
    }
    while (p < size && IsWhite(text[p]))
        ++p;
    const std::size_t digits = p;
    std::int32_t second = 0;
    while (p < size && p - digits < 4 && IsDigit(text[p]))
        second = second * 10 + (text[p++] - '0');
    if (p == digits)
        return false;
    match = SubjectMatch{};
    match.position = start;
    match.length = p - start;
    match.first = first;
    match.second = second;
    return true;
}

}  // namespace

void FindQuotedStrings(std::string_view text, std::vector<SubjectMatch>& matches)
{
    matches.clear();
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t open = text.find('"', from);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos)
            break;
        SubjectMatch match;
        match.position = open;
        match.length = close + 1 - open;
        match.innerPosition = open + 1;
        match.innerLength = close - open - 1;
        matches.push_back(match);
        from = close + 1;
    }
}

void FindFileNumbers(std::string_view text, bool ofWord, std::vector<SubjectMatch>& matches)
{
    matches.clear();
    std::size_t p = 0;
    while (p < text.size()) {
        SubjectMatch match;
        if (IsDigit(text[p]) && FileNumbersAt(text, p, ofWord, match)) {
            matches.push_back(match);
            p = match.position + match.length;
        } else {
            ++p;
        }
    }
}

}  // namespace varn
