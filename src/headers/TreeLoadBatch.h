// The headers of one chunk of a header file that wait for their places in
// the trees while the file is read with trees.
//
// Reading a record and placing its header in the thread tree and the file
// tree used to go hand in hand.  The placing is done per chunk instead,
// once its records are read and its headers are in the array: the work a
// placing needs that is a function of the record alone (the hash of the
// Message-ID, the file name a header rejoining its series takes from its
// subject) is worked out ahead, and the headers are then placed one after
// the other in the order of their records, exactly as before, with the
// Message-ID index fetched a few headers ahead.  The subject analyses of
// the headers that name no stored series (which the file tree analyses in
// full) are worked out by other threads while the loading thread places
// the headers before them (SubjectAnalysisBatch::AnalyseWhilePlacing).  A deleted record (which
// leaves its Message-ID in the thread tree) first has the headers before it
// placed.  A header the array refuses leaves the batch before it is placed.
//
// Where a file is read by several threads, each reading thread works this
// out for the records it reads, right after reading them (WorkAhead), while
// the loading thread enters and places the chunk before; what it found
// travels with the record to the batch (TakeAhead).  Headers read by the
// loading thread alone have it worked out per chunk, in one pass (Prepare).
// Either way the placing takes the same names: a name worked out ahead is
// only taken for the header and subject it was worked out for.
//
// (Working the names out on threads started per chunk was measured: with
// threads started for every chunk of a megabyte, the waits for the slowest
// thread cost more than the names on a busy machine.  The reading threads
// run anyway and wait for the loading thread.)
#pragma once

#include "headers/CArticleHeader.h"
#include "headers/CHeaderAnalyzer.h"
#include "foundation/LargeBlocks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varn {

class HeaderFileTree;
class HeaderThreadTree;

struct TreeLoadBatch {
    static constexpr std::uint32_t kNoName = UINT32_MAX;
    static constexpr std::uint32_t kUnmeasured = UINT32_MAX;

    // What is worked out ahead for one header: the length of its References
    // text, the hash of its Message-ID (where the thread tree looks it up)
    // and, for a header that names its series, where the file name of its
    // subject lies in the names worked out with it (kNoName for none) and
    // the attributes that name gives.
    struct Ahead {
        // The Message-ID text that was hashed.
        const char* idText = nullptr;
        std::uint32_t referencesLength = kUnmeasured;
        std::uint32_t idHash = 0;
        std::uint32_t nameStart = kNoName;
        std::uint32_t nameLength = 0;
        FileAttributes attributes;
        bool worked = false;
    };

    struct Waiting {
        CArticleHeader* header;
        // The record in the chunk, for the check that placing changed
        // nothing of it.
        const char* line;
        // The References text in the chunk, of ahead.referencesLength
        // bytes; the byte behind it is made a NUL while the header is
        // placed (it may be the first byte of the next record).
        char* references;
        bool cleanBefore;
        // Where the record lies in the file; the header takes it once
        // placed.
        std::int64_t recordOffset;
        // Worked out by the thread that read the record, its name in the
        // names read with it, else by Prepare, its name in names below.
        Ahead ahead;
        const std::string* names;
    };
    // Large blocks: the headers of a chunk of a large file fill megabytes
    // (see ReserveWaiting).
    std::vector<Waiting, LargeBlockAllocator<Waiting>> waiting;
    // Room for the headers of a chunk of chunkBytes bytes whose records
    // take recordBytes each on average, made once before the file is read
    // rather than by doubling through the first chunk.
    void ReserveWaiting(std::size_t chunkBytes, std::size_t recordBytes);

    // What is worked out ahead: the hashes with a thread tree, the names
    // with the program's file tree (a test may install one that does not
    // ask the analysis for them).  Chosen before the file is read
    // (ChooseWork), and left so until it is read.
    bool hashes = false;
    bool fileNames = false;
    void ChooseWork(HeaderThreadTree* threads, HeaderFileTree* files);
    // Set while the file is read by several threads: they work out ahead
    // what every header they read needs, and leave each record's line
    // ending in a NUL until the chunk is placed.
    bool readersWorkAhead = false;

    // The names Prepare worked out on the loading thread.
    std::string names;
    std::string scratch;
    // By their place in waiting, the headers that name no stored series
    // (the file tree analyses them in full), null for the others, and how
    // many there are; their analyses are worked out by other threads while
    // the headers before them are placed, when there are enough of them.
    std::vector<CArticleHeader*> analysed;
    std::size_t analysedCount = 0;
    SubjectAnalysisBatch analyses;

    // Whether the trees gain from waiting: the program's trees do, doubles
    // that keep nothing (a flat load) do not.
    static bool Pays(HeaderThreadTree* threads, HeaderFileTree* files);

    // The header read from line waits for its places.
    void Wait(CArticleHeader* header, const char* line, char* references, bool cleanBefore,
              std::int64_t recordOffset);
    // Works out what the placing of a header read just now will need (its
    // References text as read, of referencesLength bytes), its name
    // appended to names.  Called by the thread that read the record, before
    // the header is the list's; touches nothing but the header (read only)
    // and its arguments.
    void WorkAhead(const CArticleHeader& header, const char* references, std::size_t referencesLength,
                   std::string& names, std::string& scratch, Ahead& out) const;
    // The header just entered (the last waiting one, if it waits) takes
    // what its reading thread worked out; names are those read with it,
    // and stay unchanged until the batch is placed.
    void TakeAhead(const CArticleHeader* header, const Ahead& ahead, const std::string& names);

    // Works out what the waiting headers that have nothing worked out yet
    // need, and lists those that name no stored series.
    void Prepare();
};

// Whether a header file read with trees places each chunk's headers once
// the chunk is read (the default) or each header as soon as its record is
// read, as the load did before.  Answers the former setting; for tests
// that compare the two.
bool SetTreePlacementWaits(bool waits);
bool TreePlacementWaits();

}  // namespace varn
