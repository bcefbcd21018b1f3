// The message set as its header list and its headers see it.  Every message
// set owns one primary header list; the list asks its set for the header
// file's location, the expiry settings and a few services (recording read
// article numbers, saving counts, deleting stored articles).  The message
// sets implement this interface; tests use a small double.
#pragma once

#include "foundation/HeldObjects.h"
#include "foundation/URLUtilities.h"
#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class HeaderStoredArticle;
class TMutex;

// The file kinds of GetFileURL.
inline constexpr int kSetFileKindHeaders = 2;

class HeaderMessageSet {
public:
    virtual ~HeaderMessageSet();

    // The set's ID (unique among the sets) and whether it was deleted.
    virtual std::int32_t GetID() const = 0;
    virtual bool IsDeleted() const = 0;
    // The set type, property 8100 (1 Inbox, 2 outgoing, 3 Sent, 5 Errors,
    // 6 archive, 7 subscription, 8 folder, 9 search, 10 NZB set).
    virtual std::int16_t GetSetType() const = 0;
    // The set's name, property 8103.
    virtual std::string GetName() const = 0;
    // Keep-headers days, property 8302 (-1 keeps every header), and whether
    // expiry also removes headers with a body, property 8306.
    virtual std::int16_t GetKeepHeadersDays() const = 0;
    virtual bool GetExpireAlsoWithBody() const = 0;

    // The URL of the set's file of a kind (kind 2: the header file, the
    // set's base name with ".lst" in the Headers folder), creating the
    // folder when missing and, with create, the file.  None when the folder
    // cannot be made.
    virtual std::optional<URL> GetFileURL(int kind, bool create, bool* created, bool* exists) = 0;
    // Chooses a new base file name for the set's files.
    virtual void DetermineFileNameX() = 0;
    // Writes the list of message sets (its CommitChanges).
    virtual void CommitSetList() = 0;

    // The set's primary header list, or none.
    virtual CArticleHeaderList* GetHeaderList() = 0;

    // For a subscription: records the article number as read in the group;
    // nothing for an unknown group or another kind of set.
    virtual void ArticleNumberRead(std::int64_t articleNumber, std::int32_t groupID) = 0;
    // Rewrites the set's counts in the set list file when it is stored.
    virtual void SaveCounts() = 0;
    // An empty operation in every set kind.
    virtual void InsertHeader(CArticleHeader* header);

    // The stored article of a header: removes it from the set's
    // stored-article list.  Nothing here; the stored-article list does the
    // work.
    virtual void DeleteStoredArticle(CArticleHeader* header);
    // Copies up to size - 1 bytes of the full header block of the header's
    // stored article into buffer; false when there is none.
    virtual bool GetStoredArticleFullHeaders(CArticleHeader* header, char* buffer, std::size_t size);
    // Finds or creates the header's stored article in this set and answers
    // the URL of its text file; none when it has none.  Nothing here; the
    // stored-article list does the work.
    virtual std::optional<URL> FindOrCreateArticleTextURL(CArticleHeader* header);

    // ---- what the header queries and actions ask --------------------------

    // The stored article with the header's stored-article ID in the set's
    // stored-article list; none when there is none (a failed look-up counts
    // as none).  Nothing here.
    virtual HeaderStoredArticle* FindStoredArticle(CArticleHeader* header);
    // Creates a stored article for the header in the set's stored-article
    // list (a draft for outgoing items); none when it cannot.  Nothing here.
    virtual HeaderStoredArticle* CreateStoredArticle(CArticleHeader* header);
    // Holds article (HeldObjects) when the set's stored-article list still
    // has it, in one step with the lookup: one the list let go of is not
    // held (false).  The pointer is compared only, never read.
    virtual bool HoldStoredArticle(const HeaderStoredArticle* article, HeldObjects::Hold& hold);
    // The lock taken around stopping a header's downloads; none here.
    virtual TMutex* GetDownloadLock();
    // Whether the set's downloads are paused (property 8201).
    virtual bool IsPaused() const;
    // The expired list of the set's primary header list: adds the header,
    // or asks whether it is there; only while that list is open and not
    // being read (otherwise nothing, false).
    virtual void AddExpiredList(CArticleHeader* header);
    virtual bool GetHeaderInExpiredList(CArticleHeader* header);
    // Commits the set's header list with the two flags (forced, compaction
    // allowed).
    virtual void CommitHeaders(bool force, bool allowCompaction);
    // Recounts the set's counts from its headers; redraws them (the second
    // flag refreshes the set's row); tells the list controller that shows
    // the set to refresh it.  Nothing here.
    virtual void RecalculateCounts();
    virtual void RedrawCounts(bool first, bool refreshRow, bool third, bool fourth);
    virtual void RefreshSetID();
    // A list of the set's file headers was made from its header list: the
    // set flags it as holding every header it shows and orders an NZB set's
    // list by sort ID.
    virtual void FileStatusListMade(CArticleHeaderList& list);
    // Whether the download jobs hold the header in their queue for this
    // set (asked of the download side, HeaderDownloads::HeaderIsQueued).
    virtual bool HeaderIsQueued(CArticleHeader* header);
    // A 'shor' property of the set (8209: the set keeps downloaded files in
    // its cache); 0 here.
    virtual std::int16_t GetShortProperty(std::int32_t key) const;

    // ---- what the rules ask ---------------------------------------------------

    // Deletes the header from the set's header list when it is there (a
    // header not in the list is ignored); with update the list controller
    // showing the set hears of it.  The header is released: callers must
    // not touch it afterwards.
    virtual void RemoveHeader(CArticleHeader* header, bool update);
    // Removes the stored article's header from the header list and the
    // article from the stored-article list (the stored-article list does the
    // interface work on the main thread).  header is the article's header
    // (given because the article may have let go of it already).  Here:
    // the header goes as by RemoveHeader.
    virtual void TS_RemoveArticle(HeaderStoredArticle* article, CArticleHeader* header, bool update);
    // A user notification for the header: the set's name as title, the
    // header's display author as subtitle and its subject as text.
    virtual void SendNotification(CArticleHeader* header);
    // Tells the list controller showing the set that its data changed.
    virtual void UpdateView();
    // Stores the number of headers as the set's count.
    virtual void SyncObjectCount();
    // Commits the set's stored-article list with the two flags.
    virtual void CommitArticles(bool force, bool allowCompaction);
    // The stored-article list's archiving mode.
    virtual void BeginArchivingArticles();
    virtual void EndArchivingArticles();
    // Holding the set open (its header and stored-article lists loaded);
    // SMessageSetOpen pairs them.
    virtual void OpenSet();
    virtual void CloseSet();
    // The set list redraws the set's row.
    virtual void RefreshInSetList();
    // The in-use mark (a worker relies on the set); never below 0.
    // Nothing here.
    virtual void IncrementInUseCount();
    virtual void DecrementInUseCount();
    // Lowers the open count like CloseSet; a set whose last close is slow
    // may hand it to a background thread.  CloseSet here.
    virtual void CloseSetWithBackgroundPurge();
    // For a subscription: the account IDs of its newsgroups (empty for
    // other sets).
    virtual std::vector<std::int32_t> GetNewsgroupAccountIDs() const;
};

// Holds a set open for its lifetime.
class SMessageSetOpen {
public:
    explicit SMessageSetOpen(HeaderMessageSet* set) : fSet(set)
    {
        if (fSet)
            fSet->OpenSet();
    }
    virtual ~SMessageSetOpen()
    {
        if (fSet)
            fSet->CloseSet();
    }
    SMessageSetOpen(const SMessageSetOpen&) = delete;
    SMessageSetOpen& operator=(const SMessageSetOpen&) = delete;

    // Holds set instead: the held set's count is lowered, the new one's
    // raised; nothing when set is the one held.
    virtual void SetMessageSet(HeaderMessageSet* set);
    // As SetMessageSet, but the held set's last close may be handed to a
    // background thread (a large set that only this guard holds).
    virtual void SetMessageSetWithBackgroundPurge(HeaderMessageSet* set);
    HeaderMessageSet* GetMessageSet() const { return fSet; }

protected:
    // Holds set instead of the held one, whose close may be handed on.
    void Replace(HeaderMessageSet* set, bool purge);

    HeaderMessageSet* fSet;
};

// Holds a set open and marks it in use (a worker relies on it).
class SMessageSetInUse : public SMessageSetOpen {
public:
    explicit SMessageSetInUse(HeaderMessageSet* set) : SMessageSetOpen(set)
    {
        if (fSet)
            fSet->IncrementInUseCount();
    }
    ~SMessageSetInUse() override
    {
        if (fSet)
            fSet->DecrementInUseCount();
    }
    void SetMessageSet(HeaderMessageSet* set) override;
};

}  // namespace varn
