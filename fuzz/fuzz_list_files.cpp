// The list files read at start-up: a record of the set list ("MessageSet
// List") and a stored-article list ("<set>.dat").  A set record that reads
// writes back a line that reads to the same line again, and the names of
// the set's own files made from the base name it gives stay plain names in
// the data folder; a stored-article list that opens keeps its live records
// through a commit and a second reading.
//
// The data folder and the stored-article list's folder are made once, on a
// memory-backed file system when there is one, and emptied between runs;
// a set record is written into memory.  The stored-article lists take their
// pools from a source that keeps the pools they give back for the next
// list (each list takes a large pool and gives it back when it closes,
// which under the address sanitizer costs more than the run).
#include "FuzzScratch.h"
#include "FuzzSupport.h"

#include "bodies/CArticleObjectList.h"
#include "foundation/MemoryPoolList.h"
#include "headers/HeaderMessageSet.h"
#include "sets/CMessageSet.h"
#include "sets/SetsFixture.h"
#include "store/ErrorLog.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <unistd.h>

using namespace varn;
using namespace varn::fuzz;
namespace fs = std::filesystem;

namespace {

// The sets' test ground (an open set list in a data folder of its own).
class Ground : public test::SetsTest {
public:
    Ground() { Open(); }
    void TestBody() override {}
    fs::path Home() const { return home.Path(); }
};

std::string Written(CMessageSet& set)
{
    char* bytes = nullptr;
    std::size_t length = 0;
    std::FILE* out = ::open_memstream(&bytes, &length);
    set.Write(out);
    std::fclose(out);
    std::string text(bytes, length);
    std::free(bytes);
    return text;
}

// Reads a record into a new set; nothing when it is refused.
CMessageSet* ReadRecord(std::string line, bool& live)
{
    auto* set = new (gMessageSets) CMessageSet(gMessageSets);
    set->SetType(kSetTypeArchive);
    std::int64_t next = 0;
    try {
        live = set->Read(line.data(), 100, next);
        return set;
    } catch (OSErr) {
        gMessageSets->DeallocateVarnObject(set);
        return nullptr;
    }
}

void SetRecord(std::string_view text)
{
    static Ground* ground = [] {
        auto* made = new Ground;
        static const fs::path kept = made->Home();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(kept, ec);
        });
        return made;
    }();
    (void)ground;
    std::string line(text.substr(0, text.find('\n')));
    line = line.substr(0, line.find('\0'));
    bool live = false;
    CMessageSet* set = ReadRecord(line, live);
    if (!set)
        return;
    if (live) {
        // The record's base name is made a file name before use ("/" and a
        // leading "." replaced): each of the set's files stays in its folder.
        for (int kind : {kSetFileKindArticles, kSetFileKindHeaders, kSetFileKindLog, kSetFileKindSettings,
                         kSetFileKindTextFolder}) {
            const std::string name = set->FileNameForKind(kind);
            Check(name != "." && name != ".." && name.find('/') == std::string::npos,
                  "a set's file name leaves the data folder", name);
        }
        std::string once = Written(*set);
        if (!once.empty() && once.back() == '\n')
            once.pop_back();
        bool liveAgain = false;
        CMessageSet* again = ReadRecord(once, liveAgain);
        Check(again != nullptr && liveAgain, "a written set record does not read back", once);
        std::string twice = Written(*again);
        if (!twice.empty() && twice.back() == '\n')
            twice.pop_back();
        Check(twice == once, "a set record changes each time it is written", once + " | " + twice);
        gMessageSets->DeallocateVarnObject(again);
    }
    gMessageSets->DeallocateVarnObject(set);
}

// Drops the error entries a damaged list raises: the set list's Errors box
// would otherwise gain one each run.
class Quiet : public ErrorLogSink {
public:
    Quiet() : fPrevious(SetErrorLogSink(this)) {}
    ~Quiet() override { SetErrorLogSink(fPrevious); }
    void LogError(std::int16_t, std::int16_t, OSErr, ConstStringPtr, std::int32_t, std::int32_t, std::int32_t,
                  const char*) override
    {
    }

private:
    ErrorLogSink* fPrevious;
};

// Keeps a few of the pools given back and hands them out again for the same
// size.  A kept pool is poisoned until it is handed out, so that a pointer
// a list kept into a pool it gave back is still reported.
class ReusingPoolSource final : public PoolSource {
public:
    void* Get(std::size_t size) noexcept override
    {
        std::lock_guard lock(fMutex);
        void* block = nullptr;
        for (auto it = fKept.begin(); it != fKept.end(); ++it)
            if (it->second == size) {
                block = it->first;
                fKept.erase(it);
                ASAN_UNPOISON_MEMORY_REGION(block, size);
                break;
            }
        if (!block && ::posix_memalign(&block, 16, size) != 0)
            return nullptr;
        fOut.emplace_back(block, size);
        return block;
    }
    void Put(void* block) noexcept override
    {
        std::lock_guard lock(fMutex);
        for (auto it = fOut.begin(); it != fOut.end(); ++it)
            if (it->first == block) {
                const std::size_t size = it->second;
                fOut.erase(it);
                if (fKept.size() < kKept) {
                    ASAN_POISON_MEMORY_REGION(block, size);
                    fKept.emplace_back(block, size);
                    return;
                }
                break;
            }
        std::free(block);
    }

private:
    static constexpr std::size_t kKept = 4;
    std::mutex fMutex;
    std::vector<std::pair<void*, std::size_t>> fOut, fKept;
};

void ArticleList(std::string_view text)
{
    static ReusingPoolSource* pools = new ReusingPoolSource;
    Quiet quiet;
    static test::ScratchFolder* scratch = [] {
        auto* made = new test::ScratchFolder;
        static const fs::path kept = made->Path();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(kept, ec);
        });
        return made;
    }();
    EmptyFolder(scratch->Path());
    const fs::path dat = scratch->Path() / "Test.dat";
    // Written with the system calls: a file stream's buffer and locale
    // cost more than the write.
    const int fd = ::open(dat.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "the stored-article list could not be written", dat.string());
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t put = ::write(fd, text.data() + at, text.size() - at);
        Check(put > 0, "the stored-article list could not be written", dat.string());
        at += std::size_t(put);
    }
    ::close(fd);
    auto open = [&](std::int32_t& count) {
        auto list = std::make_unique<CArticleObjectList>(nullptr, *pools);
        list->SetType(6);
        list->SetPath(dat);
        try {
            list->IncrementOpenCount();
        } catch (OSErr) {
            return false;
        }
        count = list->GetCount();
        list->CommitChanges(true, true);
        list->DecrementOpenCount();
        return true;
    };
    std::int32_t first = 0;
    if (!open(first))
        return;
    std::int32_t second = -1;
    Check(open(second), "a stored-article list that opened and was committed does not open again");
    Check(second == first, "a commit changed the number of stored articles",
          std::to_string(first) + " then " + std::to_string(second));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseMemoryScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        SetRecord(Text(data + 1, size - 1));
    else
        ArticleList(Text(data + 1, size - 1));
    return 0;
}
