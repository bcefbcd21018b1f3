// What lsar says of an archive, read from its JSON listing ("-j") or its
// plain long listing ("-L"): the entries with their names, sizes, kinds and
// the offsets of their pieces in the joined volumes.  lsar's output is
// taken as hostile: sizes and offsets outside 0 ... INT64_MAX are clamped
// into that range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varn::unrar {

// The listing's error code for an archive whose listing needs a password.
inline constexpr int kListPasswordError = 15;

struct Entry {
    std::string name;
    std::int64_t size = 0;
    bool directory = false;
    bool link = false;
    std::string linkTarget;
    bool encrypted = false;
    int firstVolume = 0;
    int lastVolume = 0;
    std::vector<std::int64_t> offsets;  // where its pieces start in the joined volumes
};

struct Listing {
    bool parsed = false;
    int error = 0;
    bool encrypted = false;
    std::vector<Entry> entries;
};

// The JSON listing; parsed stays false for anything that is no JSON object.
Listing ParseListing(const std::string& json);

// The long listing, one line an element: an entry starts at a line without
// indent that is followed by an indented one, and its indented lines carry
// "Key:   value" pairs.  An entry without a "Name:" line, or with two, is
// left nameless, so a name that forges lines refuses the whole archive.
Listing ParseLongListing(const std::vector<std::string>& lines);

}  // namespace varn::unrar
