// Headers name their list by a 32-bit number instead of a pointer: a large
// list holds millions of headers, and every one of them names the same list.
//
// Each header list takes a number when it is made (HeaderListNumber, a base
// of CArticleHeaderList) and gives it back when it is destroyed, after all
// of its members; its headers live no longer than the list.  A number reads
// back to its list without a lock: the numbers live in chunks that are made
// once and never move, and a list's entry is written before any header can
// be given its number.  Number 0 reads as no list.
#pragma once

#include <atomic>
#include <cstdint>

namespace varn {

class CArticleHeaderList;

namespace headerlists {

inline constexpr std::uint32_t kChunkBits = 12;
inline constexpr std::uint32_t kChunkSize = std::uint32_t(1) << kChunkBits;
inline constexpr std::uint32_t kChunkCount = 4096;

using Entry = std::atomic<CArticleHeaderList*>;
// The chunks of entries (null: not made yet); chunk 0 is always there.
extern std::atomic<Entry*> gChunks[kChunkCount];

// A free number for list (throws std::bad_alloc when every number is taken).
std::uint32_t Enter(CArticleHeaderList* list);
// Gives the number back; it reads as no list until it is handed out again.
void Leave(std::uint32_t number);

inline CArticleHeaderList* At(std::uint32_t number)
{
    return gChunks[number >> kChunkBits].load(std::memory_order_acquire)[number & (kChunkSize - 1)].load(
        std::memory_order_acquire);
}

}  // namespace headerlists

// The number a header list holds while it lives.
class HeaderListNumber {
public:
    std::uint32_t GetListNumber() const { return fListNumber; }

protected:
    explicit HeaderListNumber(CArticleHeaderList* list) : fListNumber(headerlists::Enter(list)) {}
    ~HeaderListNumber() { headerlists::Leave(fListNumber); }
    HeaderListNumber(const HeaderListNumber&) = delete;
    HeaderListNumber& operator=(const HeaderListNumber&) = delete;

private:
    const std::uint32_t fListNumber;
};

// A header's link to its list, in 4 bytes; it reads like the pointer.
class HeaderListRef {
public:
    explicit HeaderListRef(CArticleHeaderList* list);
    CArticleHeaderList* get() const { return headerlists::At(fNumber); }
    operator CArticleHeaderList*() const { return get(); }
    CArticleHeaderList* operator->() const { return get(); }

private:
    std::uint32_t fNumber = 0;
};

}  // namespace varn
