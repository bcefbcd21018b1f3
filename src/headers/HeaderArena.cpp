#include "headers/HeaderArena.h"

#include "foundation/LargeBlocks.h"
#include "foundation/TMutex.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include <sys/mman.h>

namespace varn {

namespace {

// Blocks double up to this size, which large lists fill with huge pages.
constexpr std::size_t kLargestBlock = kLargeBlockBytes;

// The blocks of the largest size made ready ahead: mapped and written once
// (so that the kernel clears their pages) on threads of their own, while
// the threads that build headers take them.  The threads start with the
// first block taken, keep kReadyBlocks ready (or being made) while blocks
// are taken, and return the ready ones after a second in which none was
// taken.  A load reads with several threads, each taking blocks as fast as
// it reads; where fresh memory is slow to come by (a virtual machine whose
// host takes back the pages the guest frees), one thread making blocks
// falls behind them and they clear pages themselves.
class ReadyBlocks {
public:
    static constexpr std::size_t kReadyBlocks = 6;
    static constexpr std::size_t kMakers = 2;

    // The process's ready blocks; null once they are gone at exit.
    static ReadyBlocks* Get()
    {
        static ReadyBlocks blocks;
        return sGone.load(std::memory_order_acquire) ? nullptr : &blocks;
    }

    ~ReadyBlocks()
    {
        sGone.store(true, std::memory_order_release);
        std::vector<std::thread> threads;
        {
            std::lock_guard<TMutex> hold(fMutex);
            fStopping = true;
            threads.swap(fThreads);
        }
        fWake.notify_all();
        for (std::thread& thread : threads)
            thread.join();
        Release();
    }

    // A cleared block of kLargestBlock bytes, or null when none is ready
    // (the caller maps one itself).  Asks for more either way.
    char* Take()
    {
        char* block = nullptr;
        bool start = false;
        {
            std::lock_guard<TMutex> hold(fMutex);
            if (fStopping)
                return nullptr;
            fWanted = true;
            ++fTaken;
            if (!fReady.empty()) {
                block = fReady.back();
                fReady.pop_back();
            }
            start = !fStarted;
            fStarted = true;
        }
        if (start) {
            // Only this call starts them: fStarted is set once.
            for (std::size_t i = 0; i < kMakers; ++i) {
                try {
                    std::thread thread([this] { Run(); });
                    std::unique_lock<TMutex> hold(fMutex);
                    if (!fStopping) {
                        fThreads.push_back(std::move(thread));
                        continue;
                    }
                    // Stopped meanwhile: the thread ends at once.
                    hold.unlock();
                    thread.join();
                    break;
                } catch (const std::system_error&) {
                    // Without any thread every arena maps its blocks itself.
                    if (i == 0) {
                        std::lock_guard<TMutex> hold(fMutex);
                        fStopping = true;
                    }
                    break;
                }
            }
        }
        // Every thread: each may make one of the blocks wanted now.
        fWake.notify_all();
        return block;
    }

    void Release()
    {
        std::vector<char*> spare;
        {
            std::lock_guard<TMutex> hold(fMutex);
            fWanted = false;
            spare.swap(fReady);
        }
        for (char* block : spare)
            FreeLargeBlock(block, kLargestBlock);
    }

    std::size_t Count()
    {
        std::lock_guard<TMutex> hold(fMutex);
        return fReady.size();
    }

private:
    ReadyBlocks() = default;

    void Run()
    {
        std::unique_lock<TMutex> lock(fMutex);
        while (!fStopping) {
            if (fWanted && fReady.size() + fMaking < kReadyBlocks) {
                ++fMaking;
                lock.unlock();
                char* block = MakeBlock();
                lock.lock();
                --fMaking;
                if (!block) {
                    // Out of memory: the arenas' own mapping will say so.
                    fWanted = false;
                } else if (fStopping || !fWanted) {
                    lock.unlock();
                    FreeLargeBlock(block, kLargestBlock);
                    lock.lock();
                } else {
                    fReady.push_back(block);
                }
                continue;
            }
            if (fReady.empty()) {
                fWake.wait(lock, [this] { return fStopping || (fWanted && fReady.size() + fMaking < kReadyBlocks); });
                continue;
            }
            // Blocks wait to be taken: after a second in which none was,
            // they go back.
            const std::uint64_t seen = fTaken;
            if (fWake.wait_for(lock, std::chrono::seconds(1), [&] { return fStopping || fTaken != seen; }))
                continue;
            fWanted = false;
            std::vector<char*> spare;
            spare.swap(fReady);
            lock.unlock();
            for (char* block : spare)
                FreeLargeBlock(block, kLargestBlock);
            lock.lock();
        }
    }

    static char* MakeBlock()
    {
        try {
            char* block = static_cast<char*>(AllocateLargeBlock(kLargestBlock));
            Prefault(block);
            return block;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    // Has the kernel back the block with cleared pages now.
    static void Prefault(char* block)
    {
#ifdef MADV_POPULATE_WRITE
        if (::madvise(block, kLargestBlock, MADV_POPULATE_WRITE) == 0)
            return;
#endif
        // An older kernel: a write to each page (a block of huge pages
        // takes one fault).
        for (std::size_t at = 0; at < kLargestBlock; at += 4096)
            static_cast<volatile char*>(block)[at] = 0;
    }

    static inline std::atomic<bool> sGone{false};
    TMutex fMutex;
    std::condition_variable_any fWake;
    std::vector<char*> fReady;
    // Blocks the threads are making now.
    std::size_t fMaking = 0;
    std::uint64_t fTaken = 0;
    bool fWanted = false;
    bool fStarted = false;
    bool fStopping = false;
    std::vector<std::thread> fThreads;
};

// A block of size bytes for an arena: a ready one for the largest size.
char* NewBlock(std::size_t size)
{
    if (size == kLargestBlock)
        if (ReadyBlocks* ready = ReadyBlocks::Get())
            if (char* block = ready->Take())
                return block;
    return static_cast<char*>(AllocateLargeBlock(size));
}

}  // namespace

void HeaderArena::ReleaseReadyBlocks()
{
    if (ReadyBlocks* ready = ReadyBlocks::Get())
        ready->Release();
}

std::size_t HeaderArena::ReadyBlockCount()
{
    ReadyBlocks* ready = ReadyBlocks::Get();
    return ready ? ready->Count() : 0;
}

HeaderArena::HeaderArena()
{
    std::fill(std::begin(fKindOf), std::end(fKindOf), std::int16_t(-1));
}

HeaderArena::~HeaderArena()
{
    ReleaseAll();
}

void HeaderArena::ReleaseAll()
{
    for (const Block& block : fBlocks)
        FreeLargeBlock(block.start, std::size_t(block.end - block.start));
    fBlocks.clear();
    fKinds.clear();
    std::fill(std::begin(fKindOf), std::end(fKindOf), std::int16_t(-1));
    fReserved = 0;
}

// The kind and the carving of the block being cut are asked for with every
// allocation: they stay inline, and only a new kind or a new block calls out.
inline std::uint32_t HeaderArena::KindFor(std::size_t unit)
{
    // Texts have slot 0; objects (multiples of 8) slot unit / 8.
    const std::int16_t slot = fKindOf[unit / 8];
    return slot >= 0 ? std::uint32_t(slot) : NewKind(unit);
}

std::uint32_t HeaderArena::NewKind(std::size_t unit)
{
    fKinds.emplace_back();
    fKinds.back().unit = unit;
    fKindOf[unit / 8] = std::int16_t(fKinds.size() - 1);
    return std::uint32_t(fKinds.size() - 1);
}

inline char* HeaderArena::Carve(std::uint32_t kindIndex, std::size_t bytes, std::size_t align)
{
    Kind& kind = fKinds[kindIndex];
    if (kind.next && std::size_t(kind.end - kind.next) >= bytes) {
        kind.carved += bytes;
        char* place = kind.next;
        kind.next += bytes;
        return place;
    }
    return CarveNewBlock(kindIndex, bytes, align);
}

char* HeaderArena::CarveNewBlock(std::uint32_t kindIndex, std::size_t bytes, std::size_t align)
{
    Kind& kind = fKinds[kindIndex];
    kind.carved += bytes;
    // A new block: growing sizes, and one of its own for an outsized text.
    std::size_t size = kind.nextBlockSize;
    if (kind.nextBlockSize < kLargestBlock)
        kind.nextBlockSize *= 2;
    const bool own = bytes > size / 4;
    if (own)
        size = (bytes + align - 1) / align * align;
    char* start = NewBlock(size);
    fReserved += size;
    kind.reserved += size;
    const Block block{start, start + size, kindIndex};
    fBlocks.insert(std::upper_bound(fBlocks.begin(), fBlocks.end(), block,
                                    [](const Block& a, const Block& b) { return a.start < b.start; }),
                   block);
    if (own)
        return start;
    kind.next = start + bytes;
    kind.end = start + size;
    return start;
}

void* HeaderArena::AllocateObject(std::size_t size)
{
    if (size == 0 || size > kLargestObject)
        return nullptr;
    const std::size_t unit = (size + 7) & ~std::size_t(7);
    const std::uint32_t kindIndex = KindFor(unit);
    Kind& kind = fKinds[kindIndex];
    if (void* recycled = kind.freeObjects) {
        std::memcpy(&kind.freeObjects, recycled, sizeof(void*));
        return recycled;
    }
    return Carve(kindIndex, unit, 8);
}

char* HeaderArena::AllocateText(std::size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
    const std::uint32_t kindIndex = KindFor(0);
    Kind& kind = fKinds[kindIndex];
    if (bytes <= kRecycledTextLength && bytes < kind.freeTexts.size() && !kind.freeTexts[bytes].empty()) {
        char* recycled = kind.freeTexts[bytes].back();
        kind.freeTexts[bytes].pop_back();
        return recycled;
    }
    return Carve(kindIndex, bytes, 1);
}

void HeaderArena::StartLarge(std::size_t size)
{
    if (size > kLargestObject)
        return;
    const std::size_t unit = (size + 7) & ~std::size_t(7);
    fKinds[KindFor(unit)].nextBlockSize = kLargestBlock;
}

void HeaderArena::AdoptTexts(char* start, std::size_t bytes)
{
    if (!start || bytes == 0)
        return;
    const Block block{start, start + bytes, KindFor(0)};
    fBlocks.insert(std::upper_bound(fBlocks.begin(), fBlocks.end(), block,
                                    [](const Block& a, const Block& b) { return a.start < b.start; }),
                   block);
    fReserved += bytes;
    fKinds[block.kind].carved += bytes;
    fKinds[block.kind].reserved += bytes;
}

void HeaderArena::AdoptBlocks(HeaderArena& other)
{
    if (&other == this)
        return;
    // Each kind of the other arena maps to this arena's kind of the same
    // unit; what it carved and reserved so far is counted here from now on.
    std::vector<std::uint32_t> kindMap(other.fKinds.size());
    for (std::size_t k = 0; k < other.fKinds.size(); ++k) {
        Kind& from = other.fKinds[k];
        kindMap[k] = KindFor(from.unit);
        Kind& to = fKinds[kindMap[k]];
        to.carved += from.carved;
        to.reserved += from.reserved;
        from.carved = 0;
        from.reserved = 0;
    }
    std::vector<Block> adopted;
    adopted.reserve(other.fBlocks.size());
    for (const Block& block : other.fBlocks)
        adopted.push_back(Block{block.start, block.end, kindMap[block.kind]});
    const auto byStart = [](const Block& a, const Block& b) { return a.start < b.start; };
    const std::size_t middle = fBlocks.size();
    fBlocks.insert(fBlocks.end(), adopted.begin(), adopted.end());
    std::inplace_merge(fBlocks.begin(), fBlocks.begin() + std::ptrdiff_t(middle), fBlocks.end(), byStart);
    fReserved += other.fReserved;
    other.fReserved = 0;
    other.fBlocks.clear();
}

std::vector<HeaderArena::KindUse> HeaderArena::Usage() const
{
    std::vector<KindUse> use;
    for (const Kind& kind : fKinds)
        use.push_back({kind.unit, kind.carved, kind.reserved});
    return use;
}

const HeaderArena::Block* HeaderArena::Find(const void* address) const
{
    const char* p = static_cast<const char*>(address);
    auto it = std::upper_bound(fBlocks.begin(), fBlocks.end(), p,
                               [](const char* value, const Block& b) { return value < b.start; });
    if (it == fBlocks.begin())
        return nullptr;
    --it;
    return p < it->end ? &*it : nullptr;
}

bool HeaderArena::Holds(const void* address) const
{
    return address && Find(address) != nullptr;
}

bool HeaderArena::Free(void* address)
{
    if (!address)
        return false;
    const Block* block = Find(address);
    if (!block)
        return false;
    Kind& kind = fKinds[block->kind];
    if (kind.unit != 0) {
        std::memcpy(address, &kind.freeObjects, sizeof(void*));
        kind.freeObjects = address;
        return true;
    }
    // A text: what it still holds (up to its NUL) can serve a text of that
    // length again.
    char* text = static_cast<char*>(address);
    const std::size_t bytes = ::strnlen(text, std::size_t(block->end - text)) + 1;
    if (bytes <= kRecycledTextLength && text + bytes <= block->end) {
        if (kind.freeTexts.size() <= bytes)
            kind.freeTexts.resize(bytes + 1);
        kind.freeTexts[bytes].push_back(text);
    }
    return true;
}

}  // namespace varn
