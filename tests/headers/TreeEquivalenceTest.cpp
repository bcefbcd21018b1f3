// The trees' fast paths against simple references on the generated lines of
// a binaries group (interleaved multi-file releases and discussion threads):
// - threading by References gives every header the parent a plain hash map
//   of Message-IDs gives (the nearest ancestor that is a header);
// - grouping with the indexed series search (and the subject analysis made
//   once per header) gives the same series, derivations, file names and
//   collections as the walk over every series, also after each
//   consolidation.
#include "GeneratedOverviewLines.h"
#include "TreeTestSupport.h"

#include "foundation/ProgramDate.h"
#include "headers/CFileSet.h"

#include "../../bench/LeanBaseline.h"
#include "../../bench/OverviewGenerator.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace varn::test {
namespace {

using Line = OverviewLine;

// Makes a header in the list's own storage but places it in no tree: each test hands it to the
// thread or file tree itself and stores the entry it gets back. The line's References are not part
// of the header, so the threading test passes them separately.
CArticleHeader* MakeHeader(TreeList& list, const Line& line)
{
    return new (list.list.get()) CArticleHeader(list.list.get(), line.from.c_str(), line.subject.c_str(),
                                                line.messageID.c_str(), 3, list.set.id, line.number, line.lines,
                                                line.bytes, line.date, "");
}

TEST(TreeEquivalence, ThreadsGiveTheParentsOfAPlainMessageIDMap)
{
    const std::vector<Line> lines = GeneratedOverviewLines(6000, 3);
    TreeList list;
    std::vector<CArticleHeader*> headers;
    for (const Line& line : lines) {
        CArticleHeader* header = MakeHeader(list, line);
        // The tree takes a writable buffer, so it gets a copy; the line's own text is read again
        // below to work out the expected parent.
        std::string references = line.references;
        header->SetThreadTreeEntry(list.Threads().AddHeaderReferences(header, references.data()));
        headers.push_back(header);
    }
    // The reference: the last of a header's References that names a header.
    std::unordered_map<std::string, std::size_t> byID;
    // The map is filled from all lines before the first lookup, so an ancestor that comes later
    // than its reply still counts. For a repeated Message-ID, emplace keeps the first line.
    for (std::size_t i = 0; i < lines.size(); ++i)
        byID.emplace(lines[i].messageID, i);
    std::size_t replies = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const CArticleHeader* expected = nullptr;
        std::string_view refs = lines[i].references;
        // Reads the References from the right, nearest ancestor first. With "<a> <b> <c>" where
        // only <a> is a header, it tries <c>, then <b>, then settles on <a>. If none is known,
        // refs runs empty and the expected parent stays null.
        while (!refs.empty() && !expected) {
            const std::size_t blank = refs.rfind(' ');
            const std::string last(blank == std::string_view::npos ? refs : refs.substr(blank + 1));
            if (auto found = byID.find(last); found != byID.end())
                expected = headers[found->second];
            refs = blank == std::string_view::npos ? std::string_view() : refs.substr(0, blank);
        }
        const CArticleHeader* parent = nullptr;
        const CThreadTreeEntry* entry = headers[i]->GetThreadTreeEntry();
        ASSERT_NE(entry, nullptr) << i;
        // Climbs past entries that hold no header, since the map knows only ancestors that are
        // headers.
        for (entry = entry->GetParent(); entry && !parent; entry = entry->GetParent())
            parent = entry->GetHeader();
        ASSERT_EQ(parent, expected) << "line " << i << ": " << lines[i].references;
        replies += expected != nullptr;
    }
    // Without enough replies the loop could pass by comparing null with null.
    EXPECT_GT(replies, 20u);
}

TEST(TreeEquivalence, IndexedSeriesSearchGroupsAsTheWalkOverEverySeries)
{
    const std::vector<Line> lines = GeneratedOverviewLines(8000, 9);
    TreeList indexed;
    TreeList walked;
    // Set before the first header is added, so every placement in this tree uses the walk.
    walked.Files().SetExhaustiveSearch(true);
    std::vector<CArticleHeader*> a, b;
    auto setID = [](const CArticleHeader* header) {
        const CFileSet* set = header->GetFileSet();
        return set ? set->GetFileSetID() : -1;
    };
    // a[i] and b[i] come from the same line. Since the IDs themselves are compared, both trees
    // must also number their series and sets alike.
    auto compare = [&](const char* when) {
        ASSERT_EQ(indexed.Files().GetRootCount(), walked.Files().GetRootCount()) << when;
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i]->GetFileTreeEntryID(), b[i]->GetFileTreeEntryID()) << when << " line " << i;
            ASSERT_EQ(a[i]->GetFileTreeStatus(), b[i]->GetFileTreeStatus()) << when << " line " << i;
            ASSERT_EQ(setID(a[i]), setID(b[i])) << when << " line " << i;
            // A missing name and an empty one count as equal here; ASSERT_STREQ alone would tell
            // null from "".
            ASSERT_STREQ(a[i]->GetFilename() ? a[i]->GetFilename() : "",
                         b[i]->GetFilename() ? b[i]->GetFilename() : "")
                << when << " line " << i;
            const CFileSet* x = a[i]->GetFileSet();
            const CFileSet* y = b[i]->GetFileSet();
            // A header in no set has no counts to compare; the setID check above already covers a
            // set found on one side only.
            if (x && y) {
                ASSERT_EQ(x->GetRARCount(), y->GetRARCount()) << when << " line " << i;
                ASSERT_EQ(x->GetPar2Count(), y->GetPar2Count()) << when << " line " << i;
                ASSERT_EQ(x->GetOtherCount(), y->GetOtherCount()) << when << " line " << i;
            }
        }
    };
    std::size_t grouped = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        CArticleHeader* x = MakeHeader(indexed, lines[i]);
        CArticleHeader* y = MakeHeader(walked, lines[i]);
        x->SetFileTreeEntry(indexed.Files().AddHeader(x));
        y->SetFileTreeEntry(walked.Files().AddHeader(y));
        grouped += x->GetFileTreeEntry() != nullptr;
        a.push_back(x);
        b.push_back(y);
        // True at i = 999, 1999 and so on, after each full thousand headers. Comparing on both
        // sides of Consolidate shows whether placing or consolidating made the trees differ, and
        // later headers are placed in trees already consolidated.
        if (i % 1000 == 999) {
            compare("placing");
            indexed.Files().Consolidate();
            walked.Files().Consolidate();
            compare("consolidating");
        }
    }
    // Two trees that grouped nothing would also agree, so over half the lines must get an entry.
    EXPECT_GT(grouped, lines.size() / 2);
    EXPECT_GT(indexed.Files().GetRootCount(), 10);
}

}  // namespace
}  // namespace varn::test
