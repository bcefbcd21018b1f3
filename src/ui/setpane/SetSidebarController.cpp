/*
 * Runs a narrow sidebar: five view buttons, a set menu, a count label that shares its place with a
 * spinner, two pull-down menus and a strip of progress rows. loadView builds the widgets once and
 * has to come before swappedIn, which connects the strip to the shared progress relay; swappedOut
 * disconnects it. The host tells which set and view are shown, and the label, spinner, highlight
 * and menus are derived from that on each update. Commands enter through perform, which handles
 * them here or passes them to the set pane, the browser or the application. The view owns the
 * widgets, so their pointers are cleared when it is destroyed.
 */
#include "ui/setpane/SetSidebarController.h"

#include "foundation/LocalizedStrings.h"
#include "foundation/TextUtilities.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CGroupSet.h"
#include "store/ErrorLog.h"
#include "ui/base/CircularProgressIndicator.h"
#include "ui/base/Guarded.h"
#include "ui/base/HoverButtonCell.h"
#include "ui/base/SetMenuButton.h"
#include "ui/base/ThemeColorManager.h"
#include "ui/base/ToolbarMenuSources.h"
#include "ui/browser/ProgressRelay.h"
#include "ui/browser/ProgressWorld.h"
#include "ui/browser/SetProgressAreaController.h"
#include "ui/kit/Services.h"
#include "ui/setpane/SetCommandMenus.h"
#include "ui/setpane/SetPaneImages.h"
#include "ui/setpane/SetProgressAreaView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace varn::ui::setpane {

SidebarHost::~SidebarHost() = default;
SidebarSetPane::~SidebarSetPane() = default;
SidebarSource::~SidebarSource() = default;

// The set menu's choice selects the set in the set pane.
class SidebarSelection final : public SetPaneSelection {
public:
    explicit SidebarSelection(SidebarSetPane& pane) : fPane(pane) {}
    void selectSetWithID(std::int32_t id) override { fPane.selectSetID(id); }

private:
    SidebarSetPane& fPane;
};

namespace {

constexpr std::size_t kSidebarNameBytes = 255;
constexpr int kSidebarArchiveTag = 1;
constexpr int kSidebarFolderTag = 2;

// destination() turns these values into one of the responders in fTargets.
enum SidebarDestination { kSidebarToSetPane, kSidebarToBrowser, kSidebarToApplication };

// Commands passed on unchanged (to: another name at the destination).
struct SidebarRoute {
    const char* selector;
    SidebarDestination to;
    const char* as = nullptr;
};

// perform searches this table before the sidebar's own commands, so a selector listed here never
// reaches the code for those. A non-null third value replaces the selector on the way: "download:"
// arrives at the browser as "downloadDisplayed:".
constexpr std::array kSidebarRoutes{
    SidebarRoute{"unrarPassword:", kSidebarToSetPane, nullptr},
    SidebarRoute{"deleteFinishedSets:", kSidebarToSetPane, nullptr},
    SidebarRoute{"deleteSelectedSet:", kSidebarToSetPane, nullptr},
    SidebarRoute{"sortBy:", kSidebarToSetPane, nullptr},
    SidebarRoute{"queue:", kSidebarToSetPane, nullptr},
    SidebarRoute{"unQueue:", kSidebarToSetPane, nullptr},
    SidebarRoute{"pauseSet:", kSidebarToApplication, nullptr},
    SidebarRoute{"resumeSet:", kSidebarToApplication, nullptr},
    SidebarRoute{"stopAll:", kSidebarToApplication, nullptr},
    SidebarRoute{"showErrorsWindow:", kSidebarToApplication, nullptr},
    SidebarRoute{"showPrefWindow:", kSidebarToApplication, nullptr},
    SidebarRoute{"clearSelectedSet:", kSidebarToBrowser, "clearSelectedSets:"},
    SidebarRoute{"latestAll:", kSidebarToBrowser, nullptr},
    SidebarRoute{"latestSelected:", kSidebarToBrowser, nullptr},
    SidebarRoute{"moreSelected:", kSidebarToBrowser, nullptr},
    SidebarRoute{"markAllRead:", kSidebarToBrowser, nullptr},
    SidebarRoute{"showLog:", kSidebarToBrowser, nullptr},
    SidebarRoute{"downloadAll:", kSidebarToBrowser, nullptr},
    SidebarRoute{"downloadSetAgain:", kSidebarToBrowser, nullptr},
    SidebarRoute{"download:", kSidebarToBrowser, "downloadDisplayed:"},
    SidebarRoute{"downloadSelected:", kSidebarToBrowser, "downloadSelectedSet:"},
};

// The sidebar's own commands, and those that do nothing in the sidebar.
constexpr std::array<std::string_view, 11> kSidebarOwnCommands{
    "newItem:", "limitOverall:", "limitConnection:", "editSelectedSet:", "setTheme:", "renameSelectedSet:",
    "showSet:", "showSearch:", "showGroups:", "showDrafts:", "showSent:"};
// respondsTo accepts these and perform reports them as handled, so they count as known commands
// although nothing happens.
constexpr std::array<std::string_view, 3> kSidebarIgnoredCommands{"selectSet:", "toggleDownloadsView:",
                                                           "hideDownloadActivity:"};

// The result points into the constant table and stays valid; null means the command is not passed
// on.
const SidebarRoute* sidebarRouteFor(std::string_view selector)
{
    for (const SidebarRoute& route : kSidebarRoutes)
        if (selector == route.selector)
            return &route;
    return nullptr;
}

template <class Names>
bool sidebarListed(const Names& names, std::string_view selector)
{
    return std::find(names.begin(), names.end(), selector) != names.end();
}

// The view buttons' pictures: normal, highlight in the system look,
// highlight in the dark theme.
struct SidebarButtonImages {
    const char* normal;
    const char* system;
    const char* dark;
};
// The order is that of the Button values and of the names and tips in loadView, because one index
// serves them all. A change of order has to be made in all of these places.
constexpr std::array<SidebarButtonImages, 5> kSidebarButtonImages{{
    {"SetSBSetMed3", "SetSBSetDark3", "SetSBSetLight4"},
    {"SetSBSearchMed", "SetSBSearchDark", "SetSBSearchLight2"},
    {"SetSBGroupsMedAlt", "SetSBGroupsDarkAlt", "SetSBGroupsLightAlt"},
    {"SetSBDraftMed", "SetSBDraftDark", "SetSBDraftLight2"},
    {"SetSBSentMed", "SetSBSentDark", "SetSBSentLight2"},
}};

// dark means theme 0 in the callers, and button has to be 0 to 4, since the index is not checked.
QString sidebarHighlightImage(int button, bool dark)
{
    const SidebarButtonImages& images = kSidebarButtonImages[std::size_t(button)];
    return QString::fromLatin1(dark ? images.dark : images.system);
}

std::string sidebarAlertText(const char* key) { return LocalizedString(key, kAlertsStringTable); }

}  // namespace

// NZB sets use display type 1, subscriptions use their own setting and other sets use type 0, the
// unread count. A subscription setting outside 0 to 4 falls back to 0, so a setting of 7 with 12
// unread shows "12". Type 2 shows nothing, and neither do counts below 1.
QString sidebarCountText(const SidebarCounts& counts)
{
    std::int64_t type = 0;
    if (counts.type == kSetTypeNZB) {
        type = 1;
    } else if (counts.type == kSetTypeSubscription) {
        type = counts.countDisplayType;
        if (type > 4 || type < 0)
            type = 0;
        if (type == 2)
            return {};
    }
    if (type == 1) {
        if (counts.queued < 1)
            return {};
        // Something is queued here even if its size is still 0, so 1024 stands in for the size to
        // keep the badge from being formatted from zero.
        return QString::fromStdString(FormatBadgeSize(counts.queuedSize == 0 ? 1024 : counts.queuedSize));
    }
    const std::int64_t shown = type == 3 ? counts.newCount : type == 4 ? counts.count : counts.unread;
    return shown >= 1 ? QString::number(shown) : QString();
}

// ---- the view

SetSidebarView::SetSidebarView(SetSidebarController& controller, QWidget* parent)
    : ActiveStateView(parent), fController(controller)
{
    setObjectName(QStringLiteral("SetSidebarView"));
    // Qt no longer clears the background with this set, so paintEvent has to fill the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SetSidebarView::paintEvent(QPaintEvent* event)
{
    const int theme = SetSidebarController::theme();
    const bool active = windowIsActive();
    QPainter painter(this);
    // If the colour manager has no colour for this state and theme, light gray is used, so the
    // area is still filled.
    const QColor fill =
        ThemeColorManager::sharedThemeColorManager().sidebarColor(active ? 0 : 1, theme).value_or(Qt::lightGray);
    painter.fillRect(event->rect(), fill);
    if (theme != 0) {
        // A one-pixel line down the right side, for themes other than 0. The layout's right margin
        // of 1 and the button width of kWidth - 1 leave that column free.
        const QRect edge(width() - 1, 0, 1, height());
        if (edge.intersects(event->rect()))
            painter.fillRect(edge, QColor::fromRgbF(0.85F, 0.85F, 0.85F));
    }
}

// ---- the controller

SetSidebarController::SetSidebarController(SidebarHost& host, SidebarSetPane& pane, SetPaneSource& sets,
                                           SidebarSource& source, browser::ProgressWorld& world,
                                           ToolbarMenuSources& menuSources)
    : fHost(host),
      fPane(pane),
      fSets(sets),
      fSource(source),
      fWorld(world),
      fMenuSources(menuSources),
      fSelection(std::make_unique<SidebarSelection>(pane))
{
}

SetSidebarController::~SetSidebarController()
{
    // The observers capture this, so they go before anything they use. Deleting the view comes
    // last: its destroyed handler still writes to this controller's members, which are alive until
    // the body ends.
    fObservers.reset();
    if (fInRelay && fArea != nullptr)
        browser::ProgressRelay::shared().setSidebarArea(nullptr);
    delete fView.data();
}

// Read from the defaults at each call, so a stored change takes effect at the next update without
// a cached copy to refresh. Theme 0 is the dark one.
int SetSidebarController::theme()
{
    return int(platform::UserDefaultsStore::Standard().IntegerForKey(kThemeKey));
}

void SetSidebarController::loadView(QWidget* parent)
{
    // A second call keeps the existing view. fView turns null by itself when the view is
    // destroyed, so the view can then be built again.
    if (fView != nullptr)
        return;
    fView = new SetSidebarView(*this, parent);
    fView->setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(fView);
    column->setContentsMargins(0, 6, 1, 0);
    column->setSpacing(2);

    const char* names[5] = {"SidebarSetButton", "SidebarSearchButton", "SidebarGroupsButton",
                            "SidebarDraftsButton", "SidebarSentButton"};
    const char* tips[5] = {"Show Set", "Search", "Newsgroups", "Drafts", "Sent"};
    for (int i = 0; i < 5; ++i) {
        auto* button = new QToolButton(fView);
        button->setObjectName(QString::fromLatin1(names[i]));
        button->setToolTip(QObject::tr(tips[i]));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIconSize(QSize(24, 24));
        button->setFixedSize(kWidth - 1, 34);
        fButtons[i] = button;
        fHover[i] = new HoverButtonCell(button);
        column->addWidget(button);
    }
    // The view is the context object of these connections, so they end with it. Only the Set
    // button changes the highlight directly, through showSet; the other four just ask the host,
    // and the highlight moves when searchDisplayed or one of its siblings is called.
    QObject::connect(fButtons[0], &QAbstractButton::clicked, fView, [this] { showSet(); });
    QObject::connect(fButtons[1], &QAbstractButton::clicked, fView, [this] { fHost.showSearch(); });
    QObject::connect(fButtons[2], &QAbstractButton::clicked, fView, [this] { fHost.showGroups(); });
    QObject::connect(fButtons[3], &QAbstractButton::clicked, fView, [this] { fHost.showDrafts(); });
    QObject::connect(fButtons[4], &QAbstractButton::clicked, fView, [this] { fHost.showSent(); });

    fSetMenuButton = new SetMenuButton(fMenuSources, fView);
    fSetMenuButton->setObjectName(QStringLiteral("SidebarSetMenuButton"));
    fSetMenuButton->setFlat(true);
    fSetMenuButton->setFocusPolicy(Qt::NoFocus);
    fSetMenuButton->setFixedSize(kWidth - 1, 22);
    // The menu button gets a bare pointer; fSelection keeps ownership and lives as long as this
    // controller.
    fSetMenuButton->setBrowserController(fSelection.get());
    column->addWidget(fSetMenuButton);
    // This hover cell is not kept in fHover, which covers the five view buttons. updateButtons
    // finds it again as a child of the menu button.
    new HoverButtonCell(fSetMenuButton);

    // The count label, and the spinner in its place while the shown
    // subscription updates.
    auto* countRow = new QWidget(fView);
    countRow->setFixedHeight(18);
    auto* countLayout = new QHBoxLayout(countRow);
    countLayout->setContentsMargins(0, 0, 0, 0);
    fLabel = new QLabel(countRow);
    fLabel->setObjectName(QStringLiteral("SidebarUnreadLabel"));
    fLabel->setTextFormat(Qt::PlainText);
    fLabel->setAlignment(Qt::AlignCenter);
    QFont small = fLabel->font();
    small.setPointSizeF(10);
    fLabel->setFont(small);
    countLayout->addWidget(fLabel, 1);
    fSpinner = new CircularProgressIndicator(countRow);
    fSpinner->setFixedSize(16, 16);
    fSpinner->setMaxValue(1);
    fSpinner->setCurrentValue(0);
    fSpinner->setLocation(1);
    fSpinner->hide();
    countLayout->addWidget(fSpinner, 0, Qt::AlignCenter);
    column->addWidget(countRow);

    auto* popUps = new QWidget(fView);
    auto* popUpRow = new QHBoxLayout(popUps);
    popUpRow->setContentsMargins(4, 0, 4, 0);
    fAddButton = new SetPullDownButton(popUps);
    fActionButton = new SetPullDownButton(popUps);
    fAddButton->setObjectName(QStringLiteral("SidebarAddButton"));
    fActionButton->setObjectName(QStringLiteral("SidebarActionButton"));
    popUpRow->addWidget(fAddButton);
    popUpRow->addWidget(fActionButton);
    column->addWidget(popUps);
    column->addStretch(1);

    fAddMenu = makePullDownMenu(fView, sidebarAddEntries());
    fActionMenu = makePullDownMenu(fView, generalSetEntries());
    // No button shows this menu; it is the source of the copies in fNZBContextual.
    fNZBMenu = makePullDownMenu(fView, nzbSetEntries());
    fAddButton->setMenu(fAddMenu);
    fActionButton->setMenu(fActionMenu);
    // Menu commands are aimed at this controller, which handles them or passes them on in perform.
    auto self = [this](const QAction*) -> kit::Responder* { return this; };
    new TargetedMenu(fAddMenu, self);
    // Refilled through fillMenu, because the entries depend on the type of the set shown at that
    // time. The 1 is the keep value for a pull-down menu; the view's context menu below uses 0.
    new TargetedMenu(fActionMenu, self, [this](QMenu& menu) { fillMenu(menu, 1); });

    // The progress rows at the foot, 30 points each.
    fArea = new SetProgressArea(fView, QPoint(0, 0), fWorld);
    fArea->controller().setSideBarMode(true);
    fArea->hideProgressArea(false);

    updateButtons();
    applyPopUpImages();
    // Label and spinner take the theme's active colour.
    highlightButton(Button::Set);
    fLabel->clear();

    // buildContextualMenu
    fActionContextual = std::make_unique<QMenu>();
    fNZBContextual = std::make_unique<QMenu>();
    appendCopiesOfItems(*fActionMenu, 1, *fActionContextual);
    appendCopiesOfItems(*fNZBMenu, 1, *fNZBContextual);
    fViewMenu = std::make_unique<QMenu>();
    fViewMenu->setObjectName(QStringLiteral("SidebarViewMenu"));
    new TargetedMenu(fViewMenu.get(), self, [this](QMenu& menu) { fillMenu(menu, 0); });
    fView->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(fView, &QWidget::customContextMenuRequested, fView,
                     [this](const QPoint& at) { fViewMenu->popup(fView->mapToGlobal(at)); });

    // Both table notifications only schedule a repaint of the view; the label and spinner are not
    // touched by them.
    fObservers = std::make_unique<kit::Observers>();
    for (const char* name : {"RedrawSetTable", "ReloadSetTable"})
        fObservers->add(name, nullptr, [this](const platform::Notification&) {
            if (fView)
                fView->update();
        });
    fObservers->add("ThemeCollapsedChanged", nullptr, [this](const platform::Notification&) { updateForTheme(); });
    // The view can die before this controller, for instance with its parent widget. The handler
    // then stops the observers, takes the strip out of the relay and clears the widget pointers,
    // so that later calls meet null and return early.
    QObject::connect(fView, &QObject::destroyed, [this] {
        fObservers.reset();
        if (fInRelay)
            browser::ProgressRelay::shared().setSidebarArea(nullptr);
        fInRelay = false;
        fArea = nullptr;
        fLabel = nullptr;
        fSpinner = nullptr;
        fSetMenuButton = nullptr;
        fAddButton = fActionButton = nullptr;
        for (QAbstractButton*& button : fButtons)
            button = nullptr;
        for (HoverButtonCell*& hover : fHover)
            hover = nullptr;
    });
    // Last, because it sets the highlight and the label and so needs every widget made above.
    initFromSetView();
}

// Null before loadView and after the view is destroyed, so callers have to check it.
browser::SetProgressAreaController* SetSidebarController::progressAreaController() const
{
    return fArea != nullptr ? &fArea->controller() : nullptr;
}

void SetSidebarController::refreshProgressView()
{
    if (browser::SetProgressAreaController* area = progressAreaController())
        area->refreshAll();
}

QAbstractButton* SetSidebarController::button(Button which) const { return fButtons[int(which)]; }

// ---- theme

void SetSidebarController::setTheme(int tag)
{
    // Only the two known themes are stored; another tag leaves both the setting and the look as
    // they are.
    if (tag != 0 && tag != 1)
        return;
    // Stored before the update, because updateForTheme and the methods it calls read the theme
    // back from the defaults.
    platform::UserDefaultsStore::Standard().SetObjectForKey(kThemeKey, platform::PropertyValue(std::int64_t(tag)));
    updateForTheme();
}

// Gives all five view buttons their normal picture, the highlighted one too. updateForTheme
// therefore calls highlightButton right after it, and another caller would have to do the same.
void SetSidebarController::updateButtons()
{
    if (fView == nullptr)
        return;
    const bool dark = theme() == 0;
    setButtonImage(fSetMenuButton, QStringLiteral("SetSBMenuMed"));
    setButtonImageRole(fSetMenuButton, kAlternateImageRole, QStringLiteral("SetSBMenuBL"));
    const QString menuHover = dark ? QStringLiteral("SetSBMenuLight2") : QStringLiteral("SetSBMenuDark");
    setButtonImageRole(fSetMenuButton, kHoverImageRole, menuHover);
    // The cell made in loadView is looked up among the button's children, as no member refers to
    // it.
    if (auto* hover = fSetMenuButton->findChild<HoverButtonCell*>())
        hover->setHoverImage(setPaneIcon(menuHover));
    for (int i = 0; i < 5; ++i) {
        const QString highlight = sidebarHighlightImage(i, dark);
        setButtonImage(fButtons[i], QString::fromLatin1(kSidebarButtonImages[std::size_t(i)].normal));
        setButtonImageRole(fButtons[i], kAlternateImageRole, highlight);
        setButtonImageRole(fButtons[i], kHoverImageRole, highlight);
        fHover[i]->setHoverImage(setPaneIcon(highlight, fButtons[i]->iconSize()));
    }
}

// The label stands out only while the Set button is highlighted; with another view shown it is the
// same gray in both themes. It reads fHighlighted, so that has to be set first.
QColor SetSidebarController::labelColor() const
{
    const bool dark = theme() == 0;
    if (fHighlighted != Button::Set)
        return QColor::fromRgbF(0.52F, 0.56F, 0.56F);
    return dark ? QColor::fromRgbF(0.87F, 0.87F, 0.87F) : QColor::fromRgbF(0.41F, 0.43F, 0.49F);
}

void SetSidebarController::highlightButton(Button which)
{
    // Set before the check for a view and before labelColor is called, which chooses the colour by
    // it.
    fHighlighted = which;
    if (fView == nullptr)
        return;
    const bool dark = theme() == 0;
    for (int i = 0; i < 5; ++i) {
        const QString highlight = sidebarHighlightImage(i, dark);
        // Each button is written, not just the new one, so the previously highlighted button gets
        // its normal picture back.
        setButtonImage(fButtons[i], i == int(which) ? highlight : QString::fromLatin1(kSidebarButtonImages[std::size_t(i)].normal));
        setButtonImageRole(fButtons[i], kAlternateImageRole, highlight);
    }
    const QColor colour = labelColor();
    QPalette palette = fLabel->palette();
    palette.setColor(QPalette::WindowText, colour);
    fLabel->setPalette(palette);
    fSpinner->setColor(colour);
    fHover[int(which)]->forgetOldImage();
}

void SetSidebarController::applyPopUpImages()
{
    const bool dark = theme() == 0;
    fAddButton->setNormalImage(QStringLiteral("SetSBAddMed"));
    fAddButton->setPushedImage(dark ? QStringLiteral("SetSBAddLight") : QStringLiteral("SetSBAddDark"));
    fActionButton->setNormalImage(QStringLiteral("SetSBActionMed"));
    fActionButton->setPushedImage(dark ? QStringLiteral("SetSBActionLight") : QStringLiteral("SetSBActionDark"));
    // The pushed picture has a version for either theme, but the alternate role names a picture
    // only in theme 0; otherwise an empty name replaces the earlier one.
    setButtonImageRole(fAddButton, kAlternateImageRole, dark ? QStringLiteral("SetSBAddLight") : QString());
    setButtonImageRole(fActionButton, kAlternateImageRole, dark ? QStringLiteral("SetSBActionLight") : QString());
}

void SetSidebarController::updateForTheme()
{
    if (fView == nullptr)
        return;
    // The order matters: updateButtons resets every view button to its normal picture, and
    // highlightButton then restores the highlighted one and recolours the label and spinner.
    updateButtons();
    highlightButton(fHighlighted);
    applyPopUpImages();
    fView->update();
    fArea->controller().updateTheme();
    for (QAbstractButton* button : fButtons)
        button->update();
    fLabel->update();
}

// ---- the view buttons

void SetSidebarController::initFromSetView()
{
    // The first state that holds wins, in the order search, newsgroups, Sent, Drafts. If none
    // holds, the set list is taken as shown.
    if (fHost.displayingSearchView())
        highlightButton(Button::Search);
    else if (fHost.displayingGroupsView())
        highlightButton(Button::Groups);
    else if (fHost.showingSent())
        highlightButton(Button::Sent);
    else if (fHost.showingDrafts())
        highlightButton(Button::Drafts);
    else
        highlightButton(Button::Set);
    updateUnreadLabel();
}

void SetSidebarController::setDisplayed(bool displayed)
{
    // A view going away changes nothing here; the highlight moves when another view reports that
    // it is displayed. One button is thus highlighted at all times. The four methods below follow
    // the same rule.
    if (displayed)
        highlightButton(Button::Set);
}

void SetSidebarController::searchDisplayed(bool displayed)
{
    if (displayed)
        highlightButton(Button::Search);
}

void SetSidebarController::groupsDisplayed(bool displayed)
{
    if (displayed)
        highlightButton(Button::Groups);
}

void SetSidebarController::draftsDisplayed(bool displayed)
{
    if (displayed)
        highlightButton(Button::Drafts);
}

void SetSidebarController::sentDisplayed(bool displayed)
{
    if (displayed)
        highlightButton(Button::Sent);
}

void SetSidebarController::showSet()
{
    // The host acts first, so the label is then filled from the set it reports as displayed.
    fHost.setTableClicked();
    setDisplayed(true);
    updateUnreadLabel();
}

// The label is refreshed as well when the set is not updating, because updateProgress then goes
// through killProgress.
void SetSidebarController::updateSet() { updateProgress(); }

bool SetSidebarController::displayedIsNZB()
{
    const SetRef set = fHost.displayedSet();
    // No displayed set counts as NZB, so the NZB entries are the ones offered when nothing is
    // shown.
    return set == nullptr || fSets.typeOf(set) == kSetTypeNZB;
}

// Dereferences menus made in loadView, so it may only be called after that.
QMenu& SetSidebarController::contextualMenu() { return displayedIsNZB() ? *fNZBContextual : *fActionContextual; }

// Existing entries are replaced by copies, which leaves the two master menus unchanged for the
// next refill.
void SetSidebarController::fillMenu(QMenu& menu, int keep) { refillWithCopies(menu, keep, contextualMenu()); }

// ---- count label and spinner

void SetSidebarController::updateUnreadLabel()
{
    if (fLabel == nullptr)
        return;
    // Cleared first, so the count of an earlier set does not linger when no set is displayed.
    fLabel->clear();
    const SetRef set = fHost.displayedSet();
    if (set == nullptr)
        return;
    fLabel->setText(sidebarCountText(fSource.countsOf(set)));
}

// Chooses between label and spinner. The spinner shows only for a subscription that is updating:
// it runs without a measure until the tracker has values, then follows them. In every other case
// killProgress brings the label back.
void SetSidebarController::updateProgress()
{
    if (fSpinner == nullptr)
        return;
    const SetRef set = fHost.displayedSet();
    if (set == nullptr || fSets.typeOf(set) != kSetTypeSubscription || !fSets.isUpdating(set)) {
        killProgress();
        return;
    }
    // The tracker's values are copied under its own lock.
    const std::optional<TrackerSnapshot> tracker = fSets.trackerSnapshot(set);
    // The set is updating but has no tracker values yet, so there is nothing to measure against.
    if (!tracker) {
        beginProgress();
        return;
    }
    fLabel->hide();
    const SpinnerValues values = spinnerValuesFor(*tracker);
    if (!values.indeterminate) {
        // The maximum is written only when it differs, so repeated updates of one run change just
        // the current value.
        if (fSpinner->maxValue() != values.maximum)
            fSpinner->setMaxValue(values.maximum);
        fSpinner->setIsIndeterminate(false);
        fSpinner->setCurrentValue(values.current);
    } else {
        fSpinner->setIsIndeterminate(true);
        fSpinner->startAnimation();
    }
    fSpinner->show();
}

// The spinner takes the label's place, so the label is hidden before it shows. killProgress is the
// way back.
void SetSidebarController::beginProgress()
{
    if (fSpinner == nullptr)
        return;
    fLabel->hide();
    fSpinner->setMaxValue(1);
    fSpinner->setCurrentValue(0);
    fSpinner->setIsIndeterminate(true);
    fSpinner->startAnimation();
    fSpinner->show();
    fSpinner->update();
}

void SetSidebarController::killProgress()
{
    if (fSpinner == nullptr)
        return;
    fSpinner->stopAnimation();
    fSpinner->hide();
    // The text is renewed while the label is still hidden, since the counts may have changed
    // during the update; the label then appears with the new value.
    updateUnreadLabel();
    fLabel->show();
}

// Besides the spinner, it brings the strip up to date with transfers that were already running, as
// swappedIn needs when the sidebar joins in the middle of one.
void SetSidebarController::checkProgress()
{
    updateProgress();
    if (fArea == nullptr)
        return;
    // Uploads and downloads are checked separately, so both calls are made when both are running.
    if (fWorld.uploadsInProgress() > 0)
        fArea->controller().uploadStarting();
    if (fWorld.downloadsInProgress() > 0)
        fArea->controller().downloadDelayOver();
}

void SetSidebarController::swappedIn()
{
    // Does nothing until loadView has made the strip.
    if (fArea == nullptr)
        return;
    browser::ProgressRelay::shared().setSidebarArea(&fArea->controller());
    // Remembers that the relay holds this sidebar's strip, so that swappedOut, the destructor and
    // the view's destroyed handler know they have to take it out.
    fInRelay = true;
    initFromSetView();
    checkProgress();
}

void SetSidebarController::swappedOut()
{
    // The relay is cleared only if this controller registered its strip; otherwise the call could
    // remove one set by somebody else.
    if (fInRelay)
        browser::ProgressRelay::shared().setSidebarArea(nullptr);
    fInRelay = false;
    killProgress();
}

// ---- new items and rename

void SetSidebarController::newItem(int tag)
{
    // Tag 0 goes to the set pane and tag 3 to the application, each only if that target is set.
    // Tags 1 and 2 ask for a name here, and other tags do nothing.
    if (tag == 0) {
        if (fTargets.setPane != nullptr)
            fTargets.setPane->perform("newSub:", kit::Sender::menuItem(tag));
    } else if (tag == 3) {
        if (fTargets.application != nullptr)
            fTargets.application->perform("openShowSheet:", kit::Sender::menuItem(tag));
    } else if (tag == kSidebarArchiveTag || tag == kSidebarFolderTag) {
        askForNewName(tag);
    }
}

void SetSidebarController::askForNewName(int tag)
{
    // Any tag but the archive one is treated as a folder, so newItem lets only the two tags
    // through.
    const bool archive = tag == kSidebarArchiveTag;
    kit::AlertRequest request;
    request.style = kit::AlertStyle::kInformational;
    request.message = sidebarAlertText(archive ? "ALERTS_NewArchiveName" : "ALERTS_NewFolderName");
    request.informative = sidebarAlertText(archive ? "ALERTE_NewArchiveName" : "ALERTE_NewFolderName");
    request.buttons = {sidebarAlertText("Save"), sidebarAlertText("Cancel")};
    request.accessory = kit::AlertAccessory::kTextField;
    request.accessoryValue = (archive ? QObject::tr("New Archive") : QObject::tr("New Folder")).toStdString();
    request.accessoryWidth = 200;
    request.accessoryHeight = 24;
    // The answer comes later, when the controller may be gone. Its destructor deletes the view, so
    // the answer handler tests this pointer before it uses this.
    QPointer<SetSidebarView> view = fView;
    kit::Services::alerts().beginSheet(fHost.window(), request, [this, view, tag](const kit::AlertAnswer& answer) {
        if (view == nullptr || answer.button != kit::kAlertFirstButtonReturn)
            return;
        createNamed(tag, answer.accessoryValue);
    });
}

void SetSidebarController::createNamed(int tag, const std::string& text)
{
    // Names are kept in 255 bytes, cut at a character boundary.
    const std::string name = text.substr(0, Utf8CutLength(text.data(), text.size(), kSidebarNameBytes));
    // An empty name ends in a beep; the sheet is not opened again and nothing is created.
    if (name.empty()) {
        kit::Services::sound().beep();
        return;
    }
    const bool archive = tag == kSidebarArchiveTag;
    SetRef made = nullptr;
    guarded([&] { made = fSource.createSet(archive ? kSetTypeArchive : kSetTypeFolder, name); },
            archive ? "The new archive could not be made" : "The new folder could not be made");
    // made stays null when the creation does not complete, and then nothing is announced or
    // selected.
    if (made == nullptr)
        return;
    // The set is announced before it is selected, so that observers hear of it before the pane is
    // asked to show it. Only a new archive is selected; a new folder leaves the selection alone.
    platform::UserInfo info;
    info["SetPointer"] = made;
    platform::NotificationCenter::Default().Post("SetAdded", nullptr, info);
    if (archive)
        fPane.selectSet(made);
}

// The field starts with the current name of the displayed set. Nothing is renamed until the sheet
// is answered with its first button, and the set to rename is looked up again at that point.
void SetSidebarController::renameSelectedSet()
{
    const SetRef set = fHost.displayedSet();
    if (set == nullptr)
        return;
    kit::AlertRequest request;
    request.style = kit::AlertStyle::kInformational;
    request.message = sidebarAlertText("ALERTS_NewName");
    request.informative = sidebarAlertText("ALERTE_NewName");
    request.buttons = {sidebarAlertText("Save"), sidebarAlertText("Cancel")};
    request.accessory = kit::AlertAccessory::kTextField;
    request.accessoryValue = fSets.nameBytes(set);
    request.accessoryWidth = 200;
    request.accessoryHeight = 24;
    QPointer<SetSidebarView> view = fView;
    kit::Services::alerts().beginSheet(fHost.window(), request, [this, view](const kit::AlertAnswer& answer) {
        // As in askForNewName, a null view means this controller may no longer exist, so this
        // check comes before any use of fHost.
        if (view == nullptr || answer.button != kit::kAlertFirstButtonReturn)
            return;
        // The set shown now, which the sheet may have outlived.
        const SetRef shown = fHost.displayedSet();
        if (shown == nullptr)
            return;
        if (answer.accessoryValue.empty()) {
            kit::Services::sound().beep();
            return;
        }
        // The whole text: the pane's rename rules decide.
        fPane.renameSet(shown, QString::fromStdString(answer.accessoryValue));
    });
}

// ---- commands

kit::Responder* SetSidebarController::destination(int which) const
{
    // The result may be null when that target is not set, and callers check for it. The
    // application is the default case.
    switch (which) {
    case kSidebarToSetPane: return fTargets.setPane;
    case kSidebarToBrowser: return fTargets.browser;
    default: return fTargets.application;
    }
}

// Has to agree with perform: a new command of the sidebar's own needs both an entry in
// kSidebarOwnCommands and a branch there.
bool SetSidebarController::respondsTo(const std::string& selector) const
{
    return sidebarRouteFor(selector) != nullptr || sidebarListed(kSidebarOwnCommands, selector) || sidebarListed(kSidebarIgnoredCommands, selector);
}

// Tries the routes first, then the ignored commands, then the sidebar's own. False means that the
// selector is not known here, not that the command had no effect.
bool SetSidebarController::perform(const std::string& selector, const kit::Sender& sender)
{
    if (const SidebarRoute* route = sidebarRouteFor(selector)) {
        kit::Responder* target = destination(route->to);
        // A route without a target still counts as handled, so the caller gets true although
        // nothing was sent.
        if (target != nullptr)
            target->perform(route->as != nullptr ? route->as : route->selector, sender);
        return true;
    }
    if (sidebarListed(kSidebarIgnoredCommands, selector))
        return true;
    if (selector == "newItem:")
        newItem(sender.tag());
    else if (selector == "limitOverall:" || selector == "limitConnection:") {
        // The flag is true for the overall limit and false for the one per connection; the tag is
        // passed on as it came.
        if (fTargets.chooseBandwidth)
            fTargets.chooseBandwidth(sender.tag(), selector == "limitOverall:");
    } else if (selector == "editSelectedSet:") {
        // Without a displayed set there is nothing to edit, yet the command still counts as
        // handled.
        if (const SetRef set = fHost.displayedSet())
            fHost.editMessageSet(set);
    } else if (selector == "setTheme:")
        setTheme(sender.tag());
    else if (selector == "renameSelectedSet:")
        renameSelectedSet();
    else if (selector == "showSet:")
        showSet();
    else if (selector == "showSearch:")
        fHost.showSearch();
    else if (selector == "showGroups:")
        fHost.showGroups();
    else if (selector == "showDrafts:")
        fHost.showDrafts();
    else if (selector == "showSent:")
        fHost.showSent();
    else
        return false;
    return true;
}

// Answers in steps: the theme entries from the stored theme, editing from the displayed set's
// type, and the rest from the set pane if there is one. Without a pane, a routed command is
// enabled when its destination exists.
MenuValidation SetSidebarController::validateMenuEntry(std::string_view selector, int tag)
{
    MenuValidation result;
    if (selector == "setTheme:") {
        // The entry whose tag equals the stored theme gets the check mark; theme 1 checks the
        // entry with tag 1.
        result.checked = tag == theme();
        return result;
    }
    const SetRef shown = fHost.displayedSet();
    // Only subscriptions can be edited. With no set displayed, this entry goes on to the checks
    // below like the others.
    if (selector == "editSelectedSet:" && shown != nullptr) {
        result.enabled = fSets.typeOf(shown) == kSetTypeSubscription;
        return result;
    }
    if (kit::Responder* pane = fTargets.setPane) {
        // A pane with the fuller interface decides the whole result, the check mark included; a
        // plain responder can only say whether the entry is enabled.
        if (auto* validating = dynamic_cast<MenuValidating*>(pane))
            return validating->validateMenuEntry(selector, tag);
        result.enabled = pane->validateMenuItem(std::string(selector), kit::Sender::menuItem(tag));
        return result;
    }
    // Without the pane's commands: what has somewhere to go.
    if (const SidebarRoute* route = sidebarRouteFor(selector))
        result.enabled = destination(route->to) != nullptr;
    // A command that is not routed keeps the default values of MenuValidation.
    return result;
}

}  // namespace varn::ui::setpane
