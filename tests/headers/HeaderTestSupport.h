// Doubles for the header tests: a message set, services that answer set and
// account look-ups, sinks for the error and debug logs, a clock for the
// main-loop timers, and helpers that open a primary list on a header file
// in a scratch folder.
#pragma once

#include "foundation/LComparator.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CErrorHeader.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "platform/MainLoopTimer.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"
#include "support/ScratchFolder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varn::test {

// A stored article whose answers the test sets and whose calls it counts.
class TestStoredArticle : public HeaderStoredArticle {
public:
    // The ID is fixed here, while the other answers start from the defaults below: unread, content
    // complete, no files. Tests change the public members directly and read the counters back.
    explicit TestStoredArticle(std::int32_t id) : id(id) {}

    std::int32_t GetID() const override { return id; }
    void SetHeader(CArticleHeader* h) override { header = h; }
    HeaderReadState GetState() const override { return state; }
    void SetState(HeaderReadState s) override { state = s; }
    HeaderContentState GetContent() const override { return content; }
    void SetContent(HeaderContentState c) override { content = c; }
    // Only calls that switch assembling on are counted, so an on and off pair leaves assemblies at
    // 1 and the flag false.
    void SetAssembling(bool on) override
    {
        assembling = on;
        if (on)
            ++assemblies;
    }
    std::string GetFilename() const override { return fileName; }
    std::int32_t GetNumImages() const override { return std::int32_t(images.size()); }
    // An index below zero or past the end gives an empty path, the same answer as an image in the
    // list whose path is empty. With two images, indexes 0 and 1 give their paths and 2 gives an
    // empty string.
    std::string GetImagePath(std::int32_t index) const override
    {
        return index >= 0 && std::size_t(index) < images.size() ? images[std::size_t(index)] : std::string();
    }
    // The output path is written only when a file is set; on false the caller's value stays as it
    // was.
    bool GetFileRef(std::filesystem::path& out) const override
    {
        if (file.empty())
            return false;
        out = file;
        return true;
    }
    bool IsDownloadingNow() const override { return downloading; }
    void KillDownload() override { ++kills; }
    void ScheduleDownLoad() override { ++schedules; }
    void DeleteCachedFiles() override { ++cachedDeletes; }
    bool GetFullHeaders(char* buffer, std::size_t size) const override
    {
        // A size of zero has to be turned away before the subtraction below, where size - 1 would
        // wrap to the largest value and let the copy run past the buffer.
        if (fullHeaders.empty() || size == 0)
            return false;
        // One byte is kept for the terminator, so longer text is cut. Ten bytes of headers and a
        // buffer of 8 give 7 bytes copied and the zero at index 7.
        std::size_t length = std::min(fullHeaders.size(), size - 1);
        std::memcpy(buffer, fullHeaders.data(), length);
        buffer[length] = 0;
        return true;
    }
    bool IsDraft() const override { return draft; }
    std::int32_t GetAttachmentCount() const override { return attachments; }
    std::int64_t GetTotalAttachmentSize() const override { return attachmentBytes; }
    std::int32_t GetDraftBytes() const override { return draftBytes; }
    std::int32_t GetMailAccountID() const override { return mailAccountID; }
    std::int32_t SaveCachedFiles() override { return saveResult; }
    // Both counts come from the members, and no file is looked at.
    void VerifyCachedFiles(std::int32_t& present, std::int32_t& missing) override
    {
        present = presentFiles;
        missing = missingFiles;
    }

    std::int32_t id;
    CArticleHeader* header = nullptr;
    HeaderReadState state = kStateUnread;
    HeaderContentState content = kContentComplete;
    bool assembling = false;
    int assemblies = 0;
    std::string fileName;
    std::vector<std::string> images;
    std::filesystem::path file;
    bool downloading = false;
    int kills = 0;
    int schedules = 0;
    int cachedDeletes = 0;
    std::string fullHeaders;
    bool draft = false;
    std::int32_t attachments = 0;
    std::int64_t attachmentBytes = 0;
    std::int32_t draftBytes = 0;
    std::int32_t mailAccountID = 0;
    std::int32_t saveResult = 0;
    std::int32_t presentFiles = 0;
    std::int32_t missingFiles = 0;
};

// A message set that holds its stored articles in a map by ID and records what the header code
// asks of it. Notifications only add to counters or vectors, so tests can check both that a call
// came and how often.
class TestMessageSet : public HeaderMessageSet {
public:
    TestMessageSet(std::int32_t id, std::int16_t type, std::filesystem::path file)
        : id(id), type(type), file(std::move(file))
    {
    }

    std::int32_t GetID() const override { return id; }
    bool IsDeleted() const override { return deleted; }
    std::int16_t GetSetType() const override { return type; }
    std::string GetName() const override { return name; }
    std::int16_t GetKeepHeadersDays() const override { return keepDays; }
    bool GetExpireAlsoWithBody() const override { return expireWithBody; }
    // Only the header file has a URL; other kinds give no value. The flags are ignored and the two
    // output pointers are left unwritten.
    std::optional<URL> GetFileURL(int kind, bool, bool*, bool*) override
    {
        if (kind != kSetFileKindHeaders)
            return std::nullopt;
        return URL::FileURLWithPath(file);
    }
    void DetermineFileNameX() override {}
    void CommitSetList() override {}
    // The set doesn't own the list. ListFixture fills the pointer in after the list is built, so
    // the answer is null while the list's constructor runs.
    CArticleHeaderList* GetHeaderList() override { return list; }
    void ArticleNumberRead(std::int64_t number, std::int32_t group) override
    {
        readNumbers.emplace_back(number, group);
    }
    void SaveCounts() override { ++savedCounts; }
    // Only the header's ID is noted. The article stays in the map, so FindStoredArticle still
    // finds it afterwards.
    void DeleteStoredArticle(CArticleHeader* header) override { deletedArticles.push_back(header->GetID()); }
    HeaderStoredArticle* FindStoredArticle(CArticleHeader* header) override
    {
        // The key is the article ID held by the header, not the header's own ID. A test must give
        // the header the same number that it passed to AddArticle, or the look-up gives null.
        auto found = articles.find(header->GetStoredArticleID());
        return found == articles.end() ? nullptr : found->second.get();
    }
    HeaderStoredArticle* CreateStoredArticle(CArticleHeader*) override
    {
        // Clearing canCreateArticles lets a test play a set that can't make an article.
        if (!canCreateArticles)
            return nullptr;
        // New IDs run upwards from 100, so articles that tests add by hand should use lower
        // numbers to keep their slots. The header isn't told its new article ID here; that is left
        // to the caller.
        return AddArticle(nextArticleID++);
    }
    bool IsPaused() const override { return paused; }
    void CommitHeaders(bool force, bool allowCompaction) override { commits.emplace_back(force, allowCompaction); }
    void RecalculateCounts() override { ++recalculations; }
    // Calls that don't ask for the row to be refreshed leave the counter alone, so redraws can be
    // lower than the number of calls.
    void RedrawCounts(bool, bool refreshRow, bool, bool) override { redraws += refreshRow ? 1 : 0; }
    void RefreshSetID() override { ++refreshes; }
    bool HeaderIsQueued(CArticleHeader* header) override { return queuedHeaders.count(header) != 0; }

    // A stored article with the ID (kept by the set).
    TestStoredArticle* AddArticle(std::int32_t articleID)
    {
        // Adding an ID a second time replaces the article in its slot and destroys the earlier
        // one, so pointers to that one must not be used any more. The pointer returned stays valid
        // while other IDs are added, since each article has an allocation of its own.
        auto& slot = articles[articleID];
        slot = std::make_unique<TestStoredArticle>(articleID);
        return slot.get();
    }

    std::int32_t id;
    std::int16_t type;
    std::filesystem::path file;
    std::string name = "Test set";
    bool deleted = false;
    std::int16_t keepDays = -1;
    bool expireWithBody = false;
    CArticleHeaderList* list = nullptr;
    std::vector<std::pair<std::int64_t, std::int32_t>> readNumbers;
    int savedCounts = 0;
    std::vector<std::int32_t> deletedArticles;
    std::map<std::int32_t, std::unique_ptr<TestStoredArticle>> articles;
    bool canCreateArticles = true;
    std::int32_t nextArticleID = 100;
    bool paused = false;
    std::vector<std::pair<bool, bool>> commits;
    int recalculations = 0;
    int redraws = 0;
    int refreshes = 0;
    std::set<CArticleHeader*> queuedHeaders;
};

// Services with sets, accounts and a partial-files folder of the test's own.
class TestServices : public HeaderServices {
public:
    // Installing the object hands back the services that were in place, which are kept for the
    // destructor. fPrevious is declared last, so the maps and switches are already built when the
    // object becomes reachable.
    TestServices() : fPrevious(SetHeaderServices(this)) {}
    // Puts the earlier services back. Nested instances must end in reverse order, or one of them
    // would reinstall services that are already gone.
    ~TestServices() override { SetHeaderServices(fPrevious); }

    std::string NewsAccountName(std::int32_t id) override
    {
        auto found = accounts.find(id);
        return found == accounts.end() ? std::string() : found->second;
    }
    std::string MailAccountSMTPServer() override { return smtpServer; }
    std::string MailAccountIncomingServer() override { return incomingServer; }
    HeaderMessageSet* FindMessageSet(std::int32_t id) override
    {
        auto found = sets.find(id);
        return found == sets.end() ? nullptr : found->second;
    }
    std::filesystem::path PartialFilesFolder() override { return partialFolder; }
    bool CollapseThreadsByDefault() override { return collapse; }
    // Both preference questions read the same map, so one entry in switches answers both. A number
    // without an entry counts as off.
    bool GetBooleanPreference(std::int32_t number) override { return PreferenceSwitch(number); }
    bool PreferenceSwitch(std::int32_t number) override
    {
        auto found = switches.find(number);
        return found != switches.end() && found->second;
    }
    std::string PreferenceText(std::int32_t number) override
    {
        auto found = texts.find(number);
        return found == texts.end() ? std::string() : found->second;
    }
    bool UserDefaultSwitch(std::string_view key) override
    {
        auto found = defaults.find(std::string(key));
        return found != defaults.end() && found->second;
    }
    std::optional<std::string> NewsgroupName(std::int32_t setID, std::int32_t groupID) override
    {
        // Groups are keyed by set and group together, so the same group ID in two sets is two
        // entries. An unknown pair gives no value, which differs from a known group whose name is
        // empty.
        auto found = groups.find({setID, groupID});
        if (found == groups.end())
            return std::nullopt;
        return found->second.first;
    }
    std::optional<std::int32_t> NewsgroupAccountID(std::int32_t setID, std::int32_t groupID) override
    {
        auto found = groups.find({setID, groupID});
        if (found == groups.end())
            return std::nullopt;
        return found->second.second;
    }
    bool SubscriptionKnown(std::int32_t setID) override
    {
        // A set counts as known as soon as one group is entered for it. The map has no key for the
        // set alone, so the first half of each key is compared.
        for (const auto& entry : groups)
            if (entry.first.first == setID)
                return true;
        return false;
    }
    bool NewsAccountConnectable(std::int32_t id) override { return connectable.count(id) != 0; }
    std::optional<std::string> IdentityName(std::int32_t id) override
    {
        auto found = identities.find(id);
        if (found == identities.end())
            return std::nullopt;
        return found->second;
    }
    void CountCompletedDownload() override { ++completedDownloads; }
    void CountCompletedUpload() override { ++completedUploads; }
    void UpdateGlobalProgressTotals() override { ++totalsUpdates; }
    void StopAllForArticle(CArticleHeader* header) override { stopped.push_back(header); }
    HeaderProgressTracker* MakeProgressTracker(CArticleHeader* header) override
    {
        // Calling an empty std::function would throw, so a test that sets no maker gets a null
        // tracker instead.
        return trackerMaker ? trackerMaker(header) : nullptr;
    }
    std::unique_ptr<HeaderBodyDecoder> MakeAssemblyDecoder(HeaderStoredArticle* article) override
    {
        // As with trackers, no maker means no decoder. A maker passes ownership of its decoder to
        // the caller.
        return decoderMaker ? decoderMaker(article) : nullptr;
    }
    // The pointers are kept for comparison only; a tracker noted here is going away and must not
    // be followed.
    void ArticleTrackerGoingAway(HeaderProgressTracker* tracker) override { trackersGone.push_back(tracker); }
    std::filesystem::path PlaceholderImagePath() override { return "/resources/ImagePlaceholderAlt2.png"; }

    std::map<std::int32_t, bool> switches;
    std::map<std::int32_t, std::string> texts;
    std::map<std::string, bool> defaults;
    // (set ID, group ID) -> (group name, account ID)
    std::map<std::pair<std::int32_t, std::int32_t>, std::pair<std::string, std::int32_t>> groups;
    std::set<std::int32_t> connectable;
    std::map<std::int32_t, std::string> identities;
    int completedDownloads = 0;
    int completedUploads = 0;
    int totalsUpdates = 0;
    std::vector<CArticleHeader*> stopped;
    std::vector<HeaderProgressTracker*> trackersGone;
    std::function<HeaderProgressTracker*(CArticleHeader*)> trackerMaker;
    std::function<std::unique_ptr<HeaderBodyDecoder>(HeaderStoredArticle*)> decoderMaker;
    std::map<std::int32_t, std::string> accounts;
    std::map<std::int32_t, HeaderMessageSet*> sets;
    std::string smtpServer;
    std::string incomingServer;
    std::filesystem::path partialFolder;
    bool collapse = false;

private:
    // Must stay the last member, because its initialiser installs the object.
    HeaderServices* fPrevious;
};

// Collects debug messages while it exists and then puts the earlier sink back. As with
// TestServices, the member that holds the earlier sink comes last, so the vector is ready before
// the first message can arrive.
class CapturedDebug : public DebugLogSink {
public:
    CapturedDebug() : fPrevious(SetDebugLogSink(this)) {}
    ~CapturedDebug() override { SetDebugLogSink(fPrevious); }
    // The view is copied into a string, because its text need not last beyond the call.
    void DebugMessage(std::string_view text) override { messages.emplace_back(text); }
    std::vector<std::string> messages;

private:
    DebugLogSink* fPrevious;
};

// The parts of a logged error that tests compare; the other arguments of LogError are dropped.
struct LoggedEntry {
    std::int16_t area;
    OSErr code;
    std::string message;
    std::int32_t setID;
};

// Collects logged errors for its lifetime, installed and removed in the same way as CapturedDebug.
class CapturedErrors : public ErrorLogSink {
public:
    CapturedErrors() : fPrevious(SetErrorLogSink(this)) {}
    ~CapturedErrors() override { SetErrorLogSink(fPrevious); }
    void LogError(std::int16_t, std::int16_t area, OSErr code, ConstStringPtr message, std::int32_t setID,
                  std::int32_t, std::int32_t, const char*) override
    {
        // The message is a Pascal string: its first byte is the length and the text follows
        // without a terminator. The bytes 4, 'd', 'i', 's', 'k' become "disk". A null message
        // can't be passed, since the length byte is read without a check.
        entries.push_back({area, code, std::string(reinterpret_cast<const char*>(message + 1), message[0]), setID});
    }
    std::vector<LoggedEntry> entries;

private:
    ErrorLogSink* fPrevious;
};

// Puts the shared main-loop timers on a clock the test moves.
class FakeTimerClock {
public:
    FakeTimerClock()
    {
        // The lambda holds this object's address and reads fNow at each call, so the timers see
        // every Advance at once. The object must therefore stay where it was built until its
        // destructor takes the clock away.
        platform::MainLoopTimers::Shared().SetClock([this] { return fNow; });
    }
    ~FakeTimerClock() { platform::MainLoopTimers::Shared().SetClock(nullptr); }
    // Moves the time without firing, for tests that need a timer to be overdue but not yet run.
    void Advance(std::chrono::milliseconds delta) { fNow += delta; }
    // Moves the clock and fires what is due, as the main loop would.
    std::size_t AdvanceAndFire(std::chrono::milliseconds delta)
    {
        // The clock has to move first, as FireDue judges what is due by the time it reads.
        Advance(delta);
        return platform::MainLoopTimers::Shared().FireDue();
    }

private:
    // The time starts at a fixed point, 1000 hours after the epoch, and moves only through
    // Advance, so results don't depend on the real time.
    platform::MainLoopTimers::TimePoint fNow{std::chrono::hours(1000)};
};

// A primary list of a set of the given type on "<folder>/Headers.lst", with
// test services installed for its life (so that no user setting is read).
struct ListFixture {
    // Members are built in the order of their declaration: services, set, list. The list thus
    // finds the test services installed and a finished set to point to. The scratch folder is only
    // used for its path and must outlive the fixture if the file is to be read.
    ListFixture(const ScratchFolder& folder, std::int16_t setType, std::int32_t setID = 7,
                const std::string& fileName = "Headers.lst")
        : set(setID, setType, folder / fileName), list(std::make_unique<CArticleHeaderList>(&set, nullptr))
    {
        set.list = list.get();
    }
    ~ListFixture()
    {
        // The timer is stopped before the members go, so that it can't fire for a list that is
        // being destroyed. The check allows for tests that have already reset the list.
        if (list)
            list->StopCommitTimer();
    }

    const std::filesystem::path& Path() const { return set.file; }
    // Reads the file on disk, so changes that the list hasn't written yet don't show.
    std::string Text() const { return ReadText(set.file); }



    // A news header with the fields that the tests look at.
    CArticleHeader* NewHeader(const std::string& subject, const std::string& messageID, ProgramDate date = 1000,
                              std::int64_t articleNumber = 1)
    {
        // The header is allocated through the list's own operator new, and the list is passed
        // again to the constructor. Putting it into the list is a separate step, which AddHeaders
        // takes with AddHeader.
        return new (list.get()) CArticleHeader(list.get(), "Poster <poster@example.com>", subject.c_str(),
                                               messageID.c_str(), 3, set.id, articleNumber, 10, 1234, date,
                                               "news.example.com alt.test:1");
    }

    // Opens the list (creating the file), adds count headers in one batch.
    void AddHeaders(int count, ProgramDate date = 1000)
    {
        // Each AddHeader has to fall between this call and EndAddingHeaders. Numbering restarts at
        // 0 on every call, so a second call repeats the subjects, message IDs and article numbers
        // of the first: header 0 is "Subject 0", "<m0@x>", number 1.
        list->BeginAddingHeaders();
        for (int i = 0; i < count; ++i)
            list->AddHeader(NewHeader("Subject " + std::to_string(i), "<m" + std::to_string(i) + "@x>", date,
                                      i + 1),
                            "");
        list->EndAddingHeaders();
    }

    // The order of these three matters. Destruction runs backwards, so the list goes while its set
    // and the services still exist.
    TestServices services;
    TestMessageSet set;
    std::unique_ptr<CArticleHeaderList> list;
};

// A record of the current version with chosen state characters and texts.
inline std::string MakeRecord(std::uint32_t id, const std::string& stateChars = "2\t0\tA\t0\t0\t0\t0\t0\t",
                              const std::string& messageID = "<a@b>", const std::string& subject = "Subject",
                              std::uint16_t partCount = 0, const std::string& parts = "",
                              const std::string& references = "")
{
    // The prefix takes 113 characters: 9 and 17 for the first two fields, eight fields of 9 and
    // three of 5, each with its tab. ID 0x2A gives "0000002A" and then "000000000000003A". The
    // second number is added in 64 bits, so a large ID can't wrap. The mask on the length of the
    // references keeps that field at four digits.
    char prefix[200];
    std::snprintf(prefix, sizeof prefix,
                  "%08X\t%016llX\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%04X\t%04X\t%04X\t", id,
                  0x10ull + id, 0u, 10u, 1000u, 5000u, 0u, 7u, 3u, 0u, 0u, unsigned(partCount),
                  unsigned(references.size() & 0xFFFF));
    // The state characters must bring their own closing tab, as the default does with its eight
    // fields, or the last would run into the sender. Nothing is put between parts and references
    // either, so parts has to carry its own separators. Tests that pass a subject with a tab shift
    // the fields after it.
    return std::string(prefix) + stateChars + "From <f@x>\t" + subject + "\t \t" + messageID + "\t" + parts +
           references + "\n";
}

inline std::string FileHeaderLines(int version, std::uint32_t count, std::uint32_t nextID, int type)
{
    // Version 1 has two lines and ignores the type; other versions add a third. Version 2 with 3
    // records, next ID 4 and type 1 gives "2", then "00000003" and "00000004", then "01", "00" and
    // "0000", parted by tabs within a line.
    char text[64];
    if (version == 1)
        std::snprintf(text, sizeof text, "%d\n%08X\t%08X\n", version, count, nextID);
    else
        std::snprintf(text, sizeof text, "%d\n%08X\t%08X\n%02d\t%02d\t%04d\n", version, count, nextID, type, 0, 0);
    return text;
}

// The record line of the header with the ID in a header file's text (of
// the current version: three header lines).
inline std::string RecordLine(const std::string& text, std::uint32_t id)
{
    // The key is eight upper-case hex digits and a tab, nine characters in all, as MakeRecord
    // begins a record. ID 26 is looked for as "0000001A" and a tab.
    char key[16];
    std::snprintf(key, sizeof key, "%08X\t", id);
    // The first three line ends are stepped over, so the text must hold all three header lines. A
    // header line could otherwise pass for a record, since the second one also begins with eight
    // hex digits and a tab.
    std::size_t start = 0;
    for (int line = 0; line < 3 && start != std::string::npos; ++line)
        start = text.find('\n', start) + 1;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line end still counts and runs to the end of the text.
        if (end == std::string::npos)
            end = text.size();
        // Only the start of a line is compared, so the same digits in a later field don't match.
        // The result leaves out the line end.
        if (text.compare(start, 9, key) == 0)
            return text.substr(start, end - start);
        start = end + 1;
    }
    // An empty string means that no record has the ID.
    return {};
}

// A record or overview line cut at its tabs (the last field runs to the
// end).
inline std::vector<std::string> SplitTabs(std::string_view line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // Empty fields are kept, so a line with n tabs gives n + 1 fields: "A", two tabs and "B"
        // give "A", "" and "B", a closing tab gives an empty last field, and an empty line gives
        // one empty field.
        fields.emplace_back(line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// The headers in a comparator's order, equals in their given order: what
// every sort of headers by that comparator must give.
inline std::vector<CArticleHeader*> StableComparatorOrder(LComparator* comparator,
                                                          std::vector<CArticleHeader*> headers, bool ascending)
{
    // Descending order swaps the arguments instead of reversing the sorted list, so equals keep
    // their given order both ways. Keys 1, 2a, 2b give 2a, 2b, 1, where a reversal would give 2b,
    // 2a, 1. The comparator is handed the addresses of the pointers, not the headers themselves.
    std::stable_sort(headers.begin(), headers.end(), [&](CArticleHeader* a, CArticleHeader* b) {
        return (ascending ? comparator->Compare(&a, &b, sizeof a, sizeof b)
                          : comparator->Compare(&b, &a, sizeof b, sizeof a)) < 0;
    });
    // The vector came in by value, so the caller's order is untouched and can serve as input for
    // the sort under test.
    return headers;
}

}  // namespace varn::test
