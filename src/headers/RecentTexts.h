// The texts a load of a header file shared last: the records of the
// segments of one post follow one another closely, so their poster, subject
// and Xref prefix are mostly among the last few a load has seen.  A text
// found here is taken as it stands, without a look-up in the list's tables.
//
// Kept by the reading of one chunk (CArticleHeaderList::ReadChunk) on its
// stack: the texts it points to are the list's shared copies, which stay
// while the chunk is read.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace varn {

class RecentTexts {
public:
    // The kept text equal to text, or null.
    const char* Find(std::string_view text) const
    {
        for (const Entry& entry : fEntries)
            if (entry.size == text.size() && entry.text && std::memcmp(entry.text, text.data(), text.size()) == 0)
                return entry.text;
        return nullptr;
    }

    // Keeps text (size bytes), in place of the one kept longest.
    void Note(const char* text, std::size_t size)
    {
        fEntries[fNext] = Entry{text, size};
        fNext = (fNext + 1) % kCount;
    }

private:
    static constexpr std::size_t kCount = 16;
    struct Entry {
        const char* text = nullptr;
        std::size_t size = 0;
    };
    Entry fEntries[kCount];
    std::size_t fNext = 0;
};

// The recent texts of a load, one set for each kind of shared text.
struct LoadRecentTexts {
    RecentTexts senders;
    RecentTexts subjects;
    RecentTexts xrefs;
};

}  // namespace varn
