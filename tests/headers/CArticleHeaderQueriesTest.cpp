/*
 * Checks what a header reports about itself: the file named in its subject, queueing exclusions,
 * size estimates, status, save folder, account names and kind. Most tests walk a table: a
 * ListFixture supplies the list, the file set and the fake services, a header made from it is
 * filled through setters, and the query result is compared with the row. Values written to a
 * fixture's services or set carry over to later rows, so a row either sets what it depends on or
 * relies on the order of the table. Tests whose set type varies build a new fixture for each row.
 */
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderTreeSeams.h"
#include "foundation/LocalizedStrings.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "subjects/SubjectNames.h"

#include "headers/HeaderPartsDoubles.h"
#include "headers/FlatTrees.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Trees whose collections all carry one series name.
class SeriesTrees : public FlatTreeFactory {
public:
    SeriesTrees() = default;

    // Refers to the factory instead of copying the name, so a test can change `series` after the
    // tree was made and the next query sees the new value. In return the factory must outlive its
    // trees.
    class Files : public FlatFileTree {
    public:
        explicit Files(SeriesTrees& owner) : fOwner(owner) {}
        // The result says whether there is a series name at all: an empty `series` still clears
        // `name` but returns false.
        bool CollectionSeriesName(CFileSet*, std::string& name) override
        {
            name = fOwner.series;
            return !name.empty();
        }

    private:
        SeriesTrees& fOwner;
    };
    std::unique_ptr<HeaderFileTree> MakeFileTree(CArticleHeaderList&) override
    {
        return std::make_unique<Files>(*this);
    }
    // The address of a one-byte marker serves as a non-null file set. There is no CFileSet behind
    // it, so it may be passed around and compared but not read through.
    CFileSet* Collection() { return reinterpret_cast<CFileSet*>(&fMarker); }

    std::string series;

private:
    // Passes this factory to the header code as the source of trees. The save folder test declares
    // its SeriesTrees ahead of the fixture, so the factory is in place when the list is built and
    // is destroyed after it.
    ScopedHeaderContext fScope{{.trees = this}};
    char fMarker = 0;
};

// Sets the subject and line count after creation. Each header made here gets the same message ID,
// so tests must tell them apart by pointer.
CArticleHeader* RawHeader(ListFixture& f, const std::string& subject, std::int32_t lines)
{
    CArticleHeader* header = f.NewHeader("", "<h@x>");
    header->SetSubject(subject.c_str(), false);
    header->SetLines(lines);
    return header;
}

}  // namespace

TEST(HeaderQueries, GetFileInfoAnalysesOnlyWhatLooksLikeABinaryPost)
{
    ScratchFolder folder;
    struct Case {
        const char* subject;
        std::int32_t lines;
        std::int16_t setType;
        bool found;
    };
    // In a subscription, 12 lines are enough for "movie.avi" and 9 are too few. The numbered
    // ending ".001" or an NZB set lifts that limit, while a quoted name without a dot is refused
    // even at 50 lines.
    const Case cases[] = {
        {"\"movie.avi\" yEnc", 50, kSetTypeSubscription, true},
        {"\"movie.avi\" yEnc", 12, kSetTypeSubscription, true},
        {"\"movie.avi\" yEnc", 9, kSetTypeSubscription, false},
        {"\"movie.avi.001\" yEnc", 9, kSetTypeSubscription, true},
        {"\"movie.avi\" yEnc", 9, kSetTypeNZB, true},
        {"\"movie avi\" yEnc", 50, kSetTypeSubscription, false},
    };
    int id = 1;
    for (const Case& c : cases) {
        // The set type is fixed when the fixture is built, so each row needs its own. The running
        // id also gives each list its own file name (H1.lst, H2.lst and so on) in the shared
        // folder.
        ListFixture f(folder, c.setType, id, "H" + std::to_string(id) + ".lst");
        ++id;
        CArticleHeader* header = RawHeader(f, c.subject, c.lines);
        char name[kSubjectNameBufferSize];
        char series[kSubjectNameBufferSize];
        std::int16_t kind = -1;
        EXPECT_EQ(header->GetFileInfo(name, series, kind), c.found) << c.subject << " " << c.lines;
        if (c.found) {
            // A successful analysis also leaves the name on the header, not just in the caller's
            // buffers.
            EXPECT_NE(header->GetFilename(), nullptr) << c.subject;
        }
    }
}

TEST(HeaderQueries, ExclusionListForAutomaticQueueing)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    struct Case {
        bool on;
        const char* list;
        const char* fileName;
        bool excluded;
    };
    // The list is split at commas, blanks around an entry are dropped and empty entries are
    // ignored; if they counted, " ,,, " could match anything. Matching respects case, and "j" does
    // not exclude "show.jpg" although the name contains that letter.
    const Case cases[] = {
        {true, "jpg,, nfo,", "show.jpg", true},
        {true, "jpg,, nfo,", "show.nfo", true},
        {true, "jpg,, nfo,", "show.rar", false},
        {true, "jpg,, nfo,", "SHOW.JPG", false},
        {true, "j", "show.jpg", false},
        {true, " ,,, ", "show.rar", false},
        {false, "jpg", "show.jpg", false},
        // Without a file name the subject is searched.
        {true, "sample", nullptr, true},
    };
    for (const Case& c : cases) {
        // Switch 3117 turns the exclusion on and text 3252 holds the list. Both are written for
        // each row, so nothing is left over from the row before.
        f.services.switches[3117] = c.on;
        f.services.texts[3252] = c.list;
        CArticleHeader* header = RawHeader(f, "a sample post", 100);
        if (c.fileName)
            header->SetFilename(c.fileName);
        EXPECT_EQ(header->ExcludeForAutoQueue(), c.excluded) << c.list << " " << (c.fileName ? c.fileName : "-");
        EXPECT_EQ(header->ShouldQueueWithFileset(), !c.excluded);
    }
}

TEST(HeaderQueries, PAR2IndexAndVolumeFiles)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    struct Case {
        const char* fileName;
        std::int32_t bytes;
        bool index;
        bool queuedWithoutChecksums;
        bool queuedWithoutRecovery;
    };
    // A PAR2 file counts as an index only if its name has no volume part and it is small:
    // "set.par2" is an index at 20,000 bytes but a recovery block at 600,000.
    const Case cases[] = {
        {"set.par2", 20000, true, false, true},
        {"set.VOL03+04.par2", 20000, false, true, false},
        {"set.par2", 600000, false, true, false},
    };
    for (const Case& c : cases) {
        CArticleHeader* header = RawHeader(f, std::string("\"") + c.fileName + "\" yEnc", 100);
        header->SetBytes(c.bytes);
        // The PAR checks depend on the attributes derived from the file name, so this has to run
        // before them.
        header->UpdateFileAttributesForFilename(c.fileName, true);
        ASSERT_TRUE(header->IsParFile()) << c.fileName;
        EXPECT_EQ(header->IsParIndexFile(), c.index) << c.fileName;
        EXPECT_EQ(header->IsParBlockFile(), !c.index) << c.fileName;
        // Assigning the whole map drops the previous option, so just one exclusion is active at a
        // time. ExcludeParChecksum holds back index files, ExcludeParRecovery holds back blocks,
        // and with both set neither kind is queued.
        f.services.defaults = {{"ExcludeParChecksum", true}};
        EXPECT_EQ(header->ShouldQueueWithFileset(), c.queuedWithoutChecksums) << c.fileName;
        f.services.defaults = {{"ExcludeParRecovery", true}};
        EXPECT_EQ(header->ShouldQueueWithFileset(), c.queuedWithoutRecovery) << c.fileName;
        f.services.defaults = {{"ExcludeParRecovery", true}, {"ExcludeParChecksum", true}};
        EXPECT_FALSE(header->ShouldQueueWithFileset()) << c.fileName;
        f.services.defaults.clear();
    }
}

TEST(HeaderQueries, EstimatedAndNZBSizes)
{
    ScratchFolder folder;
    struct Case {
        const char* name;
        std::int16_t setType;
        const char* subject;
        std::int32_t lines;
        int parts;
        std::int32_t partBytes;
        std::int64_t estimate;
    };
    // Without part sizes the estimate is 512 bytes per part plus lines times a width, and at least
    // 1,024. Five lines give 512 + 5 * 78 = 902, which is raised to 1,024. In the overflow rows
    // 20,000,000 * 130 = 2,600,000,000 exceeds the 32-bit maximum of 2,147,483,647; with 25 parts
    // the calculation uses 20,000,000 / 25 = 800,000 lines instead.
    const Case cases[] = {
        {"short post, 78 per line", kSetTypeSubscription, "post", 50, 0, 0, 512 + 50 * 78},
        {"at least 1,024", kSetTypeSubscription, "post", 5, 0, 0, 1024},
        {"yEnc, 130 per line", kSetTypeSubscription, "post yEnc", 1000, 0, 0, 512 + 130000},
        {"older encodings, 47 per line", kSetTypeSubscription, "post", 1000, 0, 0, 512 + 47000},
        {"part byte counts win", kSetTypeSubscription, "post", 1000, 3, 700, 2100},
        {"parts without counts", kSetTypeSubscription, "post yEnc", 1000, 3, 0, 3 * 512 + 130000},
        // lines x 130 overflows 32 bits: one part's estimate for many parts.
        {"overflow, 25 parts", kSetTypeSubscription, "post yEnc", 20000000, 25, 0, 800000 * 130 + 1024},
        {"overflow, 20 parts", kSetTypeSubscription, "post yEnc", 20000000, 20, 0, 1024},
        {"NZB segments", kSetTypeNZB, "post", 1000, 3, 700, 2100},
        {"NZB segments all negative", kSetTypeNZB, "post", 1000, 3, -5, 0},
    };
    int id = 1;
    for (const Case& c : cases) {
        ListFixture f(folder, c.setType, id, "H" + std::to_string(id) + ".lst");
        ++id;
        CArticleHeader* header = RawHeader(f, c.subject, c.lines);
        // With no byte count on the header, the expected sizes come from the lines or from the
        // parts.
        header->SetBytes(0);
        if (c.parts) {
            header->CreateParts(std::int16_t(c.parts));
            // Part numbers start at 1 and include the last one, and the parts must have been
            // created first. A size of 0 leaves the part without a count, which sends the estimate
            // back to the lines.
            for (int i = 1; i <= c.parts; ++i)
                header->SetNZBPart(std::int16_t(i), &f.set, c.partBytes, ("<p" + std::to_string(i) + "@x>").c_str());
        }
        EXPECT_EQ(header->GetEstimatedFileSize(), c.estimate) << c.name;
        if (c.setType == kSetTypeNZB) {
            EXPECT_EQ(header->GetNZBFileSize(), c.estimate) << c.name;
        }
    }
}

TEST(HeaderQueries, StatusCodes)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    struct Case {
        const char* name;
        HeaderContentState content;
        HeaderReadState state;
        bool tracker;
        bool stopped;
        std::int32_t running;
        bool paused;
        FileSetStatus status;
    };
    // The rows fix which condition wins. Decoded content beats a running download, an unread
    // header is not queued even with a stopped tracker, and expiry beats a paused set but gives
    // way to a download that is actually running.
    const Case cases[] = {
        {"complete", kContentDecodedFile, kStateMarked, true, false, 1, false, kStatusComplete},
        {"not queued", kContentComplete, kStateUnread, false, false, 0, false, kStatusNotQueued},
        {"queued", kContentComplete, kStateMarked, false, false, 0, false, kStatusQueued},
        {"downloading", kContentComplete, kStateMarked, true, false, 2, false, kStatusDownloading},
        {"downloading in a paused set", kContentComplete, kStateMarked, true, false, 2, true, kStatusPaused},
        {"stopped", kContentComplete, kStateMarked, true, true, 0, false, kStatusStopped},
        {"stopped but never queued", kContentComplete, kStateUnread, true, true, 0, false, kStatusNotQueued},
        {"expired", kContentComplete, kStateExpiredUnread, false, false, 0, false, kStatusExpired},
        {"expired and paused", kContentComplete, kStateExpiredMarked, true, false, 1, true, kStatusExpired},
        {"expired but downloading", kContentComplete, kStateExpiredMarked, true, false, 1, false,
         kStatusDownloading},
    };
    for (const Case& c : cases) {
        f.set.paused = c.paused;
        CArticleHeader* header = f.NewHeader("post", "<h@x>");
        header->SetContent(c.content);
        header->SetState(c.state);
        if (c.tracker) {
            auto* tracker = new TestTracker;
            tracker->stopped = c.stopped;
            tracker->running = c.running;
            // The maker must be installed before GetProgressTracker(true) asks for a tracker, and
            // both must come before GetStatus, which is expected to reflect the tracker's stopped
            // flag and running count.
            f.services.trackerMaker = [tracker](CArticleHeader*) { return tracker; };
            header->GetProgressTracker(true);
        }
        EXPECT_EQ(header->GetStatus(), c.status) << c.name;
        header->CleanUp(true);
    }
}

TEST(HeaderQueries, StatusTextsOfPostProcessingResults)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    struct Case {
        const char* name;
        HeaderContentState content;
        int list;
        int index;
    };
    // The same content value reads differently by file kind: 8 selects entry 4 of list 6216 for a
    // PAR2 file, entry 17 for a zip, and entry 8 of list 6214 for a plain .avi.
    const Case cases[] = {
        {"a.par2", 8, 6216, 4},   {"a.par2", 9, 6216, 7},   {"a.par2", 13, 6216, 6},    {"a.par2", 15, 6216, 10},
        {"a.zip", 8, 6216, 17},   {"a.zip", 9, 6216, 18},   {"a.rar", 10, 6216, 16},    {"a.avi.001", 11, 6216, 21},
        {"a.zip", 12, 6214, 8},   {"a.avi", 8, 6214, 8},    {"a.avi", 2, 6214, 2},
    };
    for (const Case& c : cases) {
        CArticleHeader* header = RawHeader(f, std::string("\"") + c.name + "\"", 100);
        header->UpdateFileAttributesForFilename(c.name, true);
        header->SetContent(c.content);
        EXPECT_EQ(header->GetStatusString(), GetLocalizedCText(c.list, c.index)) << c.name << " " << int(c.content);
    }
}

TEST(HeaderQueries, SaveFolderWithSetAndSeriesSubfolders)
{
    SeriesTrees trees;
    trees.series = " - My Series";
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    f.set.name = "My/Set";
    const std::filesystem::path base = folder / "downloads";
    std::filesystem::create_directory(base);
    struct Case {
        const char* name;
        bool setFolder;
        bool seriesFolder;
        bool create;
        std::filesystem::path expected;
    };
    // The order matters, because folders made by one row remain for the next. "My-Set" must be
    // missing in the second row, is made in the third and found in the fourth. The nested series
    // folder lies inside "My-Set", so "My Series" directly under the base is still missing
    // afterwards. A missing folder that may not be made falls back to the base.
    const Case cases[] = {
        {"no subfolders", false, false, true, base},
        {"set folder missing, not made", true, false, false, base},
        {"set folder made", true, false, true, base / "My-Set"},
        {"set folder found", true, false, false, base / "My-Set"},
        {"series inside the set folder", true, true, true, base / "My-Set" / "My Series"},
        {"series folder missing, not made", false, true, false, base},
        {"series folder made", false, true, true, base / "My Series"},
    };
    CArticleHeader* header = f.NewHeader("post", "<h@x>");
    // The series name is looked up through the header's file set, so it needs a non-null one.
    header->SetFileSet(trees.Collection());
    for (const Case& c : cases) {
        f.services.switches[3413] = c.setFolder;
        f.services.switches[3414] = c.seriesFolder;
        EXPECT_EQ(header->CopyAndUpdateSaveURL(base, c.create), c.expected) << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(c.expected)) << c.name;
    }

    // Names that try to leave the folder stay inside it.
    f.services.switches[3413] = true;
    f.services.switches[3414] = true;
    for (const char* hostile : {"..", "../../escape", "/abs", "a/../../b"}) {
        f.set.name = hostile;
        trees.series = hostile;
        const std::filesystem::path result = header->CopyAndUpdateSaveURL(base, true);
        // rfind with position 0 is a prefix test. Normalising first resolves any "..", so a path
        // that climbs out no longer begins with the base.
        EXPECT_EQ(result.lexically_normal().string().rfind(base.string(), 0), 0u) << hostile << " " << result;
        const std::filesystem::path relative = result.lexically_relative(base);
        // One component for the set and one for the series: a slash kept in a name would add
        // levels. This count alone is not enough, since "../.." also has two components; the
        // prefix test above covers that.
        EXPECT_EQ(std::distance(relative.begin(), relative.end()), 2) << hostile << " " << result;
    }
    // With no base folder there is nothing to build on, so the result is empty even when creation
    // is allowed.
    EXPECT_TRUE(header->CopyAndUpdateSaveURL({}, true).empty());
}

TEST(HeaderQueries, AccountGroupAndIdentityNames)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeOutgoing);
    f.services.smtpServer = "smtp.example.com";
    f.services.accounts[4] = "News Server";
    f.services.identities[2] = "Work";
    // The key is the set ID followed by the group ID; the value is the group's name and its news
    // account, here 4.
    f.services.groups[{7, 3}] = {"alt.binaries.test", 4};
    struct Case {
        const char* name;
        HeaderType type;
        std::int32_t groupID;  // the news account of outgoing items
        // For outgoing items a non-zero value adds the mail server to the account name, and 0
        // leaves it out.
        std::int32_t setID;
        const char* account;
    };
    // News headers reach their account through the group, (7, 3) to account 4, whereas outgoing
    // items carry the account ID directly in groupID. When both accounts apply, the mail server
    // comes first.
    const Case cases[] = {
        {"posted and mailed", kHeaderTypeOutgoing, 4, 1, "smtp.example.com; News Server"},
        {"posted, mail copy not yet sent", kHeaderTypeOutgoing, 4, 0, "News Server"},
        {"mailed only", kHeaderTypeOutgoingSent, 0, 1, "smtp.example.com"},
        {"incoming mail", kHeaderTypeMail, 0, 9, "smtp.example.com"},
        {"news", kHeaderTypeNews, 3, 7, "News Server"},
        {"error entry", kHeaderTypeError, 0, 0, ""},
    };
    for (const Case& c : cases) {
        CArticleHeader* header = f.NewHeader("post", "<h@x>");
        header->SetType(c.type);
        header->SetGroupID(c.groupID);
        header->SetSetID(c.setID);
        EXPECT_EQ(header->GetAccountName(), c.account) << c.name;
        EXPECT_STREQ(header->GetAccountNameForSorting(1), c.account) << c.name;
    }

    CArticleHeader* news = f.NewHeader("post", "<n@x>");
    news->SetGroupID(3);
    news->SetSetID(7);
    CArticleHeader* other = f.NewHeader("post", "<o@x>");
    other->SetGroupID(0);
    EXPECT_EQ(news->GetGroupName(), "alt.binaries.test");
    EXPECT_EQ(news->GetAccountID(), 4);
    // The two sorting slots hold two names at once.
    const char* first = news->GetGroupNameForSorting(1);
    const char* second = other->GetGroupNameForSorting(2);
    // Both pointers were fetched before either is read, so a buffer shared by the slots would show
    // up here as an empty first name.
    EXPECT_STREQ(first, "alt.binaries.test");
    EXPECT_STREQ(second, "");

    struct Identity {
        HeaderType type;
        std::int32_t id;
        const char* name;
    };
    // Outgoing items without a known identity, whether the ID is 9 or 0, show "-". A news header
    // shows nothing, even with the valid ID 2.
    for (const Identity& i : {Identity{kHeaderTypeOutgoing, 2, "Work"}, Identity{kHeaderTypeOutgoing, 9, "-"},
                              Identity{kHeaderTypeOutgoingSent, 0, "-"}, Identity{kHeaderTypeNews, 2, ""}}) {
        CArticleHeader* header = f.NewHeader("post", "<i@x>");
        header->SetType(i.type);
        header->SetAliasID(i.id);
        EXPECT_EQ(header->GetAliasName(), i.name) << int(i.type) << " " << i.id;
    }
}

TEST(HeaderQueries, ConnectionChecksFollowTheNewsgroupsAccount)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    f.services.groups[{7, 3}] = {"alt.test", 4};
    f.services.connectable = {4};
    CArticleHeader* news = f.NewHeader("post", "<h@x>");
    news->SetGroupID(3);
    news->SetSetID(7);
    EXPECT_TRUE(news->ConnectToOK());
    EXPECT_TRUE(news->ConnectToOKForAccount(4));
    EXPECT_FALSE(news->ConnectToOKForAccount(5));
    EXPECT_FALSE(news->ConnectToOKForAccount(0));
    f.services.connectable.clear();
    EXPECT_FALSE(news->ConnectToOK());
    // No group is registered under (8, 3), so no account can be found for the header. The check
    // then passes for account 5, although the connectable list is empty by now.
    news->SetSetID(8);
    EXPECT_TRUE(news->ConnectToOKForAccount(5)) << "an unknown subscription";
    // Mail does not depend on a news account: the general check passes with no connectable
    // account, while the check for a particular news account fails.
    news->SetType(kHeaderTypeMail);
    EXPECT_TRUE(news->ConnectToOK());
    EXPECT_FALSE(news->ConnectToOKForAccount(4));
}

TEST(HeaderQueries, KindTests)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    struct Case {
        const char* subject;
        const char* fileName;
        std::int32_t lines;
        HeaderContentState content;
        bool image;
        bool reply;
        bool obfuscated;
    };
    // Content can override the file name: a .jpg holding just a body is no image, while a decoded
    // image is one even as .bin. The last flag needs the exact spelling "[PRiVATE]" and at least
    // 300 lines, so 299 fails.
    const Case cases[] = {
        {"\"a.jpg\"", "a.jpg", 50, kContentComplete, true, false, false},
        {"\"a.jpg\"", "a.jpg", 50, kContentBody, false, false, false},
        {"\"a.bin\"", "a.bin", 50, kContentDecodedImage, true, false, false},
        {"Re: \"a.jpg\"", "a.jpg", 100, kContentComplete, true, true, false},
        {"RE: \"a.jpg\"", "a.jpg", 101, kContentComplete, true, false, false},
        {"re: \"a.jpg\"", "a.jpg", 50, kContentDecodedFile, true, false, false},
        {"[PRiVATE] abc", "abc.rar", 300, kContentComplete, false, false, true},
        {"[PRiVATE] abc", "abc.rar", 299, kContentComplete, false, false, false},
        {"[private] abc", "abc.rar", 300, kContentComplete, false, false, false},
    };
    for (const Case& c : cases) {
        CArticleHeader* header = RawHeader(f, c.subject, c.lines);
        header->UpdateFileAttributesForFilename(c.fileName, true);
        header->SetContent(c.content);
        EXPECT_EQ(header->IsImageFile(), c.image) << c.subject << " " << int(c.content);
        EXPECT_EQ(header->LooksLikeReplyToFile(), c.reply) << c.subject << " " << c.lines;
        EXPECT_EQ(header->IsObfuscatedPost(), c.obfuscated) << c.subject << " " << c.lines;
    }
    CArticleHeader* poster = f.NewHeader("files", "<p@x>");
    // Here the subject is plain, so the sender's name alone has to trigger the match.
    poster->SetFrom("nEwZ[NZB] <bot@x>");
    poster->SetLines(400);
    EXPECT_TRUE(poster->IsObfuscatedPost());
}
