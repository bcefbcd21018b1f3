// The contents of one NZB file (the NZB 1.0 layout), read with a streaming
// XML pass and kept compact: the head's texts, and per file element its
// attributes and its segments, every text in one arena.
//
// The reader is built for files from anywhere:
// - no network, no DTD loading and no entity substitution: a DOCTYPE that
//   names a remote DTD is read over, an entity declaration refuses the file
//   (no "billion laughs"), an unknown entity reference stays as "&name;";
// - the file size, the number of files, of segments per file and in all,
//   and the length of every kept text are capped; a file past a cap is
//   refused as a whole rather than read in part;
// - element names are compared without regard to case and without their
//   namespace prefix, attribute names exactly.
//
// The walk that turns a document into a set (CNZBParser) decides what the
// values mean; the reader keeps them as they stand, with the flags the walk
// needs (attributes present, children present).
#pragma once

#include "foundation/LargeBlocks.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varn {

// Caps of the reader.
inline constexpr std::int64_t kNZBMaxFileBytes = 256LL * 1024 * 1024;
inline constexpr std::size_t kNZBMaxFiles = 200000;
// A part table holds at most this many parts (16-bit part numbers).
inline constexpr std::size_t kNZBMaxSegmentsPerFile = 32767;
inline constexpr std::size_t kNZBMaxSegments = 4000000;
// Kept text of one element or attribute (longer texts are cut here; the
// walk applies the real limits of each field).
inline constexpr std::size_t kNZBMaxTextBytes = 1023;

// Why a file could not be read: the XML reader's own error, or a cap.
struct NZBReadError {
    std::int32_t status = 0;     // the reader's error number (0: a cap or I/O)
    std::int64_t position = 0;   // byte offset of the error
    std::int32_t line = 0;       // line of the error
    std::string message;         // what went wrong, for the error log
};

class NZBDocument {
public:
    struct Segment {
        std::uint32_t idOffset = 0;  // the Message-ID text in the arena
        std::int32_t bytes = 0;      // "bytes" and "number", held to 32 bits
        std::int32_t number = 0;
        std::uint16_t idLength = 0;
        bool hasBytes : 1 = false;
        bool hasNumber : 1 = false;
        bool hasAttributes : 1 = false;
        bool bytesValid : 1 = false;   // "bytes" is a decimal number
        bool numberValid : 1 = false;  // "number" is a decimal number
    };
    struct File {
        std::string poster;
        std::string subject;
        std::string date;
        bool hasPoster = false;
        bool hasSubject = false;
        bool hasDate = false;
        bool hasAttributes = false;
        bool hasChildren = false;          // any child element
        std::vector<std::string> groups;
        std::uint32_t firstSegment = 0;     // index into Segments()
        std::uint32_t segmentCount = 0;
    };
    struct Meta {
        std::string type;
        std::string text;
        bool hasAttributes = false;
    };
    // Head and file elements in document order.
    struct Item {
        bool isFile = false;
        std::uint32_t index = 0;  // into Files(), or the head's first meta
        std::uint32_t count = 0;  // the head's metas
    };

    // Reads the file.  False with error filled when it is not a readable
    // NZB document or passes a cap; nothing of it is kept then.
    bool Read(const std::filesystem::path& path, NZBReadError& error);
    // The same over bytes in memory (tests, benchmarks).
    bool ReadBytes(std::string_view bytes, NZBReadError& error);

    const std::vector<Item>& Items() const { return fData.items; }
    const std::vector<File>& Files() const { return fData.files; }
    const std::vector<Meta>& Metas() const { return fData.metas; }
    // The segment table and the text arena can reach tens of megabytes:
    // they take their memory in huge-page blocks.
    using SegmentTable = std::vector<Segment, LargeBlockAllocator<Segment>>;

    // Every segment text, one after the other in one block, each with one
    // free byte before it and two after it: room to make it a Message-ID in
    // place ("<", the text, ">" and a NUL) that a header list can adopt
    // with the whole block instead of copying each one.
    class Arena {
    public:
        Arena() = default;
        ~Arena() { Free(); }
        Arena(const Arena&) = delete;
        Arena& operator=(const Arena&) = delete;
        Arena(Arena&& other) noexcept { Swap(other); }
        Arena& operator=(Arena&& other) noexcept
        {
            Arena moved(std::move(other));
            Swap(moved);
            return *this;
        }
        const char* data() const { return fData; }
        char* data() { return fData; }
        std::size_t size() const { return fSize; }
        void reserve(std::size_t bytes);
        void append(const char* bytes, std::size_t length);
        void push_back(char c) { append(&c, 1); }
        // Hands the block over: start and the byte count it was made with
        // (AllocateLargeBlock); null when there is none or it was handed
        // over already.  The texts stay readable here while the new owner
        // keeps the block; nothing may be appended any more.
        std::pair<char*, std::size_t> Release();

    private:
        void Free() noexcept;
        void Swap(Arena& other) noexcept;
        char* fData = nullptr;
        std::size_t fSize = 0;
        std::size_t fCapacity = 0;
        bool fOwned = true;
    };

    const SegmentTable& Segments() const { return fData.segments; }
    std::string_view SegmentText(const Segment& segment) const
    {
        return std::string_view(fData.arena.data() + segment.idOffset, segment.idLength);
    }
    // The same text, writable, with its free byte before and two after.
    char* MutableSegmentText(const Segment& segment) { return fData.arena.data() + segment.idOffset; }
    // Hands the arena over (see Arena::Release); the segment texts stay
    // readable while the new owner keeps the block.
    std::pair<char*, std::size_t> ReleaseArena() { return fData.arena.Release(); }

    void Clear();

    // What the reading fills.
    struct Data {
        std::vector<Item> items;
        std::vector<File> files;
        std::vector<Meta> metas;
        SegmentTable segments;
        Arena arena;  // every segment text, one after the other
    };

private:
    Data fData;
};

// A bare SAX pass over bytes with the same parser options (the benchmark's
// baseline); answers the number of elements seen, -1 on a parse error.
std::int64_t NZBBareSaxPass(std::string_view bytes);

}  // namespace varn
