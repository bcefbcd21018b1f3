// Overview lines (and an XHDR reply beside them) of a group's header fetch
// become headers: each header's subject, author, Message-ID and references
// keep to their caps and hold no line end, TAB or NUL (they go into TAB-
// separated files), its article number is one the reply named, and the
// count of headers added matches the list.
//
// The set and its data folder are made once, on a memory-backed file system
// when there is one, and removed when the process ends.  The headers a run
// added are deleted after it, so that each run starts from an empty list:
// a list that grew run after run made each run cost more than the last,
// and a run's outcome depend on the ones before it.
#include "FuzzScratch.h"
#include "FuzzSupport.h"

#include "headers/HeaderArena.h"
#include "network/HeaderAssembly.h"
#include "network/ReplyLineReader.h"
#include "sets/NewsSetDoubles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

using namespace varn;
using namespace varn::fuzz;

namespace fs = std::filesystem;

namespace {

class Ground : public test::NewsSetTest {
public:
    Ground()
    {
        set = MakeSubscription("Fuzz", {{"alt.fuzz", 2}});
        open.emplace(set);
        // A block held from the header list's pool for the life of the
        // process: the list's pool is returned to the heap when its last
        // block goes, and would otherwise be taken and given back each run
        // (a large block, which under the address sanitizer costs more than
        // the run).
        set->GetHeaderList()->Allocate(2 * HeaderArena::kLargestObject);
    }
    void TestBody() override {}
    fs::path Home() const { return home.Path(); }
    using NewsSetTest::Group;
    CNewsSet* set = nullptr;
    std::optional<SMessageSetOpen> open;
};

std::vector<TNNTPConnection::OverviewHeader> StandardFormat()
{
    std::vector<TNNTPConnection::OverviewHeader> format;
    for (const char* name : {"Subject", "From", "Date", "Message-ID", "References", "bytes", "lines", "Xref"}) {
        TNNTPConnection::OverviewHeader entry;
        std::snprintf(entry.name, sizeof entry.name, "%s", name);
        entry.full = std::string(name) == "Xref";
        format.push_back(entry);
    }
    return format;
}

void CheckText(const char* text, std::size_t max, const char* what)
{
    if (!text)
        return;
    const std::size_t length = std::strlen(text);
    Check(length <= max, what, text);
    Check(std::strpbrk(text, "\r\n\t") == nullptr, what, text);
}

Ground* TheGround()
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
    return ground;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseMemoryScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Ground* ground = TheGround();
    if (size == 0)
        return 0;
    // The first byte picks the XHDR slot of the second reply (after a NUL).
    const int slot = 1 + data[0] % (kSlotCount - 1);
    const std::string_view text = Text(data + 1, size - 1);
    const std::size_t split = text.find('\0');
    const std::string_view overview = text.substr(0, split);
    const std::string_view xhdr = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);

    CArticleHeaderList* list = ground->set->GetHeaderList();
    const ArrayIndexT before = list->GetCount();
    HeaderAssembly::Target target;
    target.list = list;
    target.set = ground->set;
    target.group = ground->Group(ground->set, 1);
    target.format = StandardFormat();
    HeaderAssembly assembly(std::move(target));
    ReplyLineReader overviewReader(overview, HeaderAssembly::kOverviewLineMax);
    ReplyLineReader xhdrReader(xhdr, HeaderAssembly::kFieldLineMax);
    assembly.SetSource(kSlotOverview, &overviewReader);
    if (!xhdr.empty())
        assembly.SetSource(slot, &xhdrReader);
    list->BeginAddingHeaders();
    assembly.ProcessAll();
    list->EndAddingHeaders();

    const ArrayIndexT after = list->GetCount();
    Check(after - before <= assembly.HeadersAdded(), "more headers in the list than were added");
    for (ArrayIndexT i = before + 1; i <= after; ++i) {
        CArticleHeader* header = list->GetArticle(i);
        CheckText(header->GetSubject(), HeaderAssembly::kSubjectMax, "a subject past its cap or with a line end");
        CheckText(header->GetFrom(), HeaderAssembly::kTextMax, "an author past its cap or with a line end");
        CheckText(header->GetMessageID(), HeaderAssembly::kTextMax, "a Message-ID past its cap or with a line end");
        CheckText(header->GetReferencesText(), 1u << 20, "references with a line end");
        Check(header->GetArticleNumber() > 0, "an article number that is not positive");
        Check(header->GetArticleNumber() <= assembly.LastNumber(), "an article number past the last one read");
    }
    list->RemoveAll();
    return 0;
}
