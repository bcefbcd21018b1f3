#include "foundation/FileNames.h"

#include "foundation/FileErrors.h"

#include <climits>
#include <cstring>
#include <set>
#include <sys/stat.h>

namespace varn {

namespace fs = std::filesystem;

std::mutex gFreeFileNameMutex;

namespace {

// Names handed out but not yet made, as full paths.
std::set<std::string> gReservedNames;

constexpr std::size_t kLongestName = NAME_MAX;

void ReplaceChars(char* text, std::size_t length, const char* replaced)
{
    if (length > 0 && text[0] == '.')
        text[0] = '_';
    // A NUL inside a counted name would cut it short in every system call.
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == '\0' || std::strchr(replaced, text[i]))
            text[i] = '-';
}

bool IsContinuationByte(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

bool ItemExists(const fs::path& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool Taken(const fs::path& parent, const std::string& name)
{
    fs::path path = parent / name;
    return ItemExists(path) || gReservedNames.count(path.string()) > 0;
}

// Forgets reservations whose item now exists: the item itself keeps the
// name taken from now on.
void PruneReservations()
{
    for (auto it = gReservedNames.begin(); it != gReservedNames.end();)
        it = ItemExists(*it) ? gReservedNames.erase(it) : std::next(it);
}

// The search shared by both forms: the number goes in as "_N" before the
// last "." (not a leading one), or ".N" is appended to a name without one.
// A candidate that is too long falls back as each form prescribes.
OSErr FindFreeName(const fs::path& parent, std::string& name, bool withFiletype)
{
    std::lock_guard lock(gFreeFileNameMutex);
    PruneReservations();

    std::size_t dot = name.rfind('.');
    bool hasExtension = dot != std::string::npos && dot > 0;
    if (withFiletype && (!hasExtension || name.size() - dot - 1 < 2))
        withFiletype = false;
    std::string base = hasExtension ? name.substr(0, dot) : name;
    std::string extension = hasExtension ? name.substr(dot) : std::string();

    for (long n = 1; n < LONG_MAX; ++n) {
        std::string number = std::to_string(n);
        std::string candidate = hasExtension ? base + "_" + number + extension : name + "." + number;
        if (candidate.size() > kLongestName) {
            if (withFiletype) {
                candidate = "untitled_" + number + extension;
            } else {
                candidate = name + "." + number;
                if (candidate.size() > kLongestName)
                    candidate = "untitled." + number;
            }
            if (candidate.size() > kLongestName)
                candidate = "untitled." + number;
        }
        if (!Taken(parent, candidate)) {
            gReservedNames.insert((parent / candidate).string());
            name = candidate;
            break;
        }
    }
    return kFileNotFoundErr;
}

void MakeSetFileNameInPlace(std::string& name)
{
    if (!name.empty() && name[0] == '.')
        name[0] = '_';
    for (char& c : name)
        if (c == ':' || c == '/')
            c = '-';
    // Count characters from the end; the 26th from the end starts the name.
    std::size_t characters = 0;
    std::size_t start = name.size();
    while (start > 0) {
        std::size_t i = start - 1;
        while (i > 0 && IsContinuationByte(static_cast<unsigned char>(name[i])))
            --i;
        if (characters == 26)
            break;
        ++characters;
        start = i;
    }
    if (start == 0)
        return;  // 26 characters or fewer
    // Keep the last 26 characters, the first replaced by "~".
    std::size_t second = start + 1;
    while (second < name.size() && IsContinuationByte(static_cast<unsigned char>(name[second])))
        ++second;
    name.replace(0, second, 1, '~');
}

}  // namespace

void MakeMacFileName(StringPtr name)
{
    if (name)
        ReplaceChars(reinterpret_cast<char*>(name + 1), name[0], "/:;\\");
}

void MakeMacFileName(std::string& name)
{
    ReplaceChars(name.data(), name.size(), "/:;\\");
}

void MakeMacFileNameC(char* name)
{
    if (name)
        ReplaceChars(name, std::strlen(name), "/:\\");
}

void MakeSetFileName(StringPtr name)
{
    if (!name)
        return;
    std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
    MakeSetFileNameInPlace(text);
    name[0] = static_cast<unsigned char>(text.size());
    std::memcpy(name + 1, text.data(), text.size());
}

void MakeSetFileName(std::string& name)
{
    MakeSetFileNameInPlace(name);
}

void ReleaseFreeName(const fs::path& item)
{
    std::lock_guard lock(gFreeFileNameMutex);
    gReservedNames.erase(item.string());
}

OSErr AppendUnicodeName(const fs::path& parentFolder, std::string& name)
{
    return FindFreeName(parentFolder, name, false);
}

OSErr AppendUnicodeNameWithFiletype(const fs::path& parentFolder, std::string& name)
{
    return FindFreeName(parentFolder, name, true);
}

}  // namespace varn
