// Doubles for the header tests: a message set, services that answer set and
// account look-ups, sinks for the error and debug logs, a clock for the
// main-loop timers, and helpers that open a primary list on a header file
// in a scratch folder.
#pragma once

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CErrorHeader.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "platform/MainLoopTimer.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"
#include "support/ScratchFolder.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varn::test {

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
    std::optional<URL> GetFileURL(int kind, bool, bool*, bool*) override
    {
        if (kind != kSetFileKindHeaders)
            return std::nullopt;
        return URL::FileURLWithPath(file);
    }
    void DetermineFileNameX() override {}
    void CommitSetList() override {}
    CArticleHeaderList* GetHeaderList() override { return list; }
    void ArticleNumberRead(std::int64_t number, std::int32_t group) override
    {
        readNumbers.emplace_back(number, group);
    }
    void SaveCounts() override { ++savedCounts; }
    void DeleteStoredArticle(CArticleHeader* header) override { deletedArticles.push_back(header->GetID()); }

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
};

// Services with sets, accounts and a partial-files folder of the test's own.
class TestServices : public HeaderServices {
public:
    TestServices() : fPrevious(SetHeaderServices(this)) {}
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

    std::map<std::int32_t, std::string> accounts;
    std::map<std::int32_t, HeaderMessageSet*> sets;
    std::string smtpServer;
    std::string incomingServer;
    std::filesystem::path partialFolder;
    bool collapse = false;

private:
    HeaderServices* fPrevious;
};

class CapturedDebug : public DebugLogSink {
public:
    CapturedDebug() : fPrevious(SetDebugLogSink(this)) {}
    ~CapturedDebug() override { SetDebugLogSink(fPrevious); }
    void DebugMessage(std::string_view text) override { messages.emplace_back(text); }
    std::vector<std::string> messages;

private:
    DebugLogSink* fPrevious;
};

struct LoggedEntry {
    std::int16_t area;
    OSErr code;
    std::string message;
    std::int32_t setID;
};

class CapturedErrors : public ErrorLogSink {
public:
    CapturedErrors() : fPrevious(SetErrorLogSink(this)) {}
    ~CapturedErrors() override { SetErrorLogSink(fPrevious); }
    void LogError(std::int16_t, std::int16_t area, OSErr code, ConstStringPtr message, std::int32_t setID,
                  std::int32_t, std::int32_t, const char*) override
    {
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
        platform::MainLoopTimers::Shared().SetClock([this] { return fNow; });
    }
    ~FakeTimerClock() { platform::MainLoopTimers::Shared().SetClock(nullptr); }
    void Advance(std::chrono::milliseconds delta) { fNow += delta; }
    // Moves the clock and fires what is due, as the main loop would.
    std::size_t AdvanceAndFire(std::chrono::milliseconds delta)
    {
        Advance(delta);
        return platform::MainLoopTimers::Shared().FireDue();
    }

private:
    platform::MainLoopTimers::TimePoint fNow{std::chrono::hours(1000)};
};

// A primary list of a set of the given type on "<folder>/Headers.lst", with
// test services installed for its life (so that no user setting is read).
struct ListFixture {
    ListFixture(const ScratchFolder& folder, std::int16_t setType, std::int32_t setID = 7,
                const std::string& fileName = "Headers.lst")
        : set(setID, setType, folder / fileName), list(std::make_unique<CArticleHeaderList>(&set, nullptr))
    {
        set.list = list.get();
    }
    ~ListFixture()
    {
        if (list)
            list->StopCommitTimer();
    }

    const std::filesystem::path& Path() const { return set.file; }
    std::string Text() const { return ReadText(set.file); }



    // A news header with the fields that the tests look at.
    CArticleHeader* NewHeader(const std::string& subject, const std::string& messageID, ProgramDate date = 1000,
                              std::int64_t articleNumber = 1)
    {
        return new (list.get()) CArticleHeader(list.get(), "Poster <poster@example.com>", subject.c_str(),
                                               messageID.c_str(), 3, set.id, articleNumber, 10, 1234, date,
                                               "news.example.com alt.test:1");
    }

    // Opens the list (creating the file), adds count headers in one batch.
    void AddHeaders(int count, ProgramDate date = 1000)
    {
        list->BeginAddingHeaders();
        for (int i = 0; i < count; ++i)
            list->AddHeader(NewHeader("Subject " + std::to_string(i), "<m" + std::to_string(i) + "@x>", date,
                                      i + 1),
                            "");
        list->EndAddingHeaders();
    }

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
    char prefix[200];
    std::snprintf(prefix, sizeof prefix,
                  "%08X\t%016llX\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%04X\t%04X\t%04X\t", id,
                  0x10ull + id, 0u, 10u, 1000u, 5000u, 0u, 7u, 3u, 0u, 0u, unsigned(partCount),
                  unsigned(references.size() & 0xFFFF));
    return std::string(prefix) + stateChars + "From <f@x>\t" + subject + "\t \t" + messageID + "\t" + parts +
           references + "\n";
}

inline std::string FileHeaderLines(int version, std::uint32_t count, std::uint32_t nextID, int type)
{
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
    char key[16];
    std::snprintf(key, sizeof key, "%08X\t", id);
    std::size_t start = 0;
    for (int line = 0; line < 3 && start != std::string::npos; ++line)
        start = text.find('\n', start) + 1;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, 9, key) == 0)
            return text.substr(start, end - start);
        start = end + 1;
    }
    return {};
}

}  // namespace varn::test
