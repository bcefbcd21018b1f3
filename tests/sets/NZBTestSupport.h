// Ground of the NZB tests: small NZB documents in the NZB 1.0 layout, a
// thin opener (the application's opener arrives later) and the set tests'
// ground with NZB sets.
#pragma once

#include "headers/CErrorHeader.h"
#include "sets/CNZBParser.h"
#include "sets/CNZBSet.h"
#include "platform/SecretStore.h"
#include "sets/SetDoubles.h"
#include "sets/SetDownloadSpreader.h"
#include "store/CAccountObject.h"
#include "store/UserDataFiles.h"
#include "subjects/MimeTypes.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace varn::test {

// The values are text, not numbers, so a test can write a size or number that is no valid figure.
// An empty number or ID is filled in by MakeNZB.
struct NZBSegmentSpec {
    std::string bytes = "1000";
    std::string number;
    std::string id;
};

// With no segments added, the file is still written, with an empty segments element.
struct NZBFileSpec {
    std::string subject = "\"file.bin\" yEnc (1/1)";
    std::string poster = "poster@example.com";
    std::string date = "1300000000";
    std::vector<NZBSegmentSpec> segments;
};

// An attribute value: double quotes as entities (other entities are left as
// the test wrote them).
inline std::string QuotedAttribute(const std::string& text)
{
    std::string out;
    // Only the double quote would end the attribute early, so only it is replaced; an ampersand
    // passes through, and a test can thus write entities of its own.
    for (char c : text)
        out += c == '"' ? std::string("&quot;") : std::string(1, c);
    return out;
}

// An NZB 1.0 document.  metas: type and text pairs for the head.
inline std::string MakeNZB(const std::vector<NZBFileSpec>& files,
                           const std::vector<std::pair<std::string, std::string>>& metas = {})
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
           "<!DOCTYPE nzb PUBLIC \"-//newzBin//DTD NZB 1.0//EN\" \"http://www.newzbin.com/DTD/nzb/nzb-1.0.dtd\">\n"
           "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n";
    // Without metas the head element is left out altogether rather than written empty. Meta texts
    // go in as they are, so a test has to escape them itself.
    if (!metas.empty()) {
        out << " <head>\n";
        for (const auto& [type, text] : metas)
            out << "  <meta type=\"" << type << "\">" << text << "</meta>\n";
        out << " </head>\n";
    }
    for (const NZBFileSpec& file : files) {
        out << " <file poster=\"" << QuotedAttribute(file.poster) << "\" date=\"" << file.date << "\" subject=\""
            << QuotedAttribute(file.subject)
            << "\">\n  <groups><group>alt.binaries.test</group></groups>\n  <segments>\n";
        int n = 0;
        for (const NZBSegmentSpec& segment : file.segments) {
            ++n;
            out << "   <segment bytes=\"" << segment.bytes << "\" number=\""
                << (segment.number.empty() ? std::to_string(n) : segment.number) << "\">"
                << (segment.id.empty() ? "part" + std::to_string(n) + "of1@example.com" : segment.id)
                << "</segment>\n";
        }
        out << "  </segments>\n </file>\n";
    }
    out << "</nzb>\n";
    return out.str();
}

inline NZBFileSpec OneSegmentFile(const std::string& subject, const std::string& bytes = "1000")
{
    NZBFileSpec file;
    file.subject = subject;
    file.segments.push_back({bytes, "", ""});
    return file;
}

// The network engine as the download operations and timers see it: every
// answer is a field, every job made and scheduled is recorded.
class DownloadEngineDouble : public DownloadEngine {
public:
    // MakeJob fills in the request only; account and thread stay null until ScheduleJob is called
    // for the job.
    struct Job {
        DownloadJobRequest request;
        CAccountObject* account = nullptr;
        TNNTPThread* thread = nullptr;
        bool scheduled = false;
    };

    bool ConnectionRunning() override { return connectionRunning; }
    std::int32_t BusyServerCount(CAccountObject* account) override
    {
        // Looks the account up with find, as indexing would add an entry for every account asked
        // about. An account the test did not list has 0 busy servers.
        auto found = busy.find(account);
        return found != busy.end() ? found->second : 0;
    }
    std::int32_t GlobalDownloadsInProgress() override { return globalDownloads; }
    std::int32_t ResetGlobalDownloadsForSet(HeaderMessageSet*, std::int32_t count) override
    {
        // The request is recorded in full, while the answer is capped by the downloads in
        // progress: asked for 5 with 2 running, it answers 2. globalDownloads itself is not
        // lowered, so a second call can get the same answer.
        turnedRequests.push_back(count);
        return std::min(count, globalDownloads);
    }
    void ResetDownloads(HeaderMessageSet*) override { ++resetDownloads; }
    void DownloadStarting(std::int32_t files, std::int64_t queued, std::int64_t) override
    {
        starting.push_back({files, queued});
    }
    void SetRetryAllowed(bool allowed) override { retryAllowed = allowed; }
    bool RetryAllowed() override { return retryAllowed; }
    bool PostProcessingBusyWithSet(HeaderMessageSet*) override { return postProcessing; }
    void NumConnections(HeaderMessageSet*, std::int32_t& active, std::int32_t& paused) override
    {
        active = activeConnections;
        paused = 0;
    }
    std::int32_t MessageSetSpeed(HeaderMessageSet*) override { return 0; }
    bool DownloadSelectionsOnly(HeaderMessageSet*) override { return false; }
    void StopAllForMessageSet(HeaderMessageSet*) override { ++stopAll; }
    bool OptionKeyDown() override { return optionKey; }
    DownloadJobHandle* MakeJob(const DownloadJobRequest& request) override
    {
        jobs.push_back({request, nullptr, nullptr, false});
        // The handle is no pointer but the job's place in the list counted from 1, so the first
        // job's handle is not null. It must never be dereferenced, and removing entries from jobs
        // would make later handles name the wrong job.
        return reinterpret_cast<DownloadJobHandle*>(jobs.size());
    }
    void TotalAmountQueued(DownloadJobHandle*, std::int32_t& files, std::int64_t& queued,
                           std::int64_t& complete) override
    {
        // The answer is the same for every handle: one file, with queuedBytes still to load and
        // nothing complete.
        files = 1;
        queued = queuedBytes;
        complete = 0;
    }
    CArticleHeaderList* JobDownloadList(DownloadJobHandle*) override { return nullptr; }
    bool ScheduleJob(DownloadJobHandle* handle, CAccountObject* account, TNNTPThread* thread) override
    {
        // Turns the handle back into an index, so handle 1 is jobs[0]. Account and thread are
        // recorded even when the job is refused, and only the scheduled flag tells the two
        // outcomes apart.
        Job& job = jobs[reinterpret_cast<std::size_t>(handle) - 1];
        job.account = account;
        job.thread = thread;
        job.scheduled = !refuseThreads;
        return job.scheduled;
    }
    // Counts the jobs that were accepted for the account; refused ones stay in the list but are
    // left out here.
    int ScheduledOn(CAccountObject* account) const
    {
        int count = 0;
        for (const Job& job : jobs)
            if (job.scheduled && job.account == account)
                ++count;
        return count;
    }

    bool connectionRunning = false;
    std::map<CAccountObject*, std::int32_t> busy;
    std::int32_t globalDownloads = 0;
    std::vector<std::int32_t> turnedRequests;
    int resetDownloads = 0;
    std::vector<std::pair<std::int32_t, std::int64_t>> starting;
    bool retryAllowed = true;
    bool postProcessing = false;
    std::int32_t activeConnections = 0;
    int stopAll = 0;
    bool optionKey = false;
    std::int64_t queuedBytes = 100;
    bool refuseThreads = false;
    std::vector<Job> jobs;
};

// Puts a memory secret store, an accounts list and the engine double under the set file tests. A
// test reaches the set list and the engine through this ground and changes the engine's fields to
// choose its answers.
class NZBSetsTest : public SetFilesTest {
protected:
    NZBSetsTest()
    {
        // The secret store is swapped before the accounts list opens, so the accounts never work
        // with the store that was shared before.
        fPreviousSecrets = platform::SecretStore::SetShared(&secrets);
        CAccountObject::Init(UserDataFileURL("Accounts"));
        fPreviousEngine = InstallDownloadEngine(&engine);
    }
    // Undoes the constructor in reverse order. The sets close while the accounts they refer to
    // still exist, and the accounts close while the memory secret store is still the shared one.
    // The body runs before the members are destroyed, so neither double is left installed once it
    // is gone.
    ~NZBSetsTest() override
    {
        InstallDownloadEngine(fPreviousEngine);
        CMessageSetBase::Close();
        CAccountObject::Close();
        platform::SecretStore::SetShared(fPreviousSecrets);
    }
    // A news account allowing max connections, opening toOpen.
    static CAccountObject* AddNewsAccount(std::int16_t max, std::int16_t toOpen, bool active = true)
    {
        CAccountObjectList* list = CAccountObject::GetAccountList();
        auto* account = new (list) CAccountObject(list);
        // The type and the connection settings are in place before the account joins the list, so
        // it is never listed half set up.
        account->SetAccountType(kNewsAccountType);
        SetAccount(account, max, toOpen, active);
        list->AddObject(account);
        return account;
    }
    // The values are passed by address under a type tag, so each parameter's type has to keep
    // matching its tag: bool for 'bool', 16 bits for 'shor'.
    static void SetAccount(CAccountObject* account, std::int16_t max, std::int16_t toOpen, bool active = true)
    {
        account->setValue(kPropAccountDownloads, 'bool', &active);
        account->setValue(kPropAccountMaxConnections, 'shor', &max);
        account->setValue(kPropAccountConnectionsToOpen, 'shor', &toOpen);
    }
    static std::vector<CAccountObject*> NewsAccounts()
    {
        std::vector<CAccountObject*> found;
        CAccountObjectList* list = CAccountObject::GetAccountList();
        // List positions run from 1 up to and including the count. The accounts come out in list
        // order, and tests rely on that when they take the front one.
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            if (auto* account = dynamic_cast<CAccountObject*>((*list)[i]); account && account->IsNewsAccount())
                found.push_back(account);
        return found;
    }

    // What the application's opener does: the NZB test, the reader with
    // the given options, ReadNZB and ParseNZB.  Answers the new set (none
    // when ParseNZB answered false); rethrows what the reader throws.
    CNZBSet* OpenNZB(const std::filesystem::path& file, const NZBReaderOptions& options = {},
                     bool* parsed = nullptr)
    {
        // A name that fails the test ends the call before the parsed flag is written, so the
        // caller's variable keeps whatever it held.
        if (!AppearsToBeAnNZBFile(file.filename().string()))
            return nullptr;
        CNZBParser parser(file);
        parser.SetOptions(options);
        // The parser is gone when this call returns, so the set must live in the set list for the
        // returned pointer to be of use.
        parser.SetAddToList(true);
        parser.ReadNZB();
        const bool made = parser.ParseNZB();
        if (parsed != nullptr)
            *parsed = made;
        return parser.GetSet();
    }
    std::filesystem::path WriteNZB(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = home.Path() / "nzb" / name;
        // Does nothing when the folder exists already, so a test can write several NZB files.
        std::filesystem::create_directories(path.parent_path());
        WriteText(path, text);
        return path;
    }
    // The index counts from 1, and the set has to be open while its headers are used.
    static CArticleHeader* HeaderAt(CMessageSet* set, ArrayIndexT index)
    {
        return set->GetHeaderList()->GetArticle(index);
    }
    int NZBSetCount() const
    {
        int count = 0;
        for (ArrayIndexT i = 1; i <= gMessageSets->GetCount(); ++i)
            if (dynamic_cast<CNZBSet*>((*gMessageSets)[i]) != nullptr)
                ++count;
        return count;
    }
    // Neither number has a field of its own in an error entry: the position is read from the
    // entry's set ID and the line from its account ID.
    struct NZBError {
        std::int32_t position;
        std::int32_t line;
        std::string subject;
    };
    platform::MemorySecretStore secrets;
    DownloadEngineDouble engine;

    // The 'NZBp' entries of the Errors box.
    static std::vector<NZBError> NZBErrors()
    {
        std::vector<NZBError> found;
        CErrorSet* box = CErrorSet::sErrorSet;
        // Without an Errors box there is nothing to read, and the answer is the same empty list as
        // for a box with no NZB errors.
        if (box == nullptr)
            return found;
        // Keeps the box open while its entries are read. The subjects are copied into strings, so
        // the answer stays valid after the box closes.
        SMessageSetOpen open(box);
        CArticleHeaderList* list = box->GetHeaderList();
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            if (auto* entry = dynamic_cast<CErrorHeader*>(list->GetArticle(i)))
                if (entry->GetErrorCode() == kErrorCodeNZBParse)
                    found.push_back({entry->GetErrorSetID(), entry->GetAccountID(),
                                     entry->GetSubject() ? entry->GetSubject() : ""});
        return found;
    }

private:
    platform::SecretStore* fPreviousSecrets = nullptr;
    DownloadEngine* fPreviousEngine = nullptr;
};

}  // namespace varn::test
