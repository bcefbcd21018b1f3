/*
 * Turns header field text into a title and a one-line body, and back into folded output. SetField
 * and SetBody both store the body unfolded, so GetField can join title and body into one line and
 * leave every line break to Fold. The list finds fields through CFieldComp, which looks at titles
 * only.
 */
#include "subjects/THeaderField.h"

#include <cstring>

namespace varn {

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

THeaderField::THeaderField(const char* title, const char* body)
{
    SetTitle(title);
    SetBody(body);
}

THeaderField::THeaderField(const char* fieldText)
{
    SetField(fieldText);
}

void THeaderField::SetTitle(const char* title, std::size_t length)
{
    if (!title) {
        fTitle.clear();
        return;
    }
    // A length of npos means the text is NUL-terminated and gets measured; with an explicit length
    // no terminator is needed.
    fTitle.assign(title, length == std::string::npos ? std::strlen(title) : length);
}

void THeaderField::SetBody(const char* body, std::size_t length)
{
    if (!body) {
        fBody.clear();
        return;
    }
    fBody.assign(body, length == std::string::npos ? std::strlen(body) : length);
    UnfoldBody(fBody);
}

void THeaderField::UnfoldBody(std::string& body)
{
    if (body.size() < 2)
        return;
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size();) {
        // Only a CR LF pair counts as a fold, and a lone CR or LF is copied as it is. The inner
        // loop also swallows further line ends, so "a\r\n\t b" becomes "a b".
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
            i += 2;
            while (i < body.size() && IsWhite(body[i]))
                ++i;
            out += ' ';
            continue;
        }
        out += body[i++];
    }
    body.swap(out);
}

void THeaderField::SetField(const char* text)
{
    if (!text)
        return;
    const char* colon = std::strstr(text, ": ");
    if (!colon)
        return;
    fTitle.assign(text, colon);
    const char* p = colon + 2;
    if (p[0] == '\r' && p[1] == '\n') {
        fBody.clear();
        return;
    }
    std::string body;
    bool first = true;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\r' && *end != '\n')
            ++end;
        if (first) {
            body.assign(p, end);
            first = false;
        } else {
            // A continuation must start with a blank or tab; anything else, an empty line
            // included, ends the field.
            if (*p != ' ' && *p != '\t')
                break;  // the next field
            const char* start = p;
            while (start < end && (*start == ' ' || *start == '\t'))
                ++start;
            body += ' ';
            body.append(start, end);
        }
        p = end;
        if (*p == '\r')
            ++p;
        if (*p == '\n')
            ++p;
    }
    fBody = body;
    UnfoldBody(fBody);
}

void THeaderField::GetField(std::string& out) const
{
    if (fTitle.empty() || fBody.empty())
        return;
    const std::string line = fTitle + ": " + fBody;
    // Fold clears out first, so earlier contents are replaced, not appended to.
    Fold(line.c_str(), out);
    out += "\r\n";
}

void THeaderField::Fold(const char* text, std::string& out)
{
    out.clear();
    if (!text)
        return;
    std::string rest(text);
    while (!rest.empty() && IsWhite(rest.back()))
        rest.pop_back();
    while (rest.size() > kFoldColumn) {
        // The last white space at or before the 61st character.
        std::size_t cut = std::string::npos;
        // The index stays in range because rest holds more than kFoldColumn characters here.
        for (std::size_t i = 0; i <= kFoldColumn; ++i)
            if (IsWhite(rest[i]))
                cut = i;
        // With no white space in that window a word can't be split, so all the remaining text goes
        // out as one line.
        if (cut == std::string::npos)
            break;
        std::size_t lineEnd = cut;
        while (lineEnd > 0 && (rest[lineEnd - 1] == ' ' || rest[lineEnd - 1] == '\t'))
            --lineEnd;
        out.append(rest, 0, lineEnd);
        out += "\r\n     ";
        // The white space at the cut is dropped, and the five blanks added above don't count
        // towards the next line's 60 characters.
        rest.erase(0, cut + 1);
    }
    out += rest;
}

std::int32_t CFieldComp::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    // The list's items are pointers, so a and b point to pointers and need two dereferences.
    const THeaderField* fa = *static_cast<const THeaderField* const*>(a);
    const THeaderField* fb = *static_cast<const THeaderField* const*>(b);
    const int r = std::strcmp(fa->GetTitle().c_str(), fb->GetTitle().c_str());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

ArrayIndexT THeaderFieldList::IndexOfTitle(const char* title) const
{
    if (!title)
        return 0;
    // The empty body is harmless, since Compare reads only the title.
    const THeaderField key(title, "");
    const THeaderField* keyPtr = &key;
    return FetchIndexOf(&keyPtr, sizeof keyPtr);
}

}  // namespace varn
