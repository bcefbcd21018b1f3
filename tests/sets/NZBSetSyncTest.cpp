// A new NZB set's files reach the disk in one flush, before the set list
// records the set.
#include "sets/NZBTestSupport.h"

#include "platform/SyncBatch.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>

using namespace varn;
using namespace varn::test;

namespace {

struct SetFileSync {
    std::string path;
    bool folder;
    bool setRecorded;  // the set list named the set when the sync came
};

std::vector<SetFileSync> gSetFileSyncs;
std::filesystem::path gSetListFile;
std::string gSetName;
std::string gFailingSuffix;

int RecordSetFileSync(const std::filesystem::path& path, bool folder)
{
    const bool recorded = ReadText(gSetListFile).find(gSetName) != std::string::npos;
    gSetFileSyncs.push_back({path.string(), folder, recorded});
    const std::string text = path.string();
    return !gFailingSuffix.empty() && text.size() >= gFailingSuffix.size() &&
                   text.compare(text.size() - gFailingSuffix.size(), gFailingSuffix.size(), gFailingSuffix) == 0
               ? EIO
               : 0;
}

class NZBSetSync : public NZBSetsTest {
protected:
    NZBSetSync()
    {
        gSetFileSyncs.clear();
        gFailingSuffix.clear();
        gSetListFile = ListFile();
        platform::SyncBatch::SetSyncHook(&RecordSetFileSync);
    }
    ~NZBSetSync() override { platform::SyncBatch::SetSyncHook(nullptr); }

    std::string NZBWithTwoFiles() const
    {
        NZBFileSpec second = OneSegmentFile("\"b.bin\" yEnc (1/2)");
        second.segments.push_back({"2000", "", "second@example.com"});
        return MakeNZB({OneSegmentFile("\"a.bin\" yEnc (1/1)"), second});
    }
    static bool EndsWith(const std::string& text, const std::string& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
};

TEST_F(NZBSetSync, TheSetsFilesAreFlushedTogetherBeforeTheSetListRecordsTheSet)
{
    gSetName = "DurableSet";
    CNZBSet* set = OpenNZB(WriteNZB("DurableSet.nzb", NZBWithTwoFiles()));
    ASSERT_NE(set, nullptr);
    EXPECT_NE(FileText().find(gSetName), std::string::npos);

    // Every file first, then every folder once; all while the set list did
    // not name the set yet.
    std::vector<std::string> files;
    std::vector<std::string> folders;
    bool folderSeen = false;
    for (const SetFileSync& sync : gSetFileSyncs) {
        EXPECT_FALSE(sync.setRecorded) << sync.path;
        if (sync.folder) {
            folderSeen = true;
            folders.push_back(sync.path);
        } else {
            EXPECT_FALSE(folderSeen) << "file after a folder: " << sync.path;
            files.push_back(sync.path);
        }
    }
    // The header and property files once each (the data file too where the
    // set's article store writes one), and no other file.
    for (const char* suffix : {".lst", ".plist"})
        EXPECT_EQ(std::count_if(files.begin(), files.end(), [&](const std::string& f) { return EndsWith(f, suffix); }),
                  1)
            << suffix;
    for (const std::string& file : files)
        EXPECT_TRUE(EndsWith(file, ".lst") || EndsWith(file, ".plist") || EndsWith(file, ".dat")) << file;
    EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()).size(), folders.size());
    EXPECT_TRUE(std::any_of(folders.begin(), folders.end(), [](const std::string& f) { return EndsWith(f, "Headers"); }));

    // The set reads back whole after a restart.
    const std::int32_t id = set->GetID();
    Reopen();
    auto* again = dynamic_cast<CNZBSet*>(gMessageSets->GetSetByID(id));
    ASSERT_NE(again, nullptr);
    SMessageSetOpen open(again);
    ASSERT_EQ(again->GetHeaderList()->GetCount(), 2);
}

TEST_F(NZBSetSync, AFailedFlushLeavesNoSetRecordedAndNoFilesBehind)
{
    gSetName = "LostSet";
    gFailingSuffix = ".lst";
    OSErr thrown = kNoErr;
    try {
        OpenNZB(WriteNZB("LostSet.nzb", NZBWithTwoFiles()));
    } catch (OSErr code) {
        thrown = code;
    }
    EXPECT_NE(thrown, kNoErr);
    EXPECT_EQ(NZBSetCount(), 0);
    EXPECT_EQ(FileText().find(gSetName), std::string::npos);
    ASSERT_FALSE(gSetFileSyncs.empty());
    for (const SetFileSync& sync : gSetFileSyncs)
        if (!sync.folder) {
            EXPECT_FALSE(std::filesystem::exists(sync.path)) << sync.path;
        }

    // The next NZB file makes its set as usual.
    gFailingSuffix.clear();
    gSetName = "NextSet";
    EXPECT_NE(OpenNZB(WriteNZB("NextSet.nzb", NZBWithTwoFiles())), nullptr);
}

}  // namespace

namespace {

// The reader checks a segment's Message-ID once, while making it in place;
// the part table then keeps it unchecked.  Whatever the reader lets through
// must pass the records' own check.
TEST(NZBSegmentIDs, EveryIDTheReaderMakesIsStorable)
{
    std::mt19937 random(20261215);
    const std::string alphabet = std::string("abc@.<>&;$ \t\x7f\x01\xc3\xa9") + "quot;lt;gt;amp;";
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = int(random() % 12) + (round % 50 == 0 ? 240 : 0);
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        const std::string id = CNZBParser::SegmentMessageID(text);
        if (id.empty())
            continue;
        ++accepted;
        EXPECT_TRUE(IsStorableMessageID(id)) << id;
    }
    EXPECT_GT(accepted, 1000);
}

}  // namespace
