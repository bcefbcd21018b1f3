// The texts a load of a header file shared last: the records of the
// segments of one post follow one another closely, so their poster, subject
// and Xref prefix are mostly among the last few a load has seen.  A text
// found here is taken as it stands, without a look-up in the list's tables.
//
// Kept by the reading of a file (CArticleHeaderList::ReadFile) on its
// stack: the texts it points to are shared copies, which stay while the
// file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class HeaderArena;

class RecentTexts {
public:
    // A kept text with the header that owns it (null once it is shared).
    struct Entry {
        const char* text = nullptr;
        std::size_t size = 0;
        CArticleHeader* owner = nullptr;
    };

    // The entry of the kept text equal to text, or null.
    Entry* FindEntry(std::string_view text)
    {
        for (Entry& entry : fEntries)
            if (entry.size == text.size() && entry.text && std::memcmp(entry.text, text.data(), text.size()) == 0)
                return &entry;
        return nullptr;
    }

    // The kept text equal to text, or null.
    const char* Find(std::string_view text)
    {
        const Entry* entry = FindEntry(text);
        return entry ? entry->text : nullptr;
    }

    // Keeps text (size bytes, owned by owner or already shared), in place
    // of the one kept longest.
    void Note(const char* text, std::size_t size, CArticleHeader* owner = nullptr)
    {
        fEntries[fNext] = Entry{text, size, owner};
        fNext = (fNext + 1) % kCount;
    }

private:
    static constexpr std::size_t kCount = 16;
    Entry fEntries[kCount];
    std::size_t fNext = 0;
};

// The recent texts of a load, one set for each kind of shared text.
// A subject is the reading header's own copy until a later record repeats
// it: then both share it (neither frees it).  The copy of the header being
// read waits as pending until the header is kept: a header that is dropped
// frees its copy.
struct LoadRecentTexts {
    RecentTexts senders;
    RecentTexts subjects;
    RecentTexts xrefs;
    RecentTexts::Entry pendingSubject;

    void KeepPending()
    {
        if (pendingSubject.text)
            subjects.Note(pendingSubject.text, pendingSubject.size, pendingSubject.owner);
        pendingSubject = {};
    }
};

// A thread that reads records of a large header file beside the loading
// thread (CArticleHeaderList::ReadFile): the headers and texts it makes for
// the list go to an arena of its own, without the list's pool mutex, and
// its records share texts through recent texts of its own.  The loading
// thread takes the arena's blocks over before it enters the headers.
struct HeaderLoadWorker {
    const CArticleHeaderList* list = nullptr;
    HeaderArena* arena = nullptr;
    LoadRecentTexts* recent = nullptr;
};

// The worker the calling thread is while it reads records (null otherwise).
inline HeaderLoadWorker*& CurrentHeaderLoadWorker() noexcept
{
    thread_local HeaderLoadWorker* worker = nullptr;
    return worker;
}

// The arena of the calling thread's worker when it reads for list, else
// null.
inline HeaderArena* LoadWorkerArena(const CArticleHeaderList* list) noexcept
{
    const HeaderLoadWorker* worker = CurrentHeaderLoadWorker();
    return worker && worker->list == list ? worker->arena : nullptr;
}

// When a header file is read by several threads: files with at least
// minimumBytes of records, in chunks of chunkBytes, by workers threads (0:
// half the machine's cores, at most four).  A file of 16 MB (some 40,000
// headers) and more: below that the threads' start and the entering of
// headers from memory other threads wrote cost more than they save (on an
// otherwise idle machine a file of a million headers loads in about half
// the time of the reading by one thread).  Tests lower it to read small
// files in parallel.  Where each thread's share of the file reaches
// largeShareBytes (some 40,000 records), the threads' arenas take blocks of
// the largest size for headers and texts from the start (see
// HeaderArena::StartLarge); tests lower it to have small files read so.
struct ParallelLoadSettings {
    std::int64_t minimumBytes = std::int64_t(16) << 20;
    std::size_t chunkBytes = std::size_t(8) << 20;
    std::size_t workers = 0;
    std::int64_t largeShareBytes = std::int64_t(16) << 20;
};
ParallelLoadSettings& GetParallelLoadSettings();

}  // namespace varn
