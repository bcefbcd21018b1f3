#include "sets/CErrorSet.h"

#include "foundation/ErrorMessages.h"
#include "foundation/LString.h"
#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/ProgramDate.h"
#include "foundation/TMutex.h"
#include "foundation/TThread.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CErrorHeader.h"
#include "headers/HeaderArticleSeams.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CMessageSetList.h"
#include "sets/StandardBoxes.h"
#include "store/CAccountObject.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

namespace varn {

std::atomic<CErrorSet*> CErrorSet::sErrorSet{nullptr};

namespace {

// The error lock: adding entries, the suppression test, the main-thread
// refresh.
TMutex& ErrorMutex()
{
    static TMutex mutex{kLockRankErrorLog};
    return mutex;
}

// How many entries the calling thread is adding right now (a nested call
// comes from the adding itself and must wait in the queue).
thread_local int tAddingDepth = 0;

struct PendingError {
    std::int16_t value;
    std::int16_t area;
    OSErr code;
    std::string summary;
    std::int32_t setID;
    std::int32_t accountID;
    std::int32_t groupID;
    std::optional<std::string> details;
};

struct PendingQueue {
    TMutex mutex;
    std::deque<PendingError> entries;
    std::size_t dropped = 0;
};

PendingQueue& Pending()
{
    static PendingQueue queue;
    return queue;
}

// Whether the Errors box takes entries (set once the set list has read its
// file).
std::atomic<bool> sReady{false};
std::atomic<ErrorsWindow*> sErrorsWindow{nullptr};
// The box held open while it is ready (guarded by the error lock).
CErrorSet* sHeldOpen = nullptr;

void Enqueue(PendingError entry)
{
    PendingQueue& queue = Pending();
    std::lock_guard<TMutex> lock(queue.mutex);
    if (queue.entries.size() >= kMaxPendingErrors) {
        ++queue.dropped;
        return;
    }
    queue.entries.push_back(std::move(entry));
}

// The program's sink: every store's LogError arrives here.
class ErrorSetSink : public ErrorLogSink {
public:
    void LogError(std::int16_t value, std::int16_t area, OSErr code, ConstStringPtr message, std::int32_t setID,
                  std::int32_t accountID, std::int32_t groupID, const char* extra) override
    {
        CErrorSet::LogError(value, area, code, message, setID, accountID, groupID, extra);
    }
};

ErrorSetSink& Sink()
{
    static ErrorSetSink sink;
    return sink;
}

std::string PascalText(ConstStringPtr text)
{
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string();
}

// The message of a code from the "Errors" table, for an entry without
// details; a single blank when there is none.
std::string MessageOfCode(OSErr code)
{
    OSErr key = code;
    if (code == kMemFullErr)
        key = 'Xmem';
    else if (code == kNilPointerErr)
        key = 'Xnil';
    char buffer[1024] = {0};
    try {
        LookupError(key, buffer, sizeof buffer);
    } catch (...) {
        buffer[0] = 0;
    }
    buffer[sizeof buffer - 1] = 0;
    return buffer[0] != 0 ? std::string(buffer) : std::string(" ");
}

// Counts the adding in progress on this thread for the length of a scope.
struct AddingScope {
    AddingScope() { ++tAddingDepth; }
    ~AddingScope() { --tAddingDepth; }
};

}  // namespace

ErrorsWindow::~ErrorsWindow() = default;

CErrorSet::CErrorSet(CVarnObjectList* list) : CMessageSet(list)
{
    fClassID = kErrorSetClassID;
}

// ---------------------------------------------------------------------------
// The box

void CErrorSet::Init()
{
    CMessageSetList* list = gMessageSets;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    Install(new (list) CErrorSet(list));
}

void CErrorSet::Install(CErrorSet* box)
{
    SetUpStandardBox(box, kSetTypeErrors, kErrorsNameIndex);
    box->DoubleCheckFilename();
    SMutexLock lock(ErrorMutex());
    sErrorSet = box;
    // A box that replaces a ready one is held open in its place.
    if (CErrorSet* held = sHeldOpen; held != nullptr && held != box) {
        sHeldOpen = nullptr;
        try {
            held->CloseSet();
            box->OpenSet();
            sHeldOpen = box;
        } catch (...) {
            DebugMessage("CErrorSet::Install: the new Errors box could not be opened");
        }
    }
}

std::int16_t CErrorSet::Verify()
{
    const std::int16_t found = fType;
    if (fType != kSetTypeErrors)
        SetType(kSetTypeErrors);
    if (fID != kSetTypeErrors)
        fID = kSetTypeErrors;
    fSortID = kSetTypeErrors;
    return found;
}

void CErrorSet::DoubleCheckFilename()
{
    if (fList == nullptr)
        return;
    RepairStandardBoxName(this, kErrorsNameIndex);
}

std::int16_t CErrorSet::GetDotIndex() const
{
    return fFirstCount + fSecondCount > 0 ? std::int16_t(4) : kNoDotIndex;
}

void CErrorSet::ShowSeparate()
{
    ShowErrors(nullptr, false);
}

void CErrorSet::ShowSeparateSelect()
{
    ShowErrors(nullptr, true);
}

std::string CErrorSet::GetCountString()
{
    std::int32_t count = std::int32_t(fHeaderCount);
    if (CArticleHeaderList* list = GetHeaderList(); list != nullptr && list->IsOpen() && !list->IsOpening())
        count = std::int32_t(list->GetCount());
    return FormatText(GetLocalizedCText(6214, 14), {count});
}

// ---------------------------------------------------------------------------
// Logging

bool CErrorSet::IsSuppressingCode(OSErr code)
{
    switch (code) {
    case kErrorCodeTimeOut:
    case kErrorCodeConnectFailed:
    case kErrorCodeNoServer:
    case -34:
    case 100450:
    case 100452:
    case 100480:
    case 100481:
    case 100482:
    case 100502:
        return true;
    default:
        return false;
    }
}

void CErrorSet::LogError(std::int16_t value, std::int16_t area, OSErr code, ConstStringPtr summary,
                         std::int32_t setID, std::int32_t accountID, std::int32_t groupID, const char* details)
{
    if (IsUnloggedErrorCode(code))
        return;
    try {
        AddEntry(value, area, code, PascalText(summary), setID, accountID, groupID, details);
        DrainPending();
    } catch (...) {
        // Logging never fails its caller.
    }
}

void CErrorSet::AddEntry(std::int16_t value, std::int16_t area, OSErr code, const std::string& summary,
                         std::int32_t setID, std::int32_t accountID, std::int32_t groupID, const char* details)
{
    if (!sReady.load() || tAddingDepth > 0) {
        Enqueue({value, area, code, summary, setID, accountID, groupID,
                 details != nullptr ? std::optional<std::string>(details) : std::nullopt});
        return;
    }
    LStr255 text(summary.c_str());
    const std::int32_t id = ThreadLogError(value, area, code, text.TextPtr(), setID, accountID, groupID, details);
    if (id <= 0)
        return;
    // No lock is held here: the update runs at once on the main thread and
    // is queued from a worker.
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.codes[0] = kUpdateCodeShowError;
    // The entry's ID is the record's second value (the header field); the
    // value field carries it too.
    update.headerID = id;
    update.value = id;
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

void CErrorSet::DrainPending()
{
    if (tAddingDepth > 0 || !sReady.load())
        return;
    {
        PendingQueue& queue = Pending();
        std::lock_guard<TMutex> lock(queue.mutex);
        if (queue.entries.empty() && queue.dropped == 0)
            return;
    }
    // The box stays loaded while the queue empties, rather than being read
    // again for every entry.
    std::optional<SMessageSetOpen> open;
    try {
        open.emplace(sErrorSet.load());
    } catch (...) {
        // Each entry then tries on its own.
    }
    for (;;) {
        if (!sReady.load())
            return;
        PendingError entry;
        std::size_t dropped = 0;
        {
            PendingQueue& queue = Pending();
            std::lock_guard<TMutex> lock(queue.mutex);
            if (queue.entries.empty()) {
                dropped = queue.dropped;
                queue.dropped = 0;
                if (dropped == 0)
                    return;
            } else {
                entry = std::move(queue.entries.front());
                queue.entries.pop_front();
            }
        }
        if (dropped > 0) {
            const std::string text = FormatText(
                LocalizedString("%d further errors were reported before the error log was ready"), {int(dropped)});
            AddEntry(0, kErrorAreaDataFiles, 520, text, 0, 0, 0, nullptr);
            continue;
        }
        AddEntry(entry.value, entry.area, entry.code, entry.summary, entry.setID, entry.accountID, entry.groupID,
                 entry.details ? entry.details->c_str() : nullptr);
    }
}

std::int32_t CErrorSet::ThreadLogError(std::int16_t value, std::int16_t area, OSErr code, ConstStringPtr summary,
                                       std::int32_t setID, std::int32_t accountID, std::int32_t groupID,
                                       const char* details)
{
    AddingScope adding;
    if (sErrorSet == nullptr)
        return 0;

    // What other lists know is looked up before the error lock is taken, so
    // that no thread waits for a list's lock while it holds the error lock
    // (a thread holding that list's lock may be logging an error itself).
    // 1. Suppression by account.  Two threads may both log the first
    //    suppressing error of an account; later ones are held back.
    bool suppressNow = false;
    if (code != kErrorCodeNZBParse && accountID > 0) {
        try {
            if (CAccountObject::AccountErrorsSuppressed(accountID))
                return 0;
            suppressNow = IsSuppressingCode(code);
        } catch (OSErr) {
            // Without an account list nothing is suppressed.
        }
    }
    // The name of the set the error belongs to.
    std::string author;
    if (code != kErrorCodeNZBParse && setID > 0) {
        if (CMessageSetList* sets = gMessageSets) {
            if (CMessageSetBase* owner = sets->GetSetByID(setID))
                author = owner->GetSetName().c_str();
        }
    }
    if (suppressNow) {
        try {
            CAccountObject::SuppressAccountErrors(accountID);
        } catch (OSErr) {
        }
    }

    SMutexLock lock(ErrorMutex());
    CErrorSet* set = sErrorSet;
    if (set == nullptr)
        return 0;

    std::int32_t id = 0;
    try {
        SMessageSetOpen open(set);
        CArticleHeaderList* list = set->GetHeaderList();
        if (list == nullptr)
            throw OSErr(kNilPointerErr);

        // 2. The entry and its fields.
        auto* entry = new (list) CErrorHeader(list);
        entry->SetLogArgument(value);
        entry->SetErrorArea(area);
        entry->SetErrorCode(code);
        entry->SetErrorSetID(setID);
        entry->SetAccountID(accountID);
        entry->SetErrorGroupID(groupID);
        entry->SetDate(GetCurrentDate());
        const std::string subject = PascalText(summary);
        entry->SetSubjectFields(subject.empty() ? "Operation failed" : subject.c_str());
        if (!author.empty())
            entry->SetAuthor(author.c_str());

        // 3. Into the header list.
        list->BeginAddingHeaders();
        try {
            list->AddHeader(entry, nullptr);
        } catch (...) {
            list->EndAddingHeaders();
            throw;
        }
        list->EndAddingHeaders();
        id = entry->GetID();

        // 4. The details, as the text of the entry's stored article.
        try {
            HeaderStoredArticle* article = entry->FindOrCreateArticle();
            if (article == nullptr)
                throw OSErr(kNilPointerErr);
            const std::string text = details != nullptr ? std::string(details) : MessageOfCode(code);
            if (!text.empty()) {
                std::optional<URL> url = set->FindOrCreateArticleTextURL(entry);
                if (!url)
                    throw OSErr(kNilPointerErr);
                if (const int err = platform::WriteFileAtomically(url->FilePath(), text); err != 0)
                    throw OSErr(kWriteErr);
                article->SetState(kStateUnread);
                article->SetContent(kContentBody);
                set->RecalculateCounts();
                set->SyncObjectCount();
                set->CommitHeaders(true, true);
                set->CommitArticles(true, true);
            }
        } catch (...) {
            // The entry is in the box without its details; it is still
            // shown, so the user learns of the error.
            DebugMessage("CErrorSet::ThreadLogError: the details of entry " + std::to_string(id) + " were not stored");
        }
    } catch (...) {
        DebugMessage("CErrorSet::ThreadLogError: the error could not be added");
    }
    return id;
}

// ---------------------------------------------------------------------------
// Showing

void CErrorSet::ThreadShowError(std::int32_t entryID)
{
    bool show = false;
    {
        SMutexLock lock(ErrorMutex());
        CErrorSet* set = sErrorSet;
        if (set == nullptr)
            return;
        try {
            SMessageSetOpen open(set);
            set->RecalculateCounts();
            set->SyncObjectCount();
            set->UpdateView();
        } catch (...) {
            DebugMessage("CErrorSet::ThreadShowError: the Errors box could not be refreshed");
        }
        show = ReallyShow(entryID);
    }
    // The window is called with no lock held.
    ErrorsWindow* window = sErrorsWindow.load();
    try {
        if (window != nullptr && window->IsLoadedAndVisible())
            UThreadUIUpdate::DoPostNotification(show ? 2 : 3, window->Controller());
        else if (show)
            ShowErrors(nullptr, false);
    } catch (...) {
        DebugMessage("CErrorSet::ThreadShowError: the errors window could not be shown");
    }
}

bool CErrorSet::ReallyShow(std::int32_t entryID)
{
    const bool showAll = platform::UserDefaultsStore::Standard().BoolForKey(kShowErrorsKey);
    if (showAll || entryID <= 0)
        return showAll;
    CErrorSet* set = sErrorSet;
    if (set == nullptr)
        return false;
    try {
        SMessageSetOpen open(set);
        CArticleHeaderList* list = set->GetHeaderList();
        auto* entry = list != nullptr ? dynamic_cast<CErrorHeader*>(list->GetArticleByID(entryID)) : nullptr;
        if (entry == nullptr)
            return false;
        return entry->GetErrorCode() == kErrorCodeNZBParse || entry->GetErrorCode() == kErrorCodeNoServer;
    } catch (...) {
        return false;
    }
}

void CErrorSet::ShowErrors(CErrorHeader*, bool force)
{
    ErrorsWindow* window = sErrorsWindow.load();
    if (window == nullptr)
        return;
    if (!force && window->IsLoadedAndVisible())
        return;
    window->ShowAndFocus();
}

bool CErrorSet::HasUnreadErrors()
{
    CErrorSet* set = sErrorSet;
    if (set == nullptr)
        return false;
    std::int32_t first = 0;
    std::int32_t second = 0;
    set->GetNewCount(first, second);
    return first > 0 || second > 0;
}

// ---------------------------------------------------------------------------
// Sink and queue

void CErrorSet::InstallSink()
{
    SetErrorLogSink(&Sink());
}

void CErrorSet::FlushPendingErrors()
{
    CErrorSet* box = sErrorSet.load();
    if (box == nullptr)
        return;
    {
        // The box stays loaded while it takes entries: logging an error then
        // does not read the whole Errors file again.
        SMutexLock lock(ErrorMutex());
        if (sHeldOpen == nullptr) {
            try {
                box->OpenSet();
                sHeldOpen = box;
            } catch (...) {
                // Each entry opens the box on its own.
                DebugMessage("CErrorSet::FlushPendingErrors: the Errors box could not be opened");
            }
        }
    }
    sReady = true;
    if (tAddingDepth == 0)
        DrainPending();
}

void CErrorSet::Detach()
{
    sReady = false;
    // Waits for an entry being added on another thread.
    SMutexLock lock(ErrorMutex());
    if (CErrorSet* held = sHeldOpen) {
        sHeldOpen = nullptr;
        try {
            held->CloseSet();
        } catch (...) {
            // Quitting goes on; the header list logged what it could not write.
        }
    }
}

std::size_t CErrorSet::PendingErrorCount()
{
    PendingQueue& queue = Pending();
    std::lock_guard<TMutex> lock(queue.mutex);
    return queue.entries.size();
}

void CErrorSet::DiscardPendingErrors()
{
    PendingQueue& queue = Pending();
    std::lock_guard<TMutex> lock(queue.mutex);
    queue.entries.clear();
    queue.dropped = 0;
}

ErrorsWindow* CErrorSet::SetErrorsWindow(ErrorsWindow* window)
{
    return sErrorsWindow.exchange(window);
}

}  // namespace varn
