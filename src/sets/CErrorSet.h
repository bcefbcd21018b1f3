// The error log: the standard Errors box (type 5, ID 5, sort ID 5), whose
// entries (CErrorHeader) are the errors the user should see.  LogError, the
// one way in for every part of the program, may be called from any thread;
// it is also the program's ErrorLogSink (store/ErrorLog.h), installed at
// start-up before any store opens.
//
// Until the set list has read its file (or after it has gone, while
// quitting) entries wait in a bounded queue (kMaxPendingErrors; further ones
// are counted and reported by one entry) and are added once the box is
// ready.  An entry logged by a thread that is already adding one (a commit
// of the Errors box that itself fails) waits in the same queue and is added
// when the outer entry is done, so the error lock is never taken twice.
//
// An error of an account stops further errors of that account until the
// suppression is reset (a new download with no connection running): time
// outs, failed connections, no usable server, disk full and the NNTP
// authorization replies do this.  Cancellations and "no such article"
// replies are never logged.
//
// Locks: the error lock serialises adding entries and the main-thread
// refresh; it is taken before the Errors box's header list locks.  The
// account list (suppression) and the set list (the name of the entry's set)
// are read before it is taken, so no thread waits for a list's lock while
// holding it.  The pending-queue mutex is innermost and held only to move
// entries in and out.  Posting the update (code 17) and calling the errors
// window happen with no lock held.
#pragma once

#include "sets/CMessageSet.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace varn {

class CErrorHeader;

// Codes with a meaning here.
inline constexpr OSErr kErrorCodeNZBParse = 'NZBp';
inline constexpr OSErr kErrorCodeNoServer = 'serv';
inline constexpr OSErr kErrorCodeConnectFailed = 'SCfa';
inline constexpr OSErr kErrorCodeTimeOut = 0x10000064;
// The global update code that shows a logged error.
inline constexpr std::int16_t kUpdateCodeShowError = 17;
// Entries kept while the Errors box is not ready.
inline constexpr std::size_t kMaxPendingErrors = 100;
// The user default that brings the errors window up for every error.
inline constexpr const char* kShowErrorsKey = "ShowErrors";

// The errors window as the error log uses it; the interface installs it.
class ErrorsWindow {
public:
    virtual ~ErrorsWindow();
    virtual bool IsLoadedAndVisible() = 0;
    // Shows the window and makes it the key window.
    virtual void ShowAndFocus() = 0;
    // The window's controller: the sender of the refresh notifications.
    virtual void* Controller() = 0;
};

class CErrorSet : public CMessageSet {
public:
    explicit CErrorSet(CVarnObjectList* list);

    // Makes the Errors box on the set list; 'nilP' without one.
    static void Init();
    // Makes box (allocated from the set list) the Errors box: type, sort ID,
    // ID, localized name and base name.
    static void Install(CErrorSet* box);

    std::int16_t Verify() override;
    void DoubleCheckFilename() override;
    // 8117: 4 with unread entries, else 1.
    std::int16_t GetDotIndex() const override;
    virtual void ShowSeparate();
    virtual void ShowSeparateSelect();

    // ---- logging (class operations) -----------------------------------------

    // Adds an entry and asks the interface to show it (update code 17).
    // summary is a length-byte string; details may be null.  Never throws.
    static void LogError(std::int16_t value, std::int16_t area, OSErr code, ConstStringPtr summary,
                         std::int32_t setID, std::int32_t accountID, std::int32_t groupID, const char* details);
    // Adds the entry; answers its ID, 0 when nothing was added.
    static std::int32_t ThreadLogError(std::int16_t value, std::int16_t area, OSErr code, ConstStringPtr summary,
                                       std::int32_t setID, std::int32_t accountID, std::int32_t groupID,
                                       const char* details);
    // Main thread: recounts the box, refreshes its view and the errors
    // window, and brings the window up when the entry asks for it.
    static void ThreadShowError(std::int32_t entryID);
    // Whether the errors window comes up for the entry.
    static bool ReallyShow(std::int32_t entryID);
    // Shows the errors window; without force nothing when it is visible.
    static void ShowErrors(CErrorHeader* entry, bool force);
    static bool HasUnreadErrors();
    // "%d Errors" with the number of entries.
    std::string GetCountString();

    // Whether the code stops further errors of its account.
    static bool IsSuppressingCode(OSErr code);

    // ---- the sink and its queue ---------------------------------------------

    // Installs the program's error sink (entries wait until the box is
    // ready).
    static void InstallSink();
    // The box is ready: adds the entries that waited.
    static void FlushPendingErrors();
    // The box goes (quitting, or a set list replaced): entries wait again.
    static void Detach();
    static std::size_t PendingErrorCount();
    // Forgets the entries that wait (tests start from an empty queue).
    static void DiscardPendingErrors();
    // Installs the errors window (null: none); answers the previous one.
    static ErrorsWindow* SetErrorsWindow(ErrorsWindow* window);

    // Read by any thread; changed only while the set list starts and quits.
    static std::atomic<CErrorSet*> sErrorSet;

private:
    static void AddEntry(std::int16_t value, std::int16_t area, OSErr code, const std::string& summary,
                         std::int32_t setID, std::int32_t accountID, std::int32_t groupID, const char* details);
    static void DrainPending();
};

}  // namespace varn
