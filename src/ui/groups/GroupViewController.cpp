/*
 * Shows one account's newsgroups in a table, with a bar above it to pick the account, the list and
 * a search, and an info bar below. fGroupList is the chosen list and fSearchResult, while set, is
 * the filtered list shown in its place; rowList() decides between them, and the row methods read
 * through it. A change of list runs in a fixed order: sort, rebuild the match, then reloadData(),
 * which also refreshes the list used for subscription marks. Table rows count from 0 and list
 * lines from 1, so the two differ by one throughout. Loading an account raises open counts on its
 * lists, and releaseAccountLists() lowers them again. Account, list, sort, search and columns are
 * kept in the user defaults and read back when the view is shown.
 */
#include "ui/groups/GroupViewController.h"

#include "foundation/VarnTypes.h"
#include "sets/CGroupList.h"
#include "store/CAccountObject.h"
#include "ui/base/CircularProgressIndicator.h"
#include "ui/common/PlainText.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/groups/GroupBars.h"
#include "ui/groups/GroupTableView.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Services.h"

#include <QActionGroup>
#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace varn::ui::groups {

namespace {

// "GroupStatus_Header": the Status column's header image, a small grey
// dot with a ring, the shape of the row marks it stands over.
QIcon groupStatusHeaderImage()
{
    QPixmap image(12, 12);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(110, 110, 110), 1.2));
    painter.setBrush(Qt::NoBrush);
    // The ring's box runs from 1.5 to 10.5 and the dot's from 4 to 8, so both are centred on 6,6
    // in the 12 pixel image.
    painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(110, 110, 110));
    painter.drawEllipse(QRectF(4, 4, 4, 4));
    // Painting has to end before the pixmap is handed to the icon, since a pixmap should not be
    // copied while a painter is active on it.
    painter.end();
    return QIcon(image);
}

// The order matters: build() takes entries 0, 1 and 2 as the columns from left to right.
const char* const kGroupColumnIdentifiers[] = {"Newsgroup", "Count", "Status"};

// The title goes into the search menu, the placeholder into the empty search field.
struct GroupSearchTypeText {
    const char* title;
    const char* placeholder;
};
// An entry's position is the search type itself. It is stored under GroupSearchType and passed to
// MatchGroups(), so reordering the entries would change the meaning of stored settings.
const GroupSearchTypeText kGroupSearchTypes[] = {
    {"Contains", "Name contains"},          {"Does Not Contain", "Name does not contain"},
    {"Begins With", "Name begins with"},    {"Ends With", "Name ends with"},
    {"Equals", "Name equals"},              {"Matches Regular Expression", "Regular expression"},
};
// Has to match the number of entries above, because it bounds both the menu loop and the checks on
// a stored type.
constexpr int kGroupSearchTypeCount = 6;
// Position of the regular expression entry in the table above.
constexpr int kGroupRegexType = 5;

}  // namespace

// Text from a server line, shown plain: invalid UTF-8 and control
// characters become the replacement character.
QString plainLineText(std::string_view bytes)
{
    // fromUtf8() already puts U+FFFD where the bytes are not valid UTF-8, so the loop below has
    // just the control characters left to handle. A tab, 0x09, is replaced as well.
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QChar(0xFFFD);
    return text;
}

GroupViewController::GroupViewController(GroupsWorld& world, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), fWorld(world), fDefaults(defaults)
{
    // The first account's full list stands in until the view is shown.
    fGroupList = fWorld.firstList(CGroupList::kFullList);
    fGroupListIsDefault = fGroupList != nullptr;
    fRows.setDataSource(this);
    build();
}

GroupViewController::~GroupViewController()
{
    // The observers capture this view and use its table, so they go before anything they touch is
    // torn down.
    fObservers.removeAll();
    // The table goes before the row model it shows.
    delete fTableView;
    fTableView = nullptr;
    // fRows is a member and outlives this body, so it is cut off from the view before the lists
    // behind the rows are let go.
    fRows.setDataSource(nullptr);
    fSearchResult.reset();
    // A value other than 0 means loadAccountLists() ran with no release since; the open counts it
    // took are given back here.
    if (fHeldAccount != 0)
        releaseAccountLists(fHeldAccount);
}

void GroupViewController::build()
{
    setObjectName(QStringLiteral("GroupView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The bar's controls have no layout of their own. layoutBars() places them by hand, and again
    // on every resize.
    fFilterView = new GroupFilterView(this);
    fFilterView->setFixedHeight(kFilterBarHeight);
    fAccountsButton = new QToolButton(fFilterView);
    fAccountsButton->setPopupMode(QToolButton::InstantPopup);
    fAccountsButton->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    auto* accountsMenu = new QMenu(fAccountsButton);
    // This disabled heading stays at position 0; menuNeedsUpdate() rebuilds what follows it.
    accountsMenu->addAction(tr("Accounts"))->setEnabled(false);
    connect(accountsMenu, &QMenu::aboutToShow, this, [this, accountsMenu] { menuNeedsUpdate(accountsMenu); });
    fAccountsButton->setMenu(accountsMenu);

    fAllOrNew = new kit::SegmentedControl(fFilterView);
    fAllOrNew->setSegmentCount(3);
    const char* labels[] = {"All", "New", "Subscribed"};
    const char* tips[] = {"Show complete list of available newsgroups",
                          "Show newly added newsgroups since complete list was downloaded",
                          "Show subscribed newsgroups"};
    for (int i = 0; i < 3; ++i) {
        fAllOrNew->setLabel(i, tr(labels[i]));
        // The tag, not the position, is what selectedSegment() returns, and it doubles as the list
        // kind when a list is looked up.
        fAllOrNew->setTag(i, i);
        fAllOrNew->buttonForSegment(i)->setToolTip(tr(tips[i]));
    }
    fAllOrNew->setSelectedSegment(0);
    // Passing true marks the change as the user's own, which allows the question about retrieving
    // groups when the list is empty.
    fAllOrNew->setOnActivated([this](int) { chooseAllOrNewGroups(true); });

    fRetrieveButton = new QToolButton(fFilterView);
    fRetrieveButton->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    connect(fRetrieveButton, &QToolButton::clicked, this, [this] { retrieveNewsgroups(); });
    fVertSeparator = new QFrame(fFilterView);
    fVertSeparator->setFrameShape(QFrame::VLine);
    fSubscribeButton = new QToolButton(fFilterView);
    fSubscribeButton->setText(QStringLiteral("+"));
    fSubscribeButton->setToolTip(tr("Subscribe to selected newsgroups"));
    connect(fSubscribeButton, &QToolButton::clicked, this, [this] { subscribe(); });
    fAddButton = new QToolButton(fFilterView);
    fAddButton->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    fAddButton->setToolTip(tr("Add selected newsgroups to full newsgroup list"));
    connect(fAddButton, &QToolButton::clicked, this, [this] { addToFullGroupList(); });

    fSearchField = new kit::SearchField(fFilterView);
    fSearchField->setClearButtonEnabled(true);
    fSearchMenu = new QMenu(fSearchField);
    // An action group is exclusive by default, so checking one search type unchecks the others.
    auto* typeGroup = new QActionGroup(fSearchMenu);
    for (int tag = 0; tag < kGroupSearchTypeCount; ++tag) {
        QAction* item = fSearchMenu->addAction(tr(kGroupSearchTypes[tag].title));
        item->setData(tag);
        item->setCheckable(true);
        typeGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, tag] { setSearchType(tag); });
    }
    fSearchField->setSearchMenu(fSearchMenu);
    // Only a regular expression waits for Return.
    fSearchField->setSendsWholeSearchString(searchType() == kGroupRegexType);
    fSearchField->setAction([this](const QString&) { setSearchText(); });
    layout->addWidget(fFilterView);

    fTableView = new GroupTableView(*this, &fRows, this);
    layout->addWidget(fTableView, 1);

    fInfoView = new GroupInfoView(this);
    fInfoView->setFixedHeight(kInfoBarHeight);
    auto* infoLayout = new QVBoxLayout(fInfoView);
    infoLayout->setContentsMargins(8, 2, 8, 2);
    infoLayout->setSpacing(0);
    fInfoServer = new QLabel(fInfoView);
    fInfoType = new QLabel(fInfoView);
    fInfoCount = new QLabel(fInfoView);
    for (QLabel* label : {fInfoServer, fInfoType, fInfoCount}) {
        label->setTextFormat(Qt::PlainText);
        infoLayout->addWidget(label);
    }
    layout->addWidget(fInfoView);

    // The status column has no title text; the image stands in for it.
    kit::RowModel::Column status{kGroupColumnIdentifiers[2], QString(), 22};
    status.headerImage = groupStatusHeaderImage();
    fRows.setColumns({{kGroupColumnIdentifiers[0], tr("Newsgroup"), 300},
                      {kGroupColumnIdentifiers[1], tr("Count"), 70},
                      status});
    QHeaderView* header = fTableView->horizontalHeader();
    for (std::size_t column = 0; column < fRows.columns().size(); ++column)
        header->resizeSection(static_cast<int>(column), fRows.columns()[column].width);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(true);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { headerClicked(column); });
    fTableView->setSelectionDidChange([this] { selectionDidChange(); });
    QObject::connect(fTableView, &QAbstractItemView::doubleClicked, this,
                     [this](const QModelIndex& index) { handleDoubleClick(index.row()); });

    // The stored search type and text.
    const int type = searchType();
    for (QAction* item : fSearchMenu->actions())
        item->setChecked(item->data().toInt() == type);
    // A stored type outside the table leaves the placeholder unset instead of reading past the end
    // of the array.
    if (type >= 0 && type < kGroupSearchTypeCount)
        fSearchField->setPlaceholderText(tr(kGroupSearchTypes[type].placeholder));
    // The restored text is applied by rebuildMatch() once groupsWillBeDisplayed() has picked a
    // list.
    fSearchField->setText(fDefaults.objectForKey(QStringLiteral("GroupSearchString")).toString());

    buildContextMenu();
    fColumnMenu = new QMenu(tr("Configure Columns"), this);
    for (int tag : {kCountColumnTag, kStatusColumnTag}) {
        QAction* item = fColumnMenu->addAction(tag == kCountColumnTag ? tr("Count") : tr("Status"));
        item->setData(tag);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, tag] { adjustColumn(tag); });
    }
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // The add groups window has a fixed set of columns, so it gets no menu to change them.
    connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](const QPoint& point) {
        if (!fAddGroupsWindow)
            fColumnMenu->popup(header->mapToGlobal(point));
    });

    fObservers.add("NewGroupsCleared", nullptr, [this](const platform::Notification& note) {
        const auto found = note.userInfo.find("NewGroupsPointer");
        if (found == note.userInfo.end())
            return;
        // The pointer form of any_cast gives null when the stored type differs, so such a note is
        // ignored. The sender has to store exactly a CGroupList*; a pointer to const would not
        // match.
        if (const auto* list = std::any_cast<CGroupList*>(&found->second))
            newGroupsClearedForList(*list);
    });
    fObservers.add("ServersChanged", nullptr, [this](const platform::Notification&) { serversChanged(); });
    // This repaints what is visible; the row count and fMarkList stay as they were.
    fObservers.add("RedrawGroupTable", nullptr, [this](const platform::Notification&) {
        fTableView->viewport()->update();
    });

    // No event has fired yet, so the first state of selection, buttons, info bar and geometry is
    // set by hand, after all the controls exist.
    selectionDidChange();
    updateButtons();
    updateInfo();
    layoutBars();
}

// Call this before any lists are loaded: loadAccountLists() and releaseAccountLists() both look at
// the flag to decide which lists are counted, and the two have to agree. Passing false stores the
// flag and changes nothing else.
void GroupViewController::setAddGroupsWindow(bool addGroups)
{
    fAddGroupsWindow = addGroups;
    if (!addGroups)
        return;
    fRetrieveButton->hide();
    fSubscribeButton->hide();
    fAddButton->hide();
    fVertSeparator->hide();
    // Takes away the third segment, Subscribed, leaving All and New.
    if (fAllOrNew->segmentCount() == 3)
        fAllOrNew->setSegmentCount(2);
    fAllOrNew->setSelectedSegment(0);
    fTableView->horizontalHeader()->hide();
    fInfoView->setInAddGroupsWindow(true);
    // The columns depend on fAddGroupsWindow, which is why they are set up again after the flag
    // has changed.
    initColumns();
    layoutBars();
}

void GroupViewController::setAddGroupsActions(std::function<void()> addGroups,
                                              std::function<void()> selectionChanged)
{
    fAddGroupsAction = std::move(addGroups);
    fAddGroupsSelectionChanged = std::move(selectionChanged);
}

// ---------------------------------------------------------------------------
// Lists

std::int32_t GroupViewController::accountOf(const CGroupList* list) const
{
    // An account ID of 0 means "no account" throughout this class, and callers test for it before
    // they load, release or switch lists.
    if (list == nullptr)
        return 0;
    if (const CAccountObject* account = list->GetAccount())
        return account->GetID();
    // Lists without an account object (a world of its own): found by
    // asking the world for each account's lists.
    for (const GroupAccount& account : fWorld.accounts())
        for (std::int16_t kind : {CGroupList::kFullList, CGroupList::kNewGroups, CGroupList::kSubscribed})
            if (account.news && fWorld.list(account.id, kind) == list)
                return account.id;
    return 0;
}

std::int32_t GroupViewController::shownAccountID() const
{
    return accountOf(fGroupList);
}

// The fallback keeps the kind but not the account: the list returned may belong to another
// account, and it is null when the world has none of that kind.
CGroupList* GroupViewController::listOrFirst(std::int32_t accountID, std::int16_t kind) const
{
    if (CGroupList* list = fWorld.list(accountID, kind))
        return list;
    return fWorld.firstList(kind);
}

// A search result takes precedence over the chosen list even when it is empty, so a search without
// matches shows no rows.
CGroupList* GroupViewController::rowList() const
{
    return fSearchResult ? fSearchResult.get() : fGroupList;
}

// Gives the tag of the selected segment, or -1 when none is selected.
int GroupViewController::selectedSegment() const
{
    const int segment = fAllOrNew->selectedSegment();
    return segment < 0 ? -1 : fAllOrNew->tag(segment);
}

// Reads the account's lists and takes open counts on them. Pair it with releaseAccountLists() for
// the same account.
void GroupViewController::loadAccountLists(std::int32_t accountID)
{
    CGroupList* full = fWorld.list(accountID, CGroupList::kFullList);
    CGroupList* fresh = fWorld.list(accountID, CGroupList::kNewGroups);
    for (CGroupList* list : {full, fresh}) {
        if (list == nullptr)
            continue;
        try {
            list->ReadGroupsFromFileIfNecessary();
        } catch (const OSErr&) {
            // An unreadable list shows no lines.
        }
        // The ordinary view counts a list just when its count is 0, so loading an account again
        // leaves 1 at 1. The add groups window takes a count of its own on each load, for instance
        // from 1 to 2.
        if (list->GetOpenCount() == 0 || fAddGroupsWindow)
            list->IncrementOpenCount();
    }
    if (!fAddGroupsWindow)
        if (CGroupList* subscribed = fWorld.list(accountID, CGroupList::kSubscribed)) {
            subscribed->GenerateSubscribedIfNecessary();
            if (subscribed->GetOpenCount() == 0)
                subscribed->IncrementOpenCount();
        }
    // Remembered so that the destructor can release the lists if nobody has done so by then.
    fHeldAccount = accountID;
}

void GroupViewController::releaseAccountLists(std::int32_t accountID)
{
    std::vector<CGroupList*> lists = {fWorld.list(accountID, CGroupList::kFullList),
                                      fWorld.list(accountID, CGroupList::kNewGroups)};
    // The add groups window never took a count on the subscribed list, so it must not give one
    // back.
    if (!fAddGroupsWindow)
        lists.push_back(fWorld.list(accountID, CGroupList::kSubscribed));
    for (CGroupList* list : lists)
        if (list != nullptr)
            list->DecrementOpenCount();
    // Clearing the held account keeps the destructor from releasing the same lists a second time.
    if (fHeldAccount == accountID)
        fHeldAccount = 0;
}

// Prepares everything before the view appears: it settles the account, loads its lists, picks the
// list to show, then sorts, filters, sets up the columns and reloads. A list that was already
// chosen is kept; the stored defaults decide otherwise.
void GroupViewController::groupsWillBeDisplayed()
{
    if (fGroupListIsDefault) {
        fGroupList = nullptr;
        fGroupListIsDefault = false;
    }
    std::int32_t account = accountOf(fGroupList);
    if (fGroupList == nullptr) {
        account = fDefaults.objectForKey(QStringLiteral("DefaultNewsgroupAccountID")).toInt();
        // A missing setting reads as 0. The account of the first full list is then used and stored
        // as the default.
        if (account == 0) {
            account = accountOf(fWorld.firstList(CGroupList::kFullList));
            if (account != 0)
                fDefaults.setObjectForKey(QStringLiteral("DefaultNewsgroupAccountID"), account);
        }
    }
    if (account != 0)
        loadAccountLists(account);

    int segment = fAddGroupsWindow ? 0 : fDefaults.objectForKey(QStringLiteral("DefaultNewsgroupTag")).toInt();
    if (fGroupList == nullptr) {
        // The segment number serves as the list kind. A number out of range, or an account without
        // that list, falls through to the first full list, and the segment is set back to 0 to
        // agree with it.
        if (segment >= kSegmentFull && segment <= kSegmentSubscribed)
            fGroupList = fWorld.list(account, static_cast<std::int16_t>(segment));
        if (fGroupList == nullptr) {
            fGroupList = fWorld.firstList(CGroupList::kFullList);
            segment = 0;
        }
    }
    if (fGroupList != nullptr) {
        try {
            fGroupList->ReadGroupsFromFileIfNecessary();
        } catch (const OSErr&) {
        }
        // The sort field and direction have to be read before sortShown() uses them.
        applySortDefaults();
        // While this is set, headerClicked() does not sort or store a new order.
        fSuppressSort = true;
        sortShown();
        // The search is run again without a beep, because the user did not start it.
        rebuildMatch(false);
        updateInfo();
        fSuppressSort = false;
    }
    fSuppressSort = true;
    initColumns();
    fSuppressSort = false;
    fSubscribeButton->setToolTip(segment == kSegmentSubscribed ? tr("Reveal subscription containing selected newsgroup")
                                                               : tr("Subscribe to selected newsgroups"));
    // The add groups window has two segments, so the range is checked against the control's
    // current count.
    if (segment >= 0 && segment < fAllOrNew->segmentCount())
        fAllOrNew->setSelectedSegment(segment);
    updateButtons();
    reloadData();
}

void GroupViewController::groupsAreDisplayed()
{
    // The stored sort is read and applied again here, so the order and the header's arrow agree
    // with the defaults once the view is up.
    resizeGroupView();
    applySortDefaults();
    if (fGroupList != nullptr) {
        sortShown();
        reloadData();
    }
}

// The account is worked out from fGroupList, so it has to be read and released before that pointer
// is cleared. With no list and no search result left, the final reload shows an empty table.
void GroupViewController::groupsNoLongerNeeded()
{
    const std::int32_t account = accountOf(fGroupList);
    if (account != 0)
        releaseAccountLists(account);
    fSearchResult.reset();
    fGroupList = nullptr;
    fGroupListIsDefault = false;
    reloadData();
}

void GroupViewController::setAccount(std::int32_t accountID)
{
    // An invalid ID, an unknown account or one without news returns before anything is released,
    // so the current list stays as it is.
    if (accountID < 1)
        return;
    bool known = false;
    for (const GroupAccount& account : fWorld.accounts())
        known = known || (account.id == accountID && account.news);
    if (!known)
        return;
    const std::int32_t previous = accountOf(fGroupList);
    // Releasing before loading keeps the counts even when the same account is chosen again: a
    // count of 1 drops to 0 and is raised back to 1.
    if (previous != 0)
        releaseAccountLists(previous);
    const int segment = selectedSegment();
    // Any segment other than full or new, including no selection at -1, maps to the subscribed
    // list.
    const std::int16_t kind = segment == kSegmentFull  ? CGroupList::kFullList
                              : segment == kSegmentNew ? CGroupList::kNewGroups
                                                       : CGroupList::kSubscribed;
    fGroupList = listOrFirst(accountID, kind);
    fGroupListIsDefault = false;
    loadAccountLists(accountID);
    if (fGroupList != nullptr) {
        try {
            fGroupList->ReadGroupsFromFileIfNecessary();
        } catch (const OSErr&) {
        }
    }
    sortShown();
    rebuildMatch(false);
    reloadData();
    updateInfo();
    updateButtons();
    // Asked last, when the table already shows the new account's list.
    askRetrieveIfNoGroups();
    fDefaults.setObjectForKey(QStringLiteral("DefaultNewsgroupAccountID"), accountID);
}

QMenu* GroupViewController::accountsButtonMenu() const
{
    return fAccountsButton->menu();
}

// Runs each time the accounts menu is about to open, so the names, enabled states and check mark
// reflect the world at that moment.
void GroupViewController::menuNeedsUpdate(QMenu* menu)
{
    if (menu != fAccountsButton->menu())
        return;
    const QList<QAction*> items = menu->actions();
    // Starts at 1 to keep the heading. The loop walks a separate list of the actions, so removing
    // one from the menu does not shift the positions.
    for (int i = 1; i < items.size(); ++i) {
        menu->removeAction(items[i]);
        delete items[i];
    }
    const std::vector<GroupAccount> accounts = fWorld.accounts();
    // One news account is enough to list all accounts, including those without news; setAccount()
    // ignores a choice of the latter. With no news account the menu holds just its heading.
    const bool anyNews = std::any_of(accounts.begin(), accounts.end(), [](const GroupAccount& a) { return a.news; });
    if (!anyNews)
        return;
    const std::int32_t shown = shownAccountID();
    for (const GroupAccount& account : accounts) {
        QAction* item = menu->addAction(QString::fromUtf8(account.name.c_str()));
        item->setData(account.id);
        item->setEnabled(account.active);
        item->setCheckable(true);
        item->setChecked(account.id == shown);
        // The ID is copied for the lambda, since account refers to a local vector that is gone
        // when the item is triggered.
        const std::int32_t id = account.id;
        connect(item, &QAction::triggered, this, [this, id] { setAccount(id); });
    }
}

// Switches the shown account to the list of the selected segment. The account comes from the
// current list, so nothing happens while there is none.
void GroupViewController::chooseAllOrNewGroups(bool byUser)
{
    const std::int32_t account = accountOf(fGroupList);
    if (account == 0)
        return;
    const int segment = selectedSegment();
    CGroupList* list = nullptr;
    if (segment == kSegmentFull || segment == kSegmentNew || (segment == kSegmentSubscribed && !fAddGroupsWindow))
        list = fWorld.list(account, static_cast<std::int16_t>(segment));
    // The first full list stands in when the account lacks the wanted one, and it may belong to
    // another account.
    if (list == nullptr)
        list = fWorld.firstList(CGroupList::kFullList);
    fGroupList = list;
    if (fGroupList != nullptr) {
        if (fGroupList->GetKind() == CGroupList::kSubscribed) {
            // erase() returns 1 for a list marked stale and removes the mark, so the list is
            // generated anew once; after that it is generated on demand again.
            if (fStaleSubscribed.erase(fGroupList) != 0)
                fGroupList->GenerateSubscribedGroupList();
            else
                fGroupList->GenerateSubscribedIfNecessary();
        } else {
            try {
                fGroupList->ReadGroupsFromFileIfNecessary();
            } catch (const OSErr&) {
            }
        }
    }
    // The sort comes first, then the search is rerun against the new list, and the reload follows
    // so that the table sees the final rows.
    sortShown();
    rebuildMatch(false);
    reloadData();
    updateButtons();
    updateInfo();
    resizeGroupView();
    // The add groups window leaves the stored segment alone, so using it does not change what the
    // ordinary view opens with.
    if (!fAddGroupsWindow) {
        fDefaults.setObjectForKey(QStringLiteral("DefaultNewsgroupTag"), segment);
        if (segment == kSegmentSubscribed)
            fSubscribeButton->setToolTip(tr("Reveal subscription containing selected newsgroup"));
        else if (segment == kSegmentFull || segment == kSegmentNew)
            fSubscribeButton->setToolTip(tr("Subscribe to selected newsgroups"));
        if (byUser)
            askRetrieveIfNoGroups();
    }
}

// Selects a segment from code and then makes the switch itself, with byUser false so that no
// question about retrieving comes up. When no segment carries the tag, the current segment's list
// is simply shown again.
void GroupViewController::selectAllOrNewGroups(int tag)
{
    if (selectedSegment() == tag)
        return;
    for (int i = 0; i < fAllOrNew->segmentCount(); ++i)
        if (fAllOrNew->tag(i) == tag)
            fAllOrNew->setSelectedSegment(i);
    chooseAllOrNewGroups(false);
}

// Swaps between the full and new lists; with the subscribed list shown, or no selection, it does
// nothing.
void GroupViewController::toggleAllOrNewGroups()
{
    const int segment = selectedSegment();
    if (segment == kSegmentFull)
        selectAllOrNewGroups(kSegmentNew);
    else if (segment == kSegmentNew)
        selectAllOrNewGroups(kSegmentFull);
}

// ---------------------------------------------------------------------------
// Rows

bool GroupViewController::validLine(const CGroupList* list, std::int32_t index) const
{
    // Lines are numbered from 1 up to and including the group count, so 0 is not a valid index.
    if (list == nullptr || index < 1 || index > list->GetGroupCount())
        return false;
    const std::uint32_t size = list->GetItemSize(index);
    // Sizes from 1 up to and including kMaxLineLength pass. Empty or longer lines are treated as
    // absent by the methods that read them.
    return size > 0 && size < kMaxLineLength + 1;
}

std::string GroupViewController::nameAt(const CGroupList* list, std::int32_t index) const
{
    if (!validLine(list, index))
        return {};
    // The cast is needed because GetGroupName() cannot be called on a const list.
    return const_cast<CGroupList*>(list)->GetGroupName(index);
}

bool GroupViewController::isSubscribedName(const std::string& name) const
{
    if (fGroupList == nullptr || name.empty())
        return false;
    // Every name in the subscribed list counts as subscribed. For other lists the answer comes
    // from fMarkList, which reloadData() sets, so a change of list needs a reload before the marks
    // are right.
    if (fGroupList->GetKind() == CGroupList::kSubscribed)
        return true;
    return fMarkList != nullptr && fMarkList->GroupExists(name);
}

int GroupViewController::numberOfRowsInTableView() const
{
    const CGroupList* list = rowList();
    return list != nullptr ? static_cast<int>(list->GetGroupCount()) : 0;
}

QVariant GroupViewController::objectValue(int row, int column, int role) const
{
    CGroupList* list = rowList();
    const std::int32_t index = row + 1;
    // A row that the list no longer has, or whose line is unusable, gives an empty value, so the
    // cell stays blank.
    if (!validLine(list, index))
        return {};
    if (role == Qt::ToolTipRole)
        return tooltipForRow(index);
    // A countAlignment property on the table view overrides the alignment; without it the counts
    // are right aligned and centred vertically.
    if (role == Qt::TextAlignmentRole && column == kColumnCount)
        return QVariant::fromValue(fTableView->property("countAlignment").isValid()
                                       ? Qt::Alignment(fTableView->property("countAlignment").toInt())
                                       : Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case kColumnNewsgroup: {
        const std::string name = list->GetGroupName(index);
        QString text = plainLineText(name);
        // The bullet marks a subscribed name. It is part of the displayed text, not of the name in
        // the list.
        if (isSubscribedName(name))
            text += QStringLiteral(" \u2022");
        return text;
    }
    case kColumnCount:
        return QString::number(list->GetGroupEstimate(index));
    case kColumnStatus:
        return plainLineText(list->GetGroupStatus(index));
    default:
        return {};
    }
}

// Takes a line number counted from 1, not a table row; objectValue() has already added the 1.
QString GroupViewController::tooltipForRow(int index) const
{
    const CGroupList* list = rowList();
    if (!validLine(list, index))
        return {};
    std::string line = list->GetGroupData(index);
    // Trailing carriage returns and zero bytes are cut first, because plainLineText() would turn
    // each of them into a visible replacement character.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0'))
        line.pop_back();
    return PlainToolTip(plainLineText(line));
}

int GroupViewController::findMatchForString(const std::string& text) const
{
    if (text.empty() || text.size() > GroupTableView::kMaxKeyString)
        return -1;
    CGroupList* list = rowList();
    if (list == nullptr)
        list = fWorld.firstList(CGroupList::kFullList);
    if (list == nullptr)
        return -1;
    const std::int32_t count = list->GetGroupCount();
    for (std::int32_t index = 1; index <= count; ++index) {
        if (!validLine(list, index))
            continue;
        const std::string name = list->GetGroupName(index);
        if (name.size() < text.size())
            continue;
        bool same = true;
        // The casts to unsigned char matter: bytes of UTF-8 above 0x7F can be negative as char,
        // and tolower() is undefined for such values.
        for (std::size_t i = 0; i < text.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(text[i]));
        if (same)
            return index - 1;
    }
    return -1;
}

// Run this after each change of fGroupList or fSearchResult; fMarkList would otherwise still
// belong to the previous choice.
void GroupViewController::reloadData()
{
    // The subscribed list that marks names, looked up once per reload.
    fMarkList = nullptr;
    if (fGroupList != nullptr && fGroupList->GetKind() != CGroupList::kSubscribed) {
        fMarkList = fWorld.list(accountOf(fGroupList), CGroupList::kSubscribed);
        if (fMarkList != nullptr)
            fMarkList->GenerateSubscribedIfNecessary();
    }
    fRows.reloadData();
    fTableView->viewport()->update();
}

// ---------------------------------------------------------------------------
// Sorting

void GroupViewController::applySortDefaults()
{
    const QVariant field = fDefaults.objectForKey(QStringLiteral("DefaultNewsgroupSortCol"));
    const QVariant order = fDefaults.objectForKey(QStringLiteral("DefaultNewsgroupSortOrd"));
    // The stored column is forced into 0 to 2, so 7 becomes 2 and -1 becomes 0. With nothing
    // stored, the first column is sorted ascending.
    fSortField = field.isValid() ? std::clamp(field.toInt(), 0, 2) : 0;
    fSortAscending = order.isValid() ? order.toBool() : true;
    fTableView->horizontalHeader()->setSortIndicator(fSortField, fSortAscending ? Qt::AscendingOrder
                                                                                : Qt::DescendingOrder);
}

// Sorts the list behind the rows in place. While a search result is shown, that is what gets
// sorted, and the chosen list keeps its own order. The caller has to reload the table afterwards.
void GroupViewController::sortShown()
{
    CGroupList* list = rowList();
    if (list == nullptr || list->GetGroupCount() == 0)
        return;
    // The second argument is true for descending order, hence the negation.
    list->SortBy(static_cast<std::int16_t>(fSortField), !fSortAscending);
}

// Sorts, stores the choice and moves the header's arrow, but does not reload; headerClicked() does
// that after the call. A field outside 0 to 2 is ignored.
void GroupViewController::sortNewsgroups(int field, bool ascending)
{
    if (field < 0 || field > 2)
        return;
    fSortField = field;
    fSortAscending = ascending;
    sortShown();
    fDefaults.setObjectForKey(QStringLiteral("DefaultNewsgroupSortOrd"), ascending);
    fDefaults.setObjectForKey(QStringLiteral("DefaultNewsgroupSortCol"), field);
    fTableView->horizontalHeader()->setSortIndicator(field, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void GroupViewController::headerClicked(int column)
{
    // Status is not sorted by a click.
    if (column == kColumnStatus) {
        // Qt moves the sort arrow to a clicked section by itself, so it is put back on the column
        // that is really sorted.
        fTableView->horizontalHeader()->setSortIndicator(fSortField, fSortAscending ? Qt::AscendingOrder
                                                                                    : Qt::DescendingOrder);
        return;
    }
    if (fSuppressSort || fGroupList == nullptr)
        return;
    // Clicking the sorted column reverses it; another column starts ascending. From column 0
    // ascending, a click on 0 gives descending, and a click on 1 then gives column 1 ascending.
    const bool ascending = column == fSortField ? !fSortAscending : true;
    sortNewsgroups(column, ascending);
    reloadData();
}

// ---------------------------------------------------------------------------
// Filtering

int GroupViewController::searchType() const
{
    // With nothing stored this is 0, the "Contains" search.
    return fDefaults.objectForKey(QStringLiteral("GroupSearchType")).toInt();
}

void GroupViewController::setSearchType(int tag)
{
    if (tag != searchType()) {
        fDefaults.setObjectForKey(QStringLiteral("GroupSearchType"), tag);
        if (tag >= 0 && tag < kGroupSearchTypeCount)
            fSearchField->setPlaceholderText(tr(kGroupSearchTypes[tag].placeholder));
        for (QAction* item : fSearchMenu->actions())
            item->setChecked(item->data().toInt() == tag);
        fSearchField->setSendsWholeSearchString(tag == kGroupRegexType);
    }
    // The filter runs even when the type is unchanged, so choosing the checked item again repeats
    // the search.
    doFilterGroups(true);
    updateInfoCount();
}

void GroupViewController::setSearchText()
{
    // An empty text is stored too, so a cleared search stays cleared the next time the view is
    // built.
    fDefaults.setObjectForKey(QStringLiteral("GroupSearchString"), fSearchField->text());
    doFilterGroups(true);
    updateInfoCount();
}

// Brings the filter in line with a new fGroupList. An existing result holds matches from the
// earlier list, so it is made again, or dropped by doFilterGroups() if the field is now empty.
// Without a result, text in the field starts a search, provided there is a list.
void GroupViewController::rebuildMatch(bool beep)
{
    if (fSearchResult)
        doFilterGroups(beep);
    else if (!fSearchField->text().isEmpty() && fGroupList != nullptr)
        doFilterGroups(beep);
}

void GroupViewController::doFilterGroups(bool beepWhenEmpty)
{
    // The search starts from the whole chosen list, not from the previous result, so deleting a
    // letter brings lines back.
    CGroupList* list = fGroupList != nullptr ? fGroupList : fWorld.firstList(CGroupList::kFullList);
    if (list == nullptr)
        return;
    const QString text = fSearchField->text();
    if (text.isEmpty()) {
        const bool had = fSearchResult != nullptr;
        fSearchResult.reset();
        // With the result gone, rowList() is the chosen list again. It may have missed a sort made
        // while the result was shown, so it is sorted now.
        sortShown();
        reloadData();
        if (!had)
            return;
        return;
    }
    const QByteArray bytes = text.toUtf8();
    // The limit is in UTF-8 bytes, not characters. A longer text leaves the rows as they are.
    if (bytes.size() > kMaxSearchBytes)
        return;
    const int type = searchType();
    // Built aside first, so that a failure that returns early leaves the earlier result on screen.
    std::unique_ptr<CGroupList> result;
    try {
        result = list->MatchGroups(static_cast<std::int16_t>(type), std::string_view(bytes.constData(),
                                                                                   static_cast<std::size_t>(bytes.size())),
                                   false);
    } catch (const OSErr&) {
        // A failing regular expression goes on to show an empty result, while the other types keep
        // the rows already shown.
        if (type != kGroupRegexType)
            return;
    } catch (const std::bad_alloc&) {
        return;
    }
    // Reached with no result, among other cases after a failed regular expression. An empty list
    // is used so that the table shows no matches; a null result would make rowList() show
    // everything.
    if (!result)
        result = std::make_unique<CGroupList>(CGroupList::kMatchResult, list->GetAccount());
    fSearchResult = std::move(result);
    if (fSearchResult->GetGroupCount() > 0)
        sortShown();
    reloadData();
    // An empty result from a list that is not loaded says nothing about the search, so it makes no
    // sound.
    if (beepWhenEmpty && list->IsLoaded() && fSearchResult->GetGroupCount() == 0)
        beep();
}

void GroupViewController::focusSearchField()
{
    fSearchField->setFocus();
}

// Places the field to the right of the anchor. Suppose a gap of 8, a maximum of 200 and a minimum
// of 100, with the anchor ending at 100. In a view 500 wide, 384 are available, so the field is
// 200 wide at x 292 and ends 8 before the edge. In a view 180 wide, 64 are available, so it is 100
// wide and moves left from 108 to 72.
QRect GroupViewController::searchFieldFrame(const QRect& anchor, int viewWidth, int height)
{
    int x = anchor.x() + anchor.width() + kSearchGap;
    const int available = viewWidth - kSearchGap - x;
    int width = available;
    if (available > kSearchMaxWidth) {
        width = kSearchMaxWidth;
        x += available - kSearchMaxWidth;
    } else if (available < kSearchMinWidth) {
        width = kSearchMinWidth;
        x -= kSearchMinWidth - available;
        // The field may slide left over the buttons, but not past this offset from the anchor's
        // left edge; in a very narrow view it then extends further right instead.
        x = std::max(x, anchor.x() + kSearchMinOffset);
    }
    return QRect(x, (kFilterBarHeight - height) / 2, width, height);
}

void GroupViewController::resizeGroupView()
{
    // The field follows the subscribe button in the add groups window and for the full list, and
    // the add button otherwise, so it has to be placed again when the segment changes.
    const QToolButton* anchor =
        (fAddGroupsWindow || selectedSegment() == kSegmentFull) ? fSubscribeButton : fAddButton;
    // Leaving 4 pixels of the bar's height keeps at least 2 above and below the centred field.
    const int height = std::min(fSearchField->sizeHint().height(), kFilterBarHeight - 4);
    fSearchField->setGeometry(searchFieldFrame(anchor->geometry(), fFilterView->width(), height));
}

// Lays the controls out from left to right; x moves on past hidden buttons too. With three
// segments at the minimum of 60 each, the segments start at 44, retrieve is at 230, the separator
// at 260, subscribe at 266 and add at 296.
void GroupViewController::layoutBars()
{
    constexpr int kTop = 3;
    constexpr int kButton = 22;
    int x = 6;
    fAccountsButton->setGeometry(x, kTop, 34, kButton);
    x += 34 + 4;
    const int segmentsWidth = std::max(fAllOrNew->sizeHint().width(), fAllOrNew->segmentCount() * 60);
    fAllOrNew->setGeometry(x, kTop, segmentsWidth, kButton);
    x += segmentsWidth + 6;
    fRetrieveButton->setGeometry(x, kTop, 26, kButton);
    x += 26 + 4;
    fVertSeparator->setGeometry(x, kTop + 1, 2, kButton - 2);
    x += 2 + 4;
    fSubscribeButton->setGeometry(x, kTop, 26, kButton);
    x += 26 + 4;
    fAddButton->setGeometry(x, kTop, 26, kButton);
    // Has to come last, because the search field is placed from the geometry of the buttons set
    // above.
    resizeGroupView();
}

void GroupViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBars();
}

// ---------------------------------------------------------------------------
// Columns

std::pair<bool, bool> GroupViewController::columnFlags() const
{
    // The stored list holds the count flag first and the status flag second. Missing entries read
    // as shown, so a stored list of just false hides the count and keeps the status.
    const QVariantList flags = fDefaults.objectForKey(QStringLiteral("GroupColumns")).toList();
    const bool count = flags.size() > 0 ? flags[0].toBool() : true;
    const bool status = flags.size() > 1 ? flags[1].toBool() : true;
    return {count, status};
}

void GroupViewController::storeColumnFlags(bool count, bool status)
{
    fDefaults.setObjectForKey(QStringLiteral("GroupColumns"), QVariantList{count, status});
}

// Sets column visibility and the menu's check marks together. The add groups window shows names
// alone and ignores the stored flags.
void GroupViewController::initColumns()
{
    // The add groups window gets no autosave name here, so its reduced columns stay out of the
    // layout kept under this name.
    if (!fAddGroupsWindow)
        fTableView->setAutosaveName(QStringLiteral("NewsgroupListColumns"));
    const auto [count, status] = fAddGroupsWindow ? std::pair<bool, bool>(false, false) : columnFlags();
    fTableView->setColumnHidden(kColumnCount, !count);
    fTableView->setColumnHidden(kColumnStatus, !status);
    for (QAction* item : fColumnMenu->actions())
        item->setChecked(item->data().toInt() == kCountColumnTag ? count : status);
    adjustColumnResizing();
    fTableView->updateCountColumn();
}

// Flips the stored flag of one column and makes the table follow. An unknown tag changes no flag.
void GroupViewController::adjustColumn(int tag)
{
    auto [count, status] = columnFlags();
    const int column = tag == kCountColumnTag ? kColumnCount : tag == kStatusColumnTag ? kColumnStatus : -1;
    if (column < 0) {
        storeColumnFlags(count, status);
        return;
    }
    bool& flag = column == kColumnCount ? count : status;
    const bool shown = !fTableView->isColumnHidden(column);
    flag = !flag;
    storeColumnFlags(count, status);
    // The stored flag and the table can differ. If the column is already visible and the flag has
    // just turned on, the two now agree and nothing more is needed.
    if (shown && flag)
        return;
    fTableView->setColumnHidden(column, !flag);
    // A column that comes back is fitted to its contents, so that it does not reappear at an
    // unsuitable width.
    if (flag)
        fTableView->resizeColumnToContents(column);
    for (QAction* item : fColumnMenu->actions())
        item->setChecked(item->data().toInt() == kCountColumnTag ? count : status);
    adjustColumnResizing();
    // Saved at the end, so that the stored layout includes the new visibility and width.
    fTableView->saveColumnState();
}

void GroupViewController::adjustColumnResizing()
{
    QHeaderView* header = fTableView->horizontalHeader();
    // The last visible column fills the remaining width, while count and status can still be
    // resized by hand.
    header->setStretchLastSection(true);
    for (int column : {kColumnCount, kColumnStatus})
        header->setSectionResizeMode(column, QHeaderView::Interactive);
}

void GroupViewController::beep() const
{
    kit::Services::sound().beep();
}

}  // namespace varn::ui::groups
