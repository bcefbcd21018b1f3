// The stored-article list of a message set as the set sees it: the list of
// the set's downloaded articles in "<base>.dat", opened and closed together
// with the header list.  The stored-article list (CArticleObjectList)
// implements it and is what every set gets unless a maker is installed;
// tests install a double through SetArticleStoreMaker.  The interface is
// the set's; the makers live with the list in bodies/SetArticleStore.cpp.
#pragma once

#include "foundation/HeldObjects.h"
#include "foundation/URLUtilities.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace varn {

class CArticleHeader;
class CMessageSet;
class HeaderStoredArticle;

class SetArticleStore {
public:
    virtual ~SetArticleStore();

    // The file of the list ("<base>.dat").
    virtual void SetURL(const URL& url) = 0;
    virtual bool IsOpen() const = 0;
    // The first raise reads the file; the last lowering drops the articles.
    virtual void IncrementOpenCount() = 0;
    virtual void DecrementOpenCount() = 0;
    // Writes an empty list into a newly created file.
    virtual void InitEmptyFile() = 0;
    // Whether the list is reading its file for another caller, and a wait
    // on the list's own completion signal until it has finished (never a
    // polling loop).
    virtual bool IsReading() const = 0;
    virtual void WaitUntilRead() = 0;
    // The header list of the set closed: articles let go of their headers.
    virtual void HeadersClosed() = 0;
    // Deletes the stored article with its text file.
    virtual void RemoveArticle(HeaderStoredArticle* article) = 0;
    // The stored article with an ID (none for 0 or when absent).
    virtual HeaderStoredArticle* FindArticle(std::int32_t id) = 0;
    // Makes a stored article for the header (a draft for outgoing items),
    // gives it the next ID and appends its record; none when it cannot.
    virtual HeaderStoredArticle* CreateArticle(CArticleHeader* header) = 0;
    // Holds article (HeldObjects) when the list still has it, in one step
    // with the lookup, so that a deletion under way waits for the hold; one
    // the list let go of is not held (false).  The pointer is only compared.
    virtual bool HoldArticle(const HeaderStoredArticle* article, HeldObjects::Hold& hold) = 0;
    // The URL of the article's text file; an article without one is given
    // a free number first.  None without a text folder.
    virtual std::optional<URL> TextURLFor(HeaderStoredArticle* article) = 0;
    // The archiving batch: records are only appended.
    virtual void BeginArchiving() = 0;
    virtual void EndArchiving() = 0;
    virtual void Commit(bool force, bool allowCompaction) = 0;
    virtual std::int32_t GetCount() const = 0;
    // Empties the file (the set is cleared).
    virtual void ClearFile() = 0;
    // Drops the articles and closes the file (the set is deleted).
    virtual void CloseAndDrop() = 0;
};

// Makes the stored-article list of a set: the installed maker's, or a
// CArticleObjectList.
using SetArticleStoreMaker = std::function<std::unique_ptr<SetArticleStore>(CMessageSet&)>;
// Installs the maker (empty removes it) and answers the previous one.
SetArticleStoreMaker InstallSetArticleStoreMaker(SetArticleStoreMaker maker);
std::unique_ptr<SetArticleStore> MakeSetArticleStore(CMessageSet& set);

}  // namespace varn
