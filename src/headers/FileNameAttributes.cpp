#include "headers/FileNameAttributes.h"

#include "foundation/ThreadOwn.h"
#include "subjects/MimeTypes.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace varn {

namespace {

// The number whose digits start at text (0 when none), clamped to the
// 16-bit range the record keeps.
std::int16_t LeadingNumber(const char* text)
{
    long value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text - '0');
        if (value > SHRT_MAX)
            value = SHRT_MAX;
        ++text;
    }
    return std::int16_t(value);
}

void RARAttributes(const char* text, FileAttributes& attributes)
{
    if (!std::strstr(text, ".rar")) {
        // Old-style volumes: name.r00, name.r01 ... in the last extension.
        const char* dot = std::strrchr(text, '.');
        if (dot && dot[1] == 'r' && std::isdigit(static_cast<unsigned char>(dot[2])) &&
            std::isdigit(static_cast<unsigned char>(dot[3]))) {
            attributes.oldStyleRARVolume = 1;
            attributes.volumeNumber = LeadingNumber(dot + 2);
        }
        return;
    }
    const char* part = std::strstr(text, ".part");
    if (!part) {
        attributes.firstVolume = 1;
        attributes.oldStyleRARVolume = 1;
        return;
    }
    const char* digits = part + 5;
    std::int16_t volume = LeadingNumber(digits);
    if (volume == 0 && *digits != '0') {
        // ".part" belonged to the name ("my.party.part01.rar"): the next one
        // numbers the volume.
        const char* next = std::strstr(digits, ".part");
        if (next) {
            volume = LeadingNumber(next + 5);
        } else {
            attributes.firstVolume = 1;
            attributes.oldStyleRARVolume = 1;
        }
    } else if (const char* further = std::strstr(digits, ".part")) {
        volume = LeadingNumber(further + 5);
    }
    attributes.volumeNumber = volume;
    if (volume == 1)
        attributes.firstVolume = 1;
}

void PAR2Attributes(const char* text, FileAttributes& attributes)
{
    const char* vol = std::strstr(text, ".vol");
    const char* plus = vol ? std::strchr(vol, '+') : nullptr;
    if (plus) {
        std::int16_t blocks = LeadingNumber(plus + 1);
        attributes.par2BlockCount = blocks < 1 ? std::int16_t(1) : blocks;
    } else {
        attributes.firstVolume = 1;
    }
}

}  // namespace

namespace {

// The rules after the name's kind, split piece and piece number are known
// (what GetMimeTypeFromFileName answers for it).
void AttributesOfKind(const char* name, MimeSubtypeCode kind, std::uint8_t split, std::uint16_t part,
                      FileAttributes& attributes)
{
    attributes = FileAttributes();
    attributes.fileKind = kind;
    attributes.splitPart = split;
    attributes.splitPartNumber = part > SHRT_MAX ? std::int16_t(SHRT_MAX) : std::int16_t(part);

    // Only volumes are read further, in lower case (a usual name on the
    // stack).
    if (kind != kKindRAR && kind != kKindPAR2)
        return;
    const std::size_t length = std::strlen(name);
    char small[256];
    std::string large;
    char* lower = small;
    if (length >= sizeof small) {
        large.resize(length);
        lower = large.data();
    }
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80)
            lower[i] = char(unsigned(c - 'A') < 26u ? c + ('a' - 'A') : c);
        else
            lower[i] = char(std::tolower(c));
    }
    lower[length] = '\0';
    switch (kind) {
    case kKindRAR: RARAttributes(lower, attributes); break;
    case kKindPAR2: PAR2Attributes(lower, attributes); break;
    default: break;
    }
}

}  // namespace

void GetFileAttributesByFileNameUnremembered(const char* name, FileAttributes& attributes)
{
    attributes = FileAttributes();
    if (!name || !*name)
        return;
    std::uint8_t split = 0;
    std::uint16_t part = 0;
    const MimeSubtypeCode kind = GetMimeTypeFromFileName(name, &split, &part);
    AttributesOfKind(name, kind, split, part, attributes);
}

namespace {

// The segments of a file all bear its name, and a few posts arrive
// interleaved: each thread remembers the attributes of its latest names,
// one per slot chosen by the name's hash.  The name rules read nothing but
// the name, so a remembered answer is the answer.
constexpr std::size_t kRememberedNameBytes = 120;
constexpr std::size_t kRememberedNameSlots = 64;
struct RememberedFileAttributes {
    std::uint64_t hash = 0;
    std::size_t length = 0;
    char name[kRememberedNameBytes];
    FileAttributes attributes;
};
using RememberedNames = std::array<RememberedFileAttributes, kRememberedNameSlots>;

// Up to eight bytes from at, as one word.
std::uint64_t LoadWord(const char* at, std::size_t count)
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, count);
    return word;
}

// The slot's hash: a remembered name is compared in full, so the hash need
// only part names that differ.  The names of one post differ mostly near
// their ends (".part01.rar", ".vol03+04.par2"), those of two posts near
// their starts: the first, the middle and the last eight bytes and the
// length are mixed.
std::uint64_t RememberedNameHash(const char* name, std::size_t length)
{
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = length * kMultiplier;
    auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 32;
    };
    if (length <= 8) {
        mix(LoadWord(name, length));
        return hash;
    }
    mix(LoadWord(name, 8));
    mix(LoadWord(name + (length - 8) / 2, 8));
    mix(LoadWord(name + length - 8, 8));
    return hash;
}

}  // namespace

namespace {

// GetFileAttributesByFileName of a name that is not empty, with unremembered
// working out its attributes when they are not remembered.
template <typename Work>
void RememberedAttributes(const char* name, FileAttributes& attributes, Work&& unremembered)
{
    const std::size_t length = std::strlen(name);
    if (length > kRememberedNameBytes) {
        unremembered(attributes);
        return;
    }
    const std::uint64_t hash = RememberedNameHash(name, length);
    RememberedFileAttributes& slot = ThreadOwn<RememberedNames>()[(hash ^ (hash >> 29)) % kRememberedNameSlots];
    if (slot.length == length && slot.hash == hash && std::memcmp(slot.name, name, length) == 0) {
        attributes = slot.attributes;
        return;
    }
    unremembered(attributes);
    slot.hash = hash;
    slot.length = length;
    std::memcpy(slot.name, name, length);
    slot.attributes = attributes;
}

}  // namespace

void GetFileAttributesByFileName(const char* name, std::int64_t, FileAttributes& attributes)
{
    if (!name || !*name) {
        attributes = FileAttributes();
        return;
    }
    RememberedAttributes(name, attributes,
                         [name](FileAttributes& found) { GetFileAttributesByFileNameUnremembered(name, found); });
}

void GetFileAttributesByFileNameOfKind(const char* name, MimeSubtypeCode kind, std::uint8_t split,
                                       std::uint16_t part, FileAttributes& attributes)
{
    if (!name || !*name) {
        attributes = FileAttributes();
        return;
    }
    RememberedAttributes(name, attributes, [&](FileAttributes& found) {
        AttributesOfKind(name, kind, split, part, found);
    });
}

void ApplyRARSignature(bool hasSignature, FileAttributes& attributes)
{
    if (hasSignature) {
        attributes.splitPart = 0;
        if (attributes.splitPartNumber == 1)
            attributes.firstVolume = 1;
    } else if (attributes.fileKind == kKindRAR) {
        attributes.firstVolume = 0;
    }
}

bool IsRARFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char signature[4] = {};
    return in && in.read(signature, 4) && std::memcmp(signature, "Rar!", 4) == 0;
}

void GetFileAttributesByFileRef(const std::filesystem::path& file, FileAttributes& attributes)
{
    attributes = FileAttributes();
    struct stat info {};
    if (file.empty() || ::stat(file.c_str(), &info) != 0)
        return;
    std::string name = file.filename().string();
    if (name.size() > 1023)
        name.resize(1023);
    GetFileAttributesByFileName(name.c_str(), std::int64_t(info.st_size), attributes);
    ApplyRARSignature(IsRARFile(file), attributes);
}

}  // namespace varn
