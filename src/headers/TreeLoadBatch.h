// The headers of one chunk of a header file that wait for their places in
// the trees while the file is read with trees.
//
// Reading a record and placing its header in the thread tree and the file
// tree used to go hand in hand.  The placing is done per chunk instead,
// once its records are read and its headers are in the array: the work a
// placing needs that is a function of the record alone (the hash of the
// Message-ID, the file name a header rejoining its series takes from its
// subject) is worked out first for the whole chunk, in one pass, and the
// headers are then placed one after the other in the order of their
// records, exactly as before, with the Message-ID index fetched a few
// headers ahead.  A deleted record (which leaves its Message-ID in the
// thread tree) first has the headers before it placed.  A header the array
// refuses leaves the batch before it is placed.
//
// (Working the names out on several threads per chunk was measured: with
// threads started for every chunk of a megabyte, the waits for the slowest
// thread cost more than the names on a busy machine.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varn {

class CArticleHeader;
class HeaderFileTree;
class HeaderThreadTree;

struct TreeLoadBatch {
    struct Waiting {
        CArticleHeader* header;
        // The record in the chunk, for the check that placing changed
        // nothing of it.
        const char* line;
        // The References text in the chunk, of referencesLength bytes; the
        // byte behind it is made a NUL while the header is placed (it may
        // be the first byte of the next record).
        char* references;
        std::uint32_t referencesLength;
        bool cleanBefore;
        // Where the record lies in the file; the header takes it once
        // placed.
        std::int64_t recordOffset;
    };
    std::vector<Waiting> waiting;

    // Worked out ahead for each waiting header: the hash of its Message-ID
    // (where the thread tree looks it up) and, for a header that names a
    // series, where the file name of its subject lies in names, or kNoName.
    static constexpr std::uint32_t kNoName = UINT32_MAX;
    std::vector<std::uint32_t> idHashes;
    std::vector<std::uint32_t> nameStarts;
    std::vector<std::uint32_t> nameLengths;
    std::string names;
    std::string scratch;

    // Whether the trees gain from waiting: the program's trees do, doubles
    // that keep nothing (a flat load) do not.
    static bool Pays(HeaderThreadTree* threads, HeaderFileTree* files);

    // Works out the hashes (with a thread tree) and the file names (with a
    // file tree) of the waiting headers.
    void Prepare(bool threads, bool fileNames);
};

// Whether a header file read with trees places each chunk's headers once
// the chunk is read (the default) or each header as soon as its record is
// read, as the load did before.  Answers the former setting; for tests
// that compare the two.
bool SetTreePlacementWaits(bool waits);
bool TreePlacementWaits();

}  // namespace varn
