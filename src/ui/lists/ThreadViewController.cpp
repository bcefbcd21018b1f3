// The article list's controller: binding, rows, selection and expansion.
// Restriction, search and the filter bar: ThreadViewFiltering.cpp.
#include "ui/lists/ThreadViewController.h"

#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTree.h"
#include "headers/CFileTreeEntry.h"
#include "headers/CThreadTree.h"
#include "headers/CThreadTreeEntry.h"
#include "headers/HeaderCollectionSeams.h"
#include "ui/base/ActionRouter.h"
#include "ui/base/Guarded.h"
#include "ui/browser/CommandSeams.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/lists/ArticleListReaderCoupling.h"
#include "ui/lists/ArticleListSets.h"
#include "ui/lists/ListText.h"
#include "ui/lists/SubjectCell.h"
#include "ui/lists/ThreadFilterController.h"

#include "platform/NotificationCenter.h"

#include <any>

#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace varn::ui {

ArticleListWindow::~ArticleListWindow() = default;

// The set's calls into the list it shows.
class ThreadViewController::SetListAdapter final : public SetListView {
public:
    // Made in the controller's constructor with *this and kept in its fSetListView member, so the
    // reference held here lasts as long as the adapter does. Apart from the file set calls and
    // SelectedHeaders, each override forwards straight to the controller and keeps no state of its
    // own.
    explicit SetListAdapter(ThreadViewController& list) : fList(list) {}
    void DataChanged(bool resort, bool commit) override { fList.dataChanged(resort, commit); }
    void DataChangedTS() override { fList.dataChangedTS(); }
    void GeometryChanged() override { fList.geometryChanged(); }
    void DataDeleted() override { fList.dataDeleted(); }
    void DataDeletedFromThreadImmediate() override { fList.dataDeletedFromThreadImmediate(); }
    void DataDeletedFromThreadFollowup() override { fList.dataDeletedFromThreadFollowup(); }
    void RefreshView() override { fList.refreshView(); }
    void RefreshHeader(CArticleHeader* header) override { fList.refreshHeader(header); }
    void DisplayHeaderIfNecessary(CArticleHeader* header) override { fList.displayIfNecessary(header); }
    // An article list has no rows for file sets, so this and the matching column refresh accept
    // the call and do nothing. The casts to void keep the unused parameters from raising warnings.
    void RefreshFileSet(CFileSet* collection) override { (void)collection; }
    void RefreshColumnForHeader(CArticleHeader* header, std::int32_t column) override
    {
        fList.refreshHeaderForColumn(header, column);
    }
    void RefreshColumnForFileSet(CFileSet* collection, std::int32_t column) override { (void)collection, (void)column; }
    std::int32_t RowIndexForHeader(CArticleHeader* header) override { return fList.rowIndexForHeader(header); }
    void SaveSelection() override { fList.saveSelections(); }
    void RestoreSelection() override { fList.restoreSelections(); }
    // Answers null for either value of the flag. A caller that needs the selection has to go
    // through SaveSelection, which puts it on the headers as marks.
    CArticleHeaderList* SelectedHeaders(bool flag) override
    {
        (void)flag;
        return nullptr;
    }
    CArticleHeaderList* CurrentList() override { return fList.getCurrentHeaders(); }

private:
    ThreadViewController& fList;
};

ThreadViewController::ThreadViewController(ArticleListSets& sets, UserDefaults& defaults, ArticleListWindow* window,
                                           ListStateKeeper* stateKeeper)
    : fSets(sets), fDefaults(defaults), fWindow(window), fStateKeeper(stateKeeper)
{
    // The pane is created without a parent and the table becomes its child, so deleting the pane
    // in the destructor also deletes the table. A host that takes the pane into its own widgets
    // may delete it earlier, which is why the destructor tests fPane before unregistering it.
    fPane = new QWidget;
    auto* layout = new QVBoxLayout(fPane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    fTable = new ThreadTableView(fPane);
    layout->addWidget(fTable);
    fTable->setController(this);
    fTable->setSource(this);
    // Calls from Qt never let an engine failure unwind through it.
    fTable->setSortDescriptorsDidChange([this] { guarded([this] { sortDescriptorsDidChange(); }, "Sorting the list failed"); });
    QHeaderView* header = fTable->horizontalHeader();
    // The narrowest tier gives some columns 25 or 30 points.
    header->setMinimumSectionSize(16);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // The pane is the connection's context object, so Qt drops the connection when the pane goes
    // and the lambda cannot run with a dead controller behind it. The menu is looked up at each
    // request, so it may be set after construction.
    QObject::connect(header, &QHeaderView::customContextMenuRequested, fPane.data(), [this, header](const QPoint& point) {
        if (fHeaderMenu)
            fHeaderMenu->popup(header->mapToGlobal(point));
    });
    fListView = std::make_unique<browser::TableListView>(*fTable);
    fSetListView = std::make_unique<SetListAdapter>(*this);
    menuResponder();

    // A missing or non-numeric default converts to 0, and a number outside 0 to 2 falls back to 0
    // as well, so fViewIndex starts as a valid view whatever was stored.
    const int stored = fDefaults.objectForKey(QString::fromLatin1(kLastViewIndexKey)).toInt();
    fViewIndex = stored >= 0 && stored < 3 ? stored : 0;
    initColumnsForSet(nullptr);
    fObservers.add(kHeaderFlagChangedNotification, nullptr, [this](const platform::Notification& note) {
        if (note.userInfo.count("HeaderPointer"))
            guarded([this] { labelsChanged(); });
    });
    // A reader or a worker redrew a header: its row (when it has one)
    // follows.  Redrawing a hidden list costs nothing.
    fObservers.add(kHeaderNeedsRefreshNotification, nullptr, [this](const platform::Notification& note) {
        const auto found = note.userInfo.find("HeaderPointer");
        if (found == note.userInfo.end())
            return;
        // The pointer form of any_cast yields null instead of throwing when the stored type
        // differs. The poster must therefore store exactly a void*; a value stored as
        // CArticleHeader* would be passed over here.
        if (const auto* pointer = std::any_cast<void*>(&found->second))
            guarded([&] { refreshHeader(static_cast<CArticleHeader*>(*pointer)); });
    });
    fObservers.add(kHeaderCountsChangedNotification, nullptr,
                   [this](const platform::Notification&) { guarded([this] { updateFilterCount(); }); });
    fObservers.add(kColumnsChangedNotification, nullptr, [this](const platform::Notification&) {
        guarded([this] {
            // Columns are laid out again for the set now bound, or for none when fSet is null. The
            // rows themselves are unchanged, so repainting the viewport is enough and the outline
            // need not be reloaded.
            initColumnsForSet(fSet);
            fTable->viewport()->update();
        });
    });
    fontsColorsChanged();
    fObservers.add("FontsColorsChanged", nullptr,
                   [this](const platform::Notification&) { guarded([this] { fontsColorsChanged(); }); });
}

void ThreadViewController::fontsColorsChanged()
{
    // The list font (or the message font when none is stored), and the
    // switches the subject cells draw unread rows by.
    SubjectCellSettings settings = fTable->subjectCell().settings();
    const QVariant bold = fDefaults.objectForKey(QStringLiteral("UnreadInBold"));
    if (bold.isValid())
        settings.boldForUnread = bold.toBool();
    const QVariant unread = fDefaults.objectForKey(QStringLiteral("CountInListType"));
    if (unread.isValid())
        settings.unreadType = unread.toInt();
    fTable->subjectCell().setSettings(settings);
    fTable->setListFont(fontForKey(fDefaults, QStringLiteral("ArticleListFont")));
}

SetListView& ThreadViewController::setListView() { return *fSetListView; }

// The order matters: the responder and the filter go first, then the set is detached, then the
// child list is unhooked from fFull, and after that the hold on the set is released. The purge
// writes to fFull, so it has to run while that list is still held.
ThreadViewController::~ThreadViewController()
{
    if (fPane)
        ActionRouter::registerResponder(fPane, nullptr);
    fFilter.reset();
    if (fSet && !fLoading)
        fSets.attachBrowser(fSet, false);
    purgeChildHeaderList();
    fSets.holdOpen(nullptr);
    // The table asks its source for rows and its controller for facts. Clearing both pointers
    // before the pane is deleted keeps a late paint or selection change from calling into a
    // controller that is half destroyed.
    fTable->setSource(nullptr);
    fTable->setController(nullptr);
    delete fPane.data();
}

// ---- items -----------------------------------------------------------------------------

ThreadViewController::Item ThreadViewController::itemOfEntry(const CFileTreeEntry* entry)
{
    if (!entry)
        return nullptr;
    // An item is either a header's plain address or a file entry's address with the lowest bit
    // set. An entry at 0x1000 becomes item 0x1001; entryOfItem clears the bit again and headerItem
    // answers null for it. This relies on both types having even addresses, and a tagged item must
    // not be dereferenced. Null stays null and stands for the outline's invisible top.
    return reinterpret_cast<Item>(reinterpret_cast<std::uintptr_t>(entry) | 1u);
}

CFileTreeEntry* ThreadViewController::entryOfItem(Item item)
{
    const auto bits = reinterpret_cast<std::uintptr_t>(item);
    return bits & 1u ? reinterpret_cast<CFileTreeEntry*>(bits & ~std::uintptr_t(1)) : nullptr;
}

// The counterpart of entryOfItem: for a non-null item exactly one of the two answers non-null.
// Callers can therefore test for an entry first and treat the rest as a header, and a null item
// gives null from both.
CArticleHeader* ThreadViewController::headerItem(Item item)
{
    const auto bits = reinterpret_cast<std::uintptr_t>(item);
    return bits & 1u ? nullptr : const_cast<CArticleHeader*>(static_cast<const CArticleHeader*>(item));
}

// The view the rows really follow, which can differ from fViewIndex: 0 is threads, 1 is file
// series, 2 is the flat list. With fViewIndex at 0 but no thread tree on the displayed list the
// answer is 2. Code that interprets an Item or a Root must ask here and not read fViewIndex.
int ThreadViewController::rowView() const
{
    if (!fCurrent)
        return 2;
    if (fViewIndex == 0 && fCurrent->GetThreadTree())
        return 0;
    if (fViewIndex == 1 && fCurrent->GetFileTree())
        return 1;
    return 2;
}

CFileTreeEntry* ThreadViewController::fileRootOf(CArticleHeader* header) const
{
    CFileTreeEntry* entry = header ? header->GetFileTreeEntry() : nullptr;
    return entry ? entry->GetRoot() : nullptr;
}

// Remembers the answer for the last root asked about, a null answer included, because painting one
// row asks several times. The cache is keyed by the root alone and not by the list, so whatever
// changes the displayed list must clear fSeriesCacheRoot, as purgeChildHeaderList, reloadOutline
// and dataChanged do.
CArticleHeader* ThreadViewController::firstPresentOfSeries(CFileTreeEntry* root) const
{
    if (!root || !fCurrent)
        return nullptr;
    if (fSeriesCacheRoot != root) {
        fSeriesCacheFirst = root->GetFirstHeaderPresent(fCurrent, false);
        fSeriesCacheRoot = root;
    }
    return fSeriesCacheFirst;
}

CArticleHeader* ThreadViewController::firstPresentOfThread(CThreadTreeEntry* root) const
{
    return root && fCurrent ? root->GetFirstHeaderPresent(fCurrent, false) : nullptr;
}

// ---- outline source ----------------------------------------------------------------------

int ThreadViewController::numberOfChildrenOfItem(Item item) const
{
    // While a set loads the lists are null and the table sees no rows. This guard and the one in
    // child() must agree, or the table would ask for children that cannot be supplied.
    if (!fCurrent || fLoading)
        return 0;
    const int view = rowView();
    if (!item) {
        if (view == 0)
            return fCurrent->GetThreadTree() ? static_cast<CThreadTree*>(fCurrent->GetThreadTree())
                                                   ->GetEntryCountForList(fCurrent)
                                             : 0;
        if (view == 1)
            return static_cast<CFileTree*>(fCurrent->GetFileTree())->GetEntryCountForList(fCurrent);
        return static_cast<int>(fCurrent->GetCount());
    }
    if (view == 0) {
        CArticleHeader* header = headerItem(item);
        CThreadTreeEntry* entry = header ? header->GetThreadTreeEntry() : nullptr;
        // The count covers the rows below the parent and leaves the parent out: child() places
        // child 0 one position after it. Zero is returned for a thread that cannot be opened in
        // this list.
        return entry && entry->IsExpandableForList(fCurrent) ? entry->GetHeaderCount(fCurrent) : 0;
    }
    if (view == 1) {
        CFileTreeEntry* entry = entryOfItem(item);
        if (!entry || !entry->IsRoot())
            return 0;
        // A series counts all its files, the first one included, because the series row is an
        // entry and not a file. A series with a single file has no children; its one row stands
        // for the file.
        const std::int32_t count = entry->GetHeaderCount(fCurrent);
        return count > 1 ? count : 0;
    }
    return 0;
}

// Maps a zero-based child index to the header list, whose positions start at 1; in the flat list,
// child 0 is article 1. Group children are found by position alone, so the list must be sorted
// with each group's headers next to each other, in the order they are shown.
ThreadViewController::Item ThreadViewController::child(int index, Item item) const
{
    if (!fCurrent || fLoading || index < 0)
        return nullptr;
    const int view = rowView();
    if (!item) {
        if (view == 0) {
            auto* tree = static_cast<CThreadTree*>(fCurrent->GetThreadTree());
            return firstPresentOfThread(tree->GetRootEntryForList(fCurrent, index));
        }
        if (view == 1)
            return itemOfEntry(static_cast<CFileTree*>(fCurrent->GetFileTree())->GetRootEntryForList(fCurrent, index));
        return fCurrent->GetArticle(index + 1);
    }
    // A row's children follow its first header in the displayed list
    // (the header list's own child lookups search for that header on every
    // call, which over a million headers makes opening all threads
    // quadratic).
    if (view == 0) {
        CArticleHeader* parent = headerItem(item);
        HeaderThreadTree* tree = fCurrent->GetThreadTree();
        if (!parent || !tree || !parent->GetThreadTreeEntry() || !tree->EntryHasRoot(parent->GetThreadTreeEntry()))
            return nullptr;
        const ArrayIndexT at = cachedIndexOf(parent);
        // The parent sits at position at and its replies follow, hence the extra 1. With the
        // parent at 10 and three children, indexes 0, 1 and 2 give articles 11, 12 and 13.
        // Position 0 means the parent is not in the list.
        return at ? fCurrent->GetArticle(at + index + 1) : nullptr;
    }
    if (view == 1) {
        CArticleHeader* first = firstPresentOfSeries(entryOfItem(item));
        HeaderFileTree* tree = fCurrent->GetFileTree();
        if (!first || !tree || !first->GetFileTreeEntry() || !tree->EntryHasRoot(first->GetFileTreeEntry()))
            return nullptr;
        const ArrayIndexT at = cachedIndexOf(first);
        // No extra 1 here: the series row is a separate item, so the first file is itself child 0.
        // With the first file at 10, indexes 0, 1 and 2 give articles 10, 11 and 12.
        return at ? fCurrent->GetArticle(at + index) : nullptr;
    }
    return nullptr;
}

// Keeps the last header's position, since the table asks for the children of one parent in a row
// and each would otherwise cost a search. The entry is trusted only if the list still has that
// header at that position. A result of 0, for a header not found, fails the range test and is
// searched for again. The caller must have a non-null fCurrent.
std::int32_t ThreadViewController::cachedIndexOf(CArticleHeader* header) const
{
    // Checked on every use: a list that changed since answers afresh.
    if (fIndexCacheHeader == header && fIndexCacheIndex >= 1 && fIndexCacheIndex <= fCurrent->GetCount() &&
        fCurrent->GetArticle(fIndexCacheIndex) == header)
        return fIndexCacheIndex;
    fIndexCacheHeader = header;
    fIndexCacheIndex = fCurrent->GetIndexOf(header);
    return fIndexCacheIndex;
}

// Uses the same tests as numberOfChildrenOfItem, so a row shows an opening control exactly when it
// would also report children. Change the two together.
bool ThreadViewController::isItemExpandable(Item item) const
{
    if (!item || !fCurrent || fLoading)
        return false;
    const int view = rowView();
    if (view == 0) {
        CArticleHeader* header = headerItem(item);
        CThreadTreeEntry* entry = header ? header->GetThreadTreeEntry() : nullptr;
        return entry && entry->IsExpandableForList(fCurrent);
    }
    if (view == 1) {
        CFileTreeEntry* entry = entryOfItem(item);
        return entry && entry->IsRoot() && entry->GetHeaderCount(fCurrent) > 1;
    }
    return false;
}

// Answers from the collapse flags kept with the thread and file entries, not from the table's
// present state; isItemExpanded asks the table instead. The flags outlive a reload, which lets the
// outline be rebuilt with the same groups open. In the files view a header row answers for its own
// file entry.
bool ThreadViewController::itemExpanded(Item item) const
{
    HeaderCollectionCalls& calls = GetHeaderCollectionCalls();
    if (CFileTreeEntry* entry = entryOfItem(item))
        return !calls.FileEntryCollapsed(entry);
    CArticleHeader* header = headerItem(item);
    if (!header)
        return false;
    if (rowView() == 1) {
        CFileTreeEntry* entry = header->GetFileTreeEntry();
        return entry && !calls.FileEntryCollapsed(entry);
    }
    CThreadTreeEntry* entry = header->GetThreadTreeEntry();
    return entry && !calls.ThreadEntryCollapsed(entry);
}

// Writes the user's opening back to the flag that itemExpanded reads. Without this and its twin
// for collapsing, the next rebuild of the outline would undo what the user did. A header with no
// thread entry has nowhere to record it and is ignored.
void ThreadViewController::itemDidExpand(Item item)
{
    HeaderCollectionCalls& calls = GetHeaderCollectionCalls();
    if (CFileTreeEntry* entry = entryOfItem(item))
        calls.SetFileEntryCollapsed(entry, false);
    else if (CArticleHeader* header = headerItem(item); header && header->GetThreadTreeEntry())
        calls.SetThreadEntryCollapsed(header->GetThreadTreeEntry(), false);
}

void ThreadViewController::itemDidCollapse(Item item)
{
    HeaderCollectionCalls& calls = GetHeaderCollectionCalls();
    if (CFileTreeEntry* entry = entryOfItem(item))
        calls.SetFileEntryCollapsed(entry, true);
    else if (CArticleHeader* header = headerItem(item); header && header->GetThreadTreeEntry())
        calls.SetThreadEntryCollapsed(header->GetThreadTreeEntry(), true);
}

// A series row stands for a header just when it holds one file in the displayed list. For a larger
// series the answer is null, as no single header speaks for the row; firstHeaderOfItem gives the
// first file in either case.
ThreadViewController::Header ThreadViewController::headerOfItem(Item item) const
{
    if (CFileTreeEntry* entry = entryOfItem(item))
        return entry->GetHeaderCount(fCurrent) == 1 ? firstPresentOfSeries(entry) : nullptr;
    return headerItem(item);
}

ThreadViewController::Root ThreadViewController::rootOfItem(Item item) const
{
    if (CFileTreeEntry* entry = entryOfItem(item))
        return entry->GetRoot();
    CArticleHeader* header = headerItem(item);
    return header ? rootOfHeader(header) : nullptr;
}

// The root's display index in the grouped views, and -1 when the item has no root or the list is
// flat. The cast must match the view, because rootOfItem hands back an untyped pointer.
std::int64_t ThreadViewController::rootIndexOfItem(Item item) const
{
    const int view = rowView();
    if (view == 1) {
        const auto* root = static_cast<const CFileTreeEntry*>(rootOfItem(item));
        return root ? root->GetDisplayRootIndex() : -1;
    }
    if (view == 0) {
        const auto* root = static_cast<const CThreadTreeEntry*>(rootOfItem(item));
        return root ? root->GetDisplayRootIndex() : -1;
    }
    return -1;
}

// Collects what the subject cell needs to draw one row, so that the cell need not look into the
// trees. Series facts come first, then header facts, then thread facts; each stage returns early
// when the row has nothing further to tell.
SubjectRow ThreadViewController::rowFacts(Item item) const
{
    SubjectRow row;
    if (CFileTreeEntry* entry = entryOfItem(item)) {
        const std::int32_t count = entry->GetHeaderCount(fCurrent);
        CArticleHeader* first = firstPresentOfSeries(entry);
        row.isSeries = count != 1;
        row.seriesOfOneFile = count == 1;
        row.hasFirstHeader = first != nullptr;
        row.seriesChildCount = count;
        row.seriesDisplayString = entry->GetSeriesName();
        if (first) {
            row.firstHeaderSubject = first->GetSubject() ? first->GetSubject() : "";
            row.firstHeaderFileName = first->GetFilename() ? first->GetFilename() : "";
        }
        // A series of one file carries on with its header and is drawn like a file as well. With
        // several files, or none present, the row stops here and carries series facts alone.
        if (count != 1 || !first)
            return row;
        item = first;
    }
    CArticleHeader* header = headerItem(item);
    if (!header)
        return row;
    row.hasHeader = true;
    row.subject = header->GetSubject() ? header->GetSubject() : "";
    row.headerType = static_cast<std::int8_t>(header->GetType());
    row.readState = static_cast<std::int8_t>(header->GetState());
    row.contentState = static_cast<std::int8_t>(header->GetContent());
    if (header->GetFilename())
        row.fileName = header->GetFilename();
    if (rowView() == 0)
        if (CThreadTreeEntry* entry = header->GetThreadTreeEntry()) {
            row.hasThreadEntry = true;
            row.depth = entry->GetExistingDepthForList(fCurrent);
            // The top row of a thread is the first header present in this list, which need not be
            // the thread's root article. If the root has been filtered out or was not fetched, its
            // first remaining reply takes the top row and carries the thread count.
            const bool top = firstPresentOfThread(entry->GetRoot()) == header;
            row.isDisplayRoot = top;
            if (top)
                row.threadCount = entry->IsExpandableForList(fCurrent) ? entry->GetHeaderCount(fCurrent) : 0;
            // An orphan is a reply shown at depth 0 with nothing to open beneath it. A lone reply
            // whose root is absent has depth 0, is not a root and has a count of 0, so it
            // qualifies. With two replies below it the count is above 0 and it is drawn as a
            // thread's top instead.
            row.orphan = row.depth == 0 && !entry->IsRoot() && row.threadCount == 0;
            if (CThreadTreeEntry* parent = entry->GetExistingParentForList(fCurrent))
                if (CArticleHeader* parentHeader = parent->GetHeader(); parentHeader && parentHeader->GetSubject())
                    row.parentSubject = std::string(parentHeader->GetSubject());
        }
    return row;
}

// The result is an untyped pointer whose real type follows rowView(): a thread entry in view 0, a
// file entry in view 1, null in the flat list. It must be used while the same view is in force,
// because the other methods that take a Root cast it by the view they find then.
ThreadViewController::Root ThreadViewController::rootOfHeader(Header header) const
{
    const auto* h = static_cast<const CArticleHeader*>(header);
    if (!h)
        return nullptr;
    const int view = rowView();
    if (view == 0) {
        CThreadTreeEntry* entry = h->GetThreadTreeEntry();
        return entry ? entry->GetRoot() : nullptr;
    }
    if (view == 1) {
        CFileTreeEntry* entry = h->GetFileTreeEntry();
        return entry ? entry->GetRoot() : nullptr;
    }
    return nullptr;
}

std::int64_t ThreadViewController::indexOfHeader(Header header) const
{
    return fCurrent && header ? fCurrent->GetIndexOf(const_cast<CArticleHeader*>(static_cast<const CArticleHeader*>(header)))
                              : 0;
}

std::int64_t ThreadViewController::headerCount() const { return fCurrent && !fLoading ? fCurrent->GetCount() : 0; }

// Positions run from 1 to headerCount(). That count is 0 with no list or during a load, so the
// range test also protects the use of fCurrent below.
ThreadViewController::Header ThreadViewController::headerAtIndex(std::int64_t index) const
{
    if (index < 1 || index > headerCount())
        return nullptr;
    return fCurrent->GetArticle(static_cast<ArrayIndexT>(index));
}

ThreadViewController::Header ThreadViewController::firstHeaderOfItem(Item item) const
{
    if (CFileTreeEntry* entry = entryOfItem(item))
        return firstPresentOfSeries(entry);
    return headerItem(item);
}

// The rows of the two grouped views differ in kind: a series row is the tagged entry itself, while
// a thread row is the thread's first header in the list. The answer is null for a thread with no
// header present.
ThreadViewController::Item ThreadViewController::itemOfRoot(Root root) const
{
    if (!root)
        return nullptr;
    if (rowView() == 1)
        return itemOfEntry(static_cast<const CFileTreeEntry*>(root));
    return firstPresentOfThread(const_cast<CThreadTreeEntry*>(static_cast<const CThreadTreeEntry*>(root)));
}

// The flat list needs no case of its own, since rootOfHeader yields null there and the test above
// catches it. Anything else that is not view 1 is read as a thread entry.
bool ThreadViewController::rootCollapsed(Root root) const
{
    if (!root)
        return false;
    if (rowView() == 1)
        return static_cast<const CFileTreeEntry*>(root)->GetCollapseState();
    return static_cast<const CThreadTreeEntry*>(root)->GetCollapseState();
}

bool ThreadViewController::openedWhileReading(Root root) const
{
    if (!root)
        return false;
    if (rowView() == 1)
        return static_cast<const CFileTreeEntry*>(root)->GetOpenedWhileReading();
    return static_cast<const CThreadTreeEntry*>(root)->GetOpenedWhileReading();
}

void ThreadViewController::setOpenedWhileReading(Root root, bool opened)
{
    if (!root)
        return;
    if (rowView() == 1)
        const_cast<CFileTreeEntry*>(static_cast<const CFileTreeEntry*>(root))->SetOpenedWhileReading(opened);
    else
        const_cast<CThreadTreeEntry*>(static_cast<const CThreadTreeEntry*>(root))->SetOpenedWhileReading(opened);
}

// The tree is handed out only when the displayed rows are the set's entire list in thread view,
// with no child list and no restriction. The tree's record of root order changes describes that
// list; applied to a filtered one, its positions would point at the wrong rows.
CThreadTree* ThreadViewController::wholeListThreadTree() const
{
    if (!fCurrent || fLoading || fChild || fCurrent != fFull || rowView() != 0 || hasRestriction())
        return nullptr;
    auto* tree = dynamic_cast<CThreadTree*>(fCurrent->GetThreadTree());
    return tree && CThreadTree::IsPrimary(fCurrent, tree) ? tree : nullptr;
}

// Takes note of the tree's root order generation and of the list it belongs to. Pass the mark to
// topLevelChangeSince later to learn what moved in between. A mark taken when the whole thread
// list is not shown stays invalid, and the later call then answers false.
ThreadViewController::TopLevelMark ThreadViewController::topLevelMark() const
{
    TopLevelMark mark;
    if (CThreadTree* tree = wholeListThreadTree()) {
        mark.valid = true;
        mark.generation = tree->RootOrderGeneration();
        mark.list = fCurrent;
    }
    return mark;
}

// Fills change only when it returns true. False means the difference is not known, because the
// view or list is another one, the mark is invalid, or the tree cannot tell the change since that
// generation; a caller then has to rebuild rather than patch.
bool ThreadViewController::topLevelChangeSince(const TopLevelMark& mark, TopLevelChange& change) const
{
    CThreadTree* tree = wholeListThreadTree();
    if (!tree || !mark.valid || mark.list != fCurrent)
        return false;
    CThreadTree::RootOrderChange order;
    if (!tree->RootOrderChangeSince(mark.generation, order))
        return false;
    change.generation = order.to;
    change.countAfter = order.rootsAfter;
    change.left = std::move(order.left);
    change.placed = std::move(order.placed);
    return true;
}

// ---- binding -----------------------------------------------------------------------------------

void ThreadViewController::setMessageSet(CMessageSet* set, bool reload)
{
    // Shown again (another mode's lists may have marked its headers), or
    // another set: the next save walks the list.
    fMarked = {};
    // Selection changes made while binding count as automatic, not as the user's. Each way out of
    // this method has to set the flag back to false, the early returns included.
    fAutoSelected = true;
    fShowingOutgoing = false;
    // Binding the same set again is a no-op unless reload is true. backgroundLoadComplete depends
    // on that flag, because the set it passes is already in fSet.
    if (!reload && set == fSet) {
        fAutoSelected = false;
        return;
    }
    // A set still being loaded is bound without any list: fLoading is true, both list pointers are
    // null, and the table shows no rows. backgroundLoadComplete calls this method again when the
    // articles are there.
    if (set && fSets.isLoading(set)) {
        if (fSet && fSet != set && !fLoading)
            fSets.attachBrowser(fSet, false);
        purgeChildHeaderList();
        fSet = set;
        fLoading = true;
        fFull = fCurrent = nullptr;
        fSets.attachBrowser(set, true);
        fSets.updateToolbar(set);
        reloadOutline();
        updateFilterCount();
        fAutoSelected = false;
        return;
    }
    if (fSet && !fLoading)
        fSets.attachBrowser(fSet, false);
    // The child list goes before fFull is cleared, since the purge has to unhook it from fFull.
    // The table is then emptied with both pointers null, so no row still refers to the old set's
    // headers when the new set takes over the hold.
    purgeChildHeaderList();
    fFull = fCurrent = nullptr;
    fLoading = false;
    fTable->deselectAll();
    fTable->reloadData();
    fSet = set;
    fSets.holdOpen(set);
    if (set) {
        // When a load has just handed over its results, the set's counts are not worked out again;
        // otherwise they are recounted before the full list is fetched.
        if (!fSets.takeLoadHandOver(set))
            fSets.recount(set);
        fFull = fSets.fullList(set);
        // Needs fSet, fFull and a cleared fLoading, all put in place above; if one were missing it
        // would return silently and leave fCurrent null.
        updateHeadersForViewIndex();
        fSets.attachBrowser(set, true);
        fSets.updateToolbar(set);
        const int type = fSets.setType(set);
        fShowingOutgoing = type == browser::kDraftsSetType || type == browser::kSentSetType;
    }
    applyGroupState();
    initColumnsForSet(set);
    fInitializeExpansion = true;
    restoreHeaderState(true);
    if (fFilter) {
        fFilter->resetAll();
        fFilter->updateArticleCount(displayedArticleCount());
    }
    fAutoSelected = false;
    if (fWindow)
        fWindow->showThreadTree(set && fSets.showsThreadTree(set));
}

void ThreadViewController::clearMessageSet()
{
    fMarked = {};
    fTable->deselectAll();
    purgeChildHeaderList();
    fSet = nullptr;
    fLoading = false;
    fFull = fCurrent = nullptr;
    reloadOutline();
    updateFilterCount();
}

// Turns the controller to a set whose articles are about to arrive. The header state is restored
// at once, so columns, sort and filter controls already match the set while the list is empty, and
// the filter shows a count of 0.
void ThreadViewController::backgroundLoadBegin(CMessageSet* set)
{
    if (!set)
        return;
    fAutoSelected = false;
    fShowingOutgoing = false;
    if (fSet && !fLoading)
        fSets.attachBrowser(fSet, false);
    purgeChildHeaderList();
    fTable->deselectAll();
    fSet = set;
    fLoading = true;
    fFull = fCurrent = nullptr;
    fSets.attachBrowser(set, true);
    fSets.updateToolbar(set);
    restoreHeaderState(true);
    if (fFilter)
        fFilter->updateArticleCount(0);
}

void ThreadViewController::backgroundLoadComplete()
{
    if (fSet)
        setMessageSet(fSet, true);
}

// The files view displays a separate list made for it, which this controller then owns; the other
// views show the set's full list, which it does not. If no files list can be made, the full list
// is shown instead.
void ThreadViewController::updateHeadersForViewIndex()
{
    if (!fSet || fLoading || !fFull)
        return;
    if (fViewIndex == 1 && fFull->GetFileTree()) {
        if (std::unique_ptr<CArticleHeaderList> files = fSets.newFilesList(fSet)) {
            // The raw pointer is taken before the move. Function arguments are evaluated in no
            // fixed order, so files.get() written inside the call could read a pointer that has
            // already been emptied.
            CArticleHeaderList* list = files.get();
            changeDisplayedHeaders(list, std::move(files));
            return;
        }
    }
    changeDisplayedHeaders(fFull, nullptr);
}

// Makes list the displayed one. owned carries the same list when the controller is to keep it, and
// is null for a list owned elsewhere, such as fFull. The previous child is destroyed here, so list
// must not be that child, and old header positions or marks no longer count.
void ThreadViewController::changeDisplayedHeaders(CArticleHeaderList* list, std::unique_ptr<CArticleHeaderList> owned)
{
    if (!list || !fFull)
        return;
    purgeChildHeaderList();
    fChild = std::move(owned);
    fCurrent = list;
    fMarked = {};
    fFull->SetDisplayChild(list == fFull ? nullptr : list);
    applyGroupState();
}

// Pointers to the child are cleared before it is destroyed: first the display link in fFull, then
// fCurrent. Afterwards fCurrent may be null, so the caller must set a new list or stay in a state
// where null is expected. The series cache is dropped even when there is no child.
void ThreadViewController::purgeChildHeaderList()
{
    fSeriesCacheRoot = nullptr;
    if (!fChild)
        return;
    if (fFull && fFull->GetDisplayChild() == fChild.get())
        fFull->SetDisplayChild(nullptr);
    if (fCurrent == fChild.get())
        fCurrent = nullptr;
    fChild.reset();
}

// Translates the view index into the list's own numbering: threads 0 becomes 1, files 1 becomes 2
// and the flat view 2 becomes 0. The displayed and the full list get the same state, so sorting
// either one groups its headers alike.
void ThreadViewController::applyGroupState()
{
    const std::int16_t state = fViewIndex == 0 ? 1 : fViewIndex == 1 ? 2 : 0;
    if (fCurrent)
        fCurrent->SetGroupState(state);
    if (fFull)
        fFull->SetGroupState(state);
}

void ThreadViewController::reloadOutline()
{
    // Cleared ahead of the deferral test: even when the reload is put off, the first header
    // remembered for a series may already be out of date.
    fSeriesCacheRoot = nullptr;
    if (fDeferOutlineReload)
        return;
    fTable->reloadData();
}

void ThreadViewController::updateFilterCount()
{
    if (fFilter)
        fFilter->updateArticleCount(displayedArticleCount());
}

// Distinguishes three cases for the filter bar: 0 while a set is loading, -1 when no list is
// bound, and otherwise the number of headers displayed, which may itself be 0.
std::int64_t ThreadViewController::displayedArticleCount() const
{
    if (fSet && fLoading)
        return 0;
    return fSet && fCurrent ? fCurrent->GetCount() : -1;
}

// ---- view index --------------------------------------------------------------------------------

void ThreadViewController::setViewIndex(int index, bool reload)
{
    // An index outside 0 to 2 becomes 0. The choice is stored even when no set is bound or one is
    // loading; the binding that follows reads fViewIndex and applies it.
    fViewIndex = index >= 0 && index < 3 ? index : 0;
    fDefaults.setObjectForKey(QString::fromLatin1(kLastViewIndexKey), fViewIndex);
    if (!fSet || fLoading)
        return;
    initColumnsForSet(fSet);
    if (hasRestriction()) {
        reRestrict(reload);
        return;
    }
    updateHeadersForViewIndex();
    applyGroupState();
    if (reload) {
        // Sorting comes before the reload because child() finds group members by their position in
        // the list. Rows built from a list still in the previous view's order would show the wrong
        // replies under a thread.
        resortCurrent();
        reloadOutline();
        fTable->setExpansionState(0, -1);
    }
    updateFilterCount();
}

// Stores the index without touching columns, lists or the table, which saves building rows for a
// set about to be replaced. setMessageSet picks the value up, except when it returns early for an
// unchanged set.
void ThreadViewController::setViewIndexBeforeSetChange(int index)
{
    fViewIndex = index >= 0 && index < 3 ? index : 0;
    fDefaults.setObjectForKey(QString::fromLatin1(kLastViewIndexKey), fViewIndex);
}

// ---- model changes -----------------------------------------------------------------------------

void ThreadViewController::dataChanged(bool resort, bool commit)
{
    if (!fSet || !fCurrent)
        return;
    if (fChild || hasRestriction()) {
        // The filter pass rebuilds the outline with the stored expansion.
        reRestrict(resort);
    } else {
        if (resort)
            resortCurrent();
        // This path reloads the table directly and does not pass through reloadOutline, so the
        // series cache has to be cleared by hand.
        fSeriesCacheRoot = nullptr;
        fTable->reloadWithExpansionState();
    }
    if (commit)
        fSets.commitChanges(fSet);
    updateFilterCount();
    if (fWindow)
        fWindow->rebuildThreadTree(fSet);
}

// The whole deletion in one step. The other two methods split it, so that the rows can disappear
// at once while the commit, the count and the thread tree window wait for the follow-up.
void ThreadViewController::dataDeleted()
{
    if (!fSet || !fCurrent)
        return;
    reloadOutline();
    dataDeletedFromThreadFollowup();
}

void ThreadViewController::dataDeletedFromThreadImmediate()
{
    if (!fSet || !fCurrent)
        return;
    reloadOutline();
}

void ThreadViewController::dataDeletedFromThreadFollowup()
{
    if (!fSet || !fCurrent)
        return;
    fTable->setExpansionState(0, -1);
    fSets.commitChanges(fSet);
    updateFilterCount();
    if (fWindow)
        fWindow->rebuildThreadTree(fSet);
}

void ThreadViewController::refreshView() { fTable->viewport()->update(); }

void ThreadViewController::refreshHeader(CArticleHeader* header)
{
    // A header that is filtered out or inside a closed group has row -1 and is skipped; nothing is
    // opened to show it.
    const int row = rowIndexForHeader(header);
    if (row >= 0)
        fTable->refreshRow(row);
}

void ThreadViewController::refreshHeaderForColumn(CArticleHeader* header, int column)
{
    const int row = rowIndexForHeader(header);
    if (row >= 0 && column >= 0)
        fTable->viewport()->update(fTable->frameOfCellAtColumn(column, row));
}

void ThreadViewController::geometryChanged() { reloadOutline(); }

// ---- selection ---------------------------------------------------------------------------------

bool ThreadViewController::hasSelection() { return fTable->hasSelection(); }

// Returns those of the given headers that the list still holds, in list order. The given pointers
// are compared by address and not read, so one whose header has been deleted since is simply left
// out. Duplicates in the input collapse in the set.
std::vector<CArticleHeader*> ThreadViewController::listedOf(const std::vector<CArticleHeader*>& headers,
                                                             CArticleHeaderList* list)
{
    std::vector<CArticleHeader*> found;
    if (headers.empty() || !list)
        return found;
    const std::unordered_set<const CArticleHeader*> wanted(headers.begin(), headers.end());
    // A bit per hashed address lets most slots pass without a lookup.
    unsigned bits = 6;
    // Sixteen filter bits per wanted header keep false hits rare, and 2^26 bits, or 8 MiB, is the
    // ceiling. For 100 headers the goal is 1600, so bits stops at 11: 2048 bits in 32 words.
    // Starting at 6 gives at least one whole word.
    while ((std::size_t(1) << bits) < wanted.size() * 16 && bits < 26)
        ++bits;
    std::vector<std::uint64_t> filter(std::size_t(1) << (bits - 6), 0);
    auto bitOf = [bits](const CArticleHeader* header) {
        const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(header));
        // The shift by 3 drops address bits that alignment tends to leave at zero, and the top
        // bits of the product form the index. Keeping bits between 6 and 26 holds the final shift
        // below 64 and the result below 2^bits.
        return static_cast<std::size_t>(((value >> 3) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    };
    for (const CArticleHeader* header : wanted)
        filter[bitOf(header) >> 6] |= std::uint64_t(1) << (bitOf(header) & 63);
    const ArrayIndexT count = list->GetCount();
    // Stops as soon as every wanted header has turned up, so a selection near the top of a long
    // list does not cost a full walk. A clear filter bit proves absence; a set bit may be chance,
    // so the set decides.
    for (ArrayIndexT i = 1; i <= count && found.size() < wanted.size(); ++i) {
        CArticleHeader* header = list->GetArticle(i);
        const std::size_t bit = bitOf(header);
        if ((filter[bit >> 6] >> (bit & 63) & 1) != 0 && wanted.count(header) != 0)
            found.push_back(header);
    }
    return found;
}

bool ThreadViewController::marksKnown() const
{
    // True when the last save's record of marked headers can replace a walk over the whole list.
    // It holds for the list it was taken from alone, and not in the files view, where marks also
    // sit on series entries that the record leaves out.
    return fMarked.exact && fMarked.list == fCurrent && rowView() != 1;
}

// Moves the table's selection onto the headers and entries as marks, which survive a reload when
// row numbers do not. Old marks are cleared first, then each selected row is marked.
// selectRowsOfMarkedHeaders turns them back into rows.
void ThreadViewController::saveSelections()
{
    if (!fSet || !fCurrent || fLoading)
        return;
    const bool files = rowView() == 1;
    if (marksKnown()) {
        // The headers the last save marked, wherever the set's list still
        // holds them.
        for (CArticleHeader* header : listedOf(fMarked.headers, fFull ? fFull : fCurrent))
            header->SetSelected(false);
    } else {
        const ArrayIndexT count = fCurrent->GetCount();
        for (ArrayIndexT i = 1; i <= count; ++i) {
            CArticleHeader* header = fCurrent->GetArticle(i);
            if (header->IsSelected())
                header->SetSelected(false);
            // A series row carries its mark on the file entry, so that is cleared along with the
            // headers' own. Each header leads to its root, which means a root is cleared once per
            // file; that is harmless.
            if (files)
                if (CFileTreeEntry* root = fileRootOf(header))
                    root->SetSelected(false);
        }
    }
    std::vector<CArticleHeader*> marked;
    fTable->selectedRowIndexes().forEach([&](int row) {
        const Item item = fTable->itemAtRow(row);
        if (CFileTreeEntry* entry = entryOfItem(item)) {
            entry->SetSelected(true);
        } else if (CArticleHeader* header = headerItem(item)) {
            header->SetSelected(true);
            marked.push_back(header);
        }
    });
    // The record is exact outside the files view only. The next save can then clear just these
    // headers instead of walking the list, which matters when it is very long.
    fMarked = MarkedHeaders{fCurrent, !files, std::move(marked)};
}

void ThreadViewController::selectRowsOfMarkedHeaders(bool expand)
{
    if (!fSet || !fCurrent || fLoading)
        return;
    const bool files = rowView() == 1;
    const ArrayIndexT count = fCurrent->GetCount();
    // The marked headers in the list's order: those the last save marked
    // while no other marks are known, else every header's mark.
    std::vector<CArticleHeader*> known;
    const bool fromSave = marksKnown();
    if (fromSave) {
        known = listedOf(fMarked.headers, fCurrent);
        // A header may have lost its mark since the save, for instance when it was unmarked
        // elsewhere, so the recorded ones are checked against the flag before they are selected
        // again.
        std::erase_if(known, [](CArticleHeader* header) { return !header->IsSelected(); });
    }
    auto forEachMarked = [&](const std::function<void(CArticleHeader*)>& visit) {
        if (fromSave) {
            for (CArticleHeader* header : known)
                visit(header);
            return;
        }
        for (ArrayIndexT i = 1; i <= count; ++i)
            if (CArticleHeader* header = fCurrent->GetArticle(i); header->IsSelected())
                visit(header);
    };
    // Open the groups first: every opening moves the rows below it.
    if (expand && rowView() != 2)
        forEachMarked([&](CArticleHeader* header) {
            if (fTable->rowForItem(header) < 0)
                expandThreadForHeader(header);
        });
    // Rows are looked up in a second pass, when all openings are done. Numbers gathered during the
    // first pass would be wrong as soon as a group further up opened.
    std::vector<int> rows;
    forEachMarked([&](CArticleHeader* header) {
        if (const int row = rowIndexForHeader(header); row >= 0)
            rows.push_back(row);
    });
    // Walking the headers reaches the same series root once per file, so one row can be pushed
    // several times. The range building below copes with the repeats.
    if (files)
        for (ArrayIndexT i = 1; i <= count; ++i)
            if (CFileTreeEntry* root = fileRootOf(fCurrent->GetArticle(i)); root && root->IsSelected())
                if (const int row = fTable->rowForItem(itemOfEntry(root)); row >= 0)
                    rows.push_back(row);
    if (rows.empty()) {
        fTable->deselectAll();
        return;
    }
    std::sort(rows.begin(), rows.end());
    kit::IndexSet selection;
    std::size_t start = 0;
    // Joins sorted rows into ranges. For 3, 4, 4, 7 the repeated 4 does not break the run; at 7,
    // which is more than 4 + 1, the range from 3 with length 2 is added, and at the end 7 with
    // length 1. The end is tested first, so rows[i] is not read past the last element.
    for (std::size_t i = 1; i <= rows.size(); ++i)
        if (i == rows.size() || rows[i] > rows[i - 1] + 1) {
            selection.addRange(rows[start], rows[i - 1] - rows[start] + 1);
            start = i;
        }
    // The list selects again what was selected before: the reader shows
    // what is stored and starts no download.
    const bool wasAutoSelected = fAutoSelected;
    fAutoSelected = true;
    fTable->selectRowIndexes(selection, false);
    fAutoSelected = wasAutoSelected;
}

void ThreadViewController::restoreSelections() { selectRowsOfMarkedHeaders(false); }

void ThreadViewController::restoreSelectionsWithExpansion() { selectRowsOfMarkedHeaders(true); }

void ThreadViewController::selectOnly(int row)
{
    fTable->selectRowIndexes(kit::IndexSet(row), false);
    fTable->scrollRowToVisible(row);
}

// An ID below 1 means nothing was stored and leaves the selection as it is. A valid ID whose
// header has no row, even after its group is opened, clears the selection. The flag marks the
// selection as automatic, not as the user's.
void ThreadViewController::restoreStateSelection(std::int32_t headerID)
{
    if (headerID < 1)
        return;
    CArticleHeader* header = fCurrent && !fLoading ? fCurrent->GetArticleByID(headerID) : nullptr;
    int row = header ? rowIndexForHeader(header) : -1;
    if (row < 0 && header && rowView() != 2)
        row = expandThreadForHeader(header);
    if (row < 0) {
        fTable->deselectAll();
        return;
    }
    fAutoSelected = true;
    selectOnly(row);
    fAutoSelected = false;
}

void ThreadViewController::eliminateSelections()
{
    if (!fSet || !fCurrent || fLoading)
        return;
    if (marksKnown()) {
        for (CArticleHeader* header : listedOf(fMarked.headers, fFull ? fFull : fCurrent))
            header->SetSelected(false);
    } else {
        const ArrayIndexT count = fCurrent->GetCount();
        for (ArrayIndexT i = 1; i <= count; ++i)
            fCurrent->GetArticle(i)->SetSelected(false);
    }
    // Headers may be marked directly afterwards: the next save or restore
    // walks the list.
    fMarked = {};
    fTable->deselectAll();
}

// Null for a row out of range, which covers the -1 of an empty selection, and also for a series
// row, whose item is a tagged entry and not a header.
CArticleHeader* ThreadViewController::headerForRow(int row)
{
    return row >= 0 && row < fTable->numberOfRows() ? headerItem(fTable->itemAtRow(row)) : nullptr;
}

CFileTreeEntry* ThreadViewController::entryForRow(int row)
{
    return row >= 0 && row < fTable->numberOfRows() ? entryOfItem(fTable->itemAtRow(row)) : nullptr;
}

CArticleHeader* ThreadViewController::firstSelectedHeader()
{
    const int row = fTable->firstSelectedRow();
    if (row < 0)
        return nullptr;
    const Item item = fTable->itemAtRow(row);
    // A closed series is represented by its first file, and so is a series of one, which cannot be
    // opened. An open series gives null, because its files have rows of their own that can be
    // selected.
    if (CFileTreeEntry* entry = entryOfItem(item))
        return !fTable->isItemExpanded(item) || !isItemExpandable(item) ? firstPresentOfSeries(entry) : nullptr;
    return headerItem(item);
}

CArticleHeader* ThreadViewController::firstSelectedHeaderOnly() { return headerForRow(fTable->firstSelectedRow()); }

CFileTreeEntry* ThreadViewController::firstSelectedEntry()
{
    return rowView() == 1 ? entryForRow(fTable->firstSelectedRow()) : nullptr;
}

int ThreadViewController::rowIndexForHeader(CArticleHeader* header)
{
    if (!header || !fCurrent || fLoading)
        return -1;
    const int row = fTable->rowForItem(header);
    if (row >= 0 || rowView() != 1)
        return row;
    // A series of one file stands for its file.
    CFileTreeEntry* root = fileRootOf(header);
    // In the files view a single file has no row under its own address: the row's item is the
    // tagged root entry. Without this second lookup, refreshing or selecting such a file would
    // find nothing. A larger series that is closed still answers -1.
    if (!root || root->GetHeaderCount(fCurrent) != 1)
        return -1;
    return fTable->rowForItem(itemOfEntry(root));
}

int ThreadViewController::rowIndexForEntry(CFileTreeEntry* entry)
{
    return entry && fCurrent && !fLoading ? fTable->rowForItem(itemOfEntry(entry)) : -1;
}

int ThreadViewController::rowIndexForHeaderIDIfPresent(std::int32_t headerID)
{
    if (headerID == 0 || !fSet || !fCurrent || fLoading)
        return -1;
    return rowIndexForHeader(fCurrent->GetArticleByID(headerID));
}

// Like rowIndexForHeader, but a header hidden in a collapsed group answers with the row of that
// group. A header missing for another reason, such as an open group or no entry, still gives -1,
// and nothing is expanded.
int ThreadViewController::rowIndexForHeaderOrCollapsedRoot(CArticleHeader* header)
{
    const int row = rowIndexForHeader(header);
    if (row >= 0 || !header)
        return row;
    const int view = rowView();
    if (view == 1) {
        CFileTreeEntry* root = fileRootOf(header);
        return root && root->GetCollapseState() ? fTable->rowForItem(itemOfEntry(root)) : -1;
    }
    if (view == 0) {
        CThreadTreeEntry* entry = header->GetThreadTreeEntry();
        CThreadTreeEntry* root = entry ? entry->GetRoot() : nullptr;
        CArticleHeader* first = firstPresentOfThread(root);
        if (first && first != header && root->GetCollapseState())
            return fTable->rowForItem(first);
    }
    return -1;
}

// Opens the group around a header and returns the header's new row. It gives -1 when there is
// nothing to open: in the flat list, for a root entry, or when the group itself has no row. The
// row is looked up after expanding, since opening shifts the rows.
int ThreadViewController::expandThreadForHeader(CArticleHeader* header)
{
    if (!header || !fSet || !fCurrent || fLoading)
        return -1;
    const int view = rowView();
    Item opener = nullptr;
    if (view == 1) {
        CFileTreeEntry* entry = header->GetFileTreeEntry();
        if (!entry || entry->IsRoot() || fTable->numberOfRows() == 0)
            return -1;
        opener = itemOfEntry(entry->GetRoot());
    } else if (view == 0) {
        CThreadTreeEntry* entry = header->GetThreadTreeEntry();
        if (!entry || entry->IsRoot())
            return -1;
        // The row to open belongs to the first header present, not to the root entry's article,
        // which may be missing from the displayed list.
        CArticleHeader* first = firstPresentOfThread(entry->GetRoot());
        if (!first || !first->GetThreadTreeEntry())
            return -1;
        opener = first;
    } else {
        return -1;
    }
    if (!opener || fTable->rowForItem(opener) < 0)
        return -1;
    if (!fTable->isItemExpanded(opener))
        fTable->expandItem(opener);
    return rowIndexForHeader(header);
}

void ThreadViewController::selectHeader(std::int32_t headerID)
{
    if (!fCurrent || fLoading)
        return;
    const int row = rowIndexForHeader(fCurrent->GetArticleByID(headerID));
    // Leaves an already selected row alone, so a multiple selection is not reduced to one row and
    // the list does not scroll. A header inside a closed group is not selected here;
    // selectHeaderWithExpansion opens the group for it.
    if (row >= 0 && !fTable->selectedRowIndexes().contains(row))
        selectOnly(row);
}

void ThreadViewController::selectHeaderWithExpansion(const void* header)
{
    auto* h = const_cast<CArticleHeader*>(static_cast<const CArticleHeader*>(header));
    int row = rowIndexForHeader(h);
    if (row < 0 && rowView() != 2)
        row = expandThreadForHeader(h);
    if (row >= 0)
        selectOnly(row);
}

// ---- expansion ---------------------------------------------------------------------------------

void ThreadViewController::setExpansionState(int first, int last) { fTable->setExpansionState(first, last); }

// The item that has to be open for this header to be visible. Null means that no such item exists:
// the header is itself the top of its thread, its file entry is the root, or the list is flat.
const void* ThreadViewController::rootItemForHeader(CArticleHeader* header)
{
    if (!header || !fCurrent || fLoading)
        return nullptr;
    const int view = rowView();
    if (view == 1) {
        CFileTreeEntry* entry = header->GetFileTreeEntry();
        return entry && !entry->IsRoot() ? itemOfEntry(entry->GetRoot()) : nullptr;
    }
    if (view == 0) {
        CThreadTreeEntry* entry = header->GetThreadTreeEntry();
        CArticleHeader* first = entry ? firstPresentOfThread(entry->GetRoot()) : nullptr;
        return first && first != header ? first : nullptr;
    }
    return nullptr;
}

bool ThreadViewController::isItemExpanded(const void* item) { return item && fTable->isItemExpanded(item); }

void ThreadViewController::expandItem(const void* item)
{
    if (item)
        fTable->expandItem(item);
}

// Sets the flags on the full list, not the displayed one, so that groups hidden by a restriction
// take on the new state as well. The flags change before the table does, so itemExpanded already
// gives the new answer while the table opens or closes its rows.
void ThreadViewController::setGroupCollapse(bool collapse)
{
    const int view = rowView();
    if (view == 2 || !fFull)
        return;
    if (view == 0)
        fFull->SetThreadCollapseState(collapse);
    else
        fFull->SetFileCollapseState(collapse);
    if (collapse)
        fTable->collapseAllGroups();
    else
        fTable->expandAllGroups();
}

// Runs change between recording and restoring the list's state. The keeper given at construction
// is used if there is one, else the browser's own. The change itself runs either way; restoreState
// follows only if recordState reported that something was recorded.
void ThreadViewController::withRecordedState(int action, const std::function<void()>& change)
{
    ListStateKeeper& keeper = fStateKeeper ? *fStateKeeper : BrowserListState();
    const bool recorded = keeper.recordState(action);
    change();
    if (recorded)
        keeper.restoreState();
}

void ThreadViewController::expandAllGroups()
{
    if (rowView() == 2)
        return;
    withRecordedState(kExpandAllAction, [this] { setGroupCollapse(false); });
    fTable->viewport()->update();
}

void ThreadViewController::collapseAllGroups()
{
    if (rowView() == 2)
        return;
    withRecordedState(kCollapseAllAction, [this] { setGroupCollapse(true); });
    fTable->viewport()->update();
}

// ---- table state -------------------------------------------------------------------------------

void ThreadViewController::saveHeaderState()
{
    if (fSet)
        fSets.saveTableState(fSet);
}

void ThreadViewController::restoreHeaderState(bool restrict)
{
    if (!fSet) {
        reloadOutline();
        return;
    }
    HeaderTableState state;
    fSets.tableState(fSet, state);
    setSortField(state.sortColumn, state.reversed != 0);
    RestrictTag restriction = state.restriction;
    // Stored tags are range-checked before use. Anything unknown falls back to showing all
    // articles, and for the search to subject or author, so a damaged or foreign state still gives
    // a usable list.
    if (restriction < kRestrictFirst || restriction > kRestrictLast)
        restriction = kRestrictAll;
    SearchTag searchTag = state.searchTag;
    if (searchTag < kSearchFirst || searchTag > kSearchLast)
        searchTag = kSearchSubjectOrAuthor;
    // The text may fill the whole array with no terminator, so its length is bounded by the array
    // size. Bytes that cannot be converted, and an empty text, both leave text unset, which means
    // no search rather than a search for nothing.
    const std::string_view stored(state.searchText, ::strnlen(state.searchText, sizeof state.searchText));
    std::optional<QString> text;
    if (const std::optional<std::string> bytes = searchBytes(stored); bytes && !bytes->empty())
        text = QString::fromStdString(*bytes);
    if (fFilter)
        fFilter->initControlsForCurrentRestriction(restriction, searchTag, text);
    if (restrict)
        restrictDisplay(restriction, searchTag, text, true);
    updateFilterCount();
    fSuppressExpansion = false;
    // The article view as the set left it: shown below the kept list
    // height, or collapsed.
    if (fWindow) {
        // Acts only when the window and the stored state disagree. If the view should be shown but
        // no list height of at least 1 is kept, it stays hidden, since there is no height to place
        // it at.
        const bool collapsed = state.articleViewCollapsed != 0;
        const bool hidden = fWindow->articleViewHidden();
        if (hidden && !collapsed) {
            if (const int height = fSets.browserListHeight(); height >= 1)
                fWindow->showArticleView(height);
        } else if (!hidden && collapsed) {
            fWindow->hideArticleView();
        }
    }
}

// Writes the current layout, sort, selection, filter and scroll position into state. With no set
// bound it returns false and leaves state untouched. Fields not assigned here keep what the caller
// had in them.
bool ThreadViewController::fillTableState(HeaderTableState& state, bool articleViewHidden) const
{
    if (!fSet)
        return false;
    const QHeaderView* header = fTable->horizontalHeader();
    std::int16_t count = 0;
    constexpr std::int16_t kKeptColumns = static_cast<std::int16_t>(std::size(HeaderTableState{}.columnWidths));
    // Goes through the columns as the user has arranged them, left to right, and skips hidden
    // ones, so the widths kept belong to the visible order. It stops when the array is full; each
    // width is capped at 32767 to fit 16 bits.
    for (int visual = 0; visual < header->count() && count < kKeptColumns; ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && !header->isSectionHidden(logical))
            state.columnWidths[count++] = static_cast<std::int16_t>(std::min(header->sectionSize(logical), 32767));
    }
    state.columns = count;
    if (fHasSort) {
        state.sortColumn = fSortField;
        state.reversed = fSortDescending ? 1 : 0;
    }
    const int row = fTable->firstSelectedRow();
    // Having no selection is stored as row 0, the same as the first row. The ID beside it is 0
    // when no header stands for the selection, and restoreStateSelection ignores such an ID.
    state.selectedRow = std::max(row, 0);
    CArticleHeader* first = row >= 0 ? const_cast<ThreadViewController*>(this)->firstSelectedHeader() : nullptr;
    state.selectedID = first ? first->GetID() : 0;
    state.articleViewCollapsed = articleViewHidden ? 1 : 0;
    // With a filter bar the tags and text come from its controls; without one, from what was last
    // applied to the list.
    state.restriction = static_cast<std::int16_t>(fFilter ? currentRestrictTag() : fAppliedRestriction);
    state.searchTag = static_cast<std::int16_t>(fFilter ? currentSearchTag() : fAppliedSearchTag);
    const std::optional<QString> text = fFilter ? currentSearchString() : fAppliedSearchText;
    const QByteArray utf8 = text ? text->toUtf8() : QByteArray();
    // The limit leaves two bytes of the array free, so the terminator written at index kept still
    // fits when the text is cut.
    const std::size_t kept =
        Utf8CutLength(utf8.constData(), static_cast<std::size_t>(utf8.size()), sizeof state.searchText - 2);
    std::memcpy(state.searchText, utf8.constData(), kept);
    state.searchText[kept] = 0;
    // Text mode's scroll positions follow the files mode's three.
    state.scrollPositions[3 + std::clamp(fViewIndex, 0, 2)] = fTable->verticalScrollBar()->value();
    return true;
}

bool ThreadViewController::firstSortDescriptor(std::int16_t& field, bool& descending)
{
    if (!fHasSort)
        return false;
    field = fSortField;
    descending = fSortDescending;
    return true;
}

void ThreadViewController::resortCurrent()
{
    // Sorts the displayed list alone and leaves the order of a separate full list as it was.
    // Without a chosen sort the list keeps its order. The table is not told, so callers reload it
    // afterwards.
    if (fCurrent && !fLoading && fHasSort)
        fCurrent->SortBy(fSortField, fSortDescending);
}

bool ThreadViewController::showingDrafts() { return fSet && fSets.setType(fSet) == browser::kDraftsSetType; }

bool ThreadViewController::showingSent() { return fSet && fSets.setType(fSet) == browser::kSentSetType; }

// ---- the views' questions ----------------------------------------------------------------------

int ThreadViewController::findMatchForString(const std::string& text) const
{
    return ArticleListReaderCoupling::findMatchForString(const_cast<ThreadViewController&>(*this), text);
}

void ThreadViewController::fillArticleView()
{
    // The coupling to the reader is optional. Without it, this and the next few calls do nothing,
    // so the list also works where no article is shown beside it.
    if (fCoupling)
        fCoupling->fillArticleView();
}

void ThreadViewController::threadTableViewSelectionDidChange()
{
    if (fCoupling)
        fCoupling->selectionDidChange();
}

void ThreadViewController::mimicDoubleClick()
{
    if (fCoupling)
        fCoupling->mimicDoubleClick();
}

void ThreadViewController::displayIfNecessary(CArticleHeader* header)
{
    if (fCoupling && !fLoading)
        fCoupling->displayIfNecessary(header);
}

ArticleReader* ThreadViewController::reader() const { return fWindow ? fWindow->reader() : nullptr; }

void ThreadViewController::establishFirstResponder()
{
    if (fWindow)
        fWindow->establishFirstResponder();
}

}  // namespace varn::ui
