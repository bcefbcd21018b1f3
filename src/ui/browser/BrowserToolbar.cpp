/*
 * Turns an ordered list of string identifiers into toolbar items and keeps that list in the user
 * defaults. Loading, setting or customising the list ends in one rebuild, which drops the old
 * items, makes new ones through itemForIdentifier and then brings the view control and the action
 * menu in line with the current mode. Buttons and menus send selector strings to one shared
 * responder, which is also asked whether the entries of the toolbar's own action menus may be
 * enabled. Bare pointers to the inserted view and action items let mode changes reach them without
 * a search, so they have to be cleared whenever the items go. Nothing appears until
 * loadConfiguration or setItemIdentifiers has been called.
 */
#include "ui/browser/BrowserToolbar.h"
#include "ui/browser/ActionMenu.h"

#include "ui/browser/FlagMenu.h"
#include "ui/browser/ToolbarImages.h"

#include "platform/ProgramResources.h"
#include "ui/base/ArchiveMenuButton.h"
#include "ui/base/DownloadMenuButton.h"
#include "ui/base/ToolbarItems.h"
#include "ui/base/ToolbarMenuSources.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToolbarCustomization.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <optional>

namespace varn::ui::browser {

namespace {

constexpr QSize kButtonSize{42, 27};
constexpr int kSegmentHeight = 25;

QString ToolbarText(const char* text) { return QString::fromUtf8(text); }

QIcon ToolbarImage(const char* name) { return ProgramToolbarImage(name); }

// An item's view: its control over its label.
QWidget* ItemView(QWidget* control, const QString& label)
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(1);
    // updateArchiveMenu and updateActionMenuForMode find the control again by this object name, so
    // a control put into a view without it would no longer be updated.
    control->setObjectName(BrowserToolbar::kControlName);
    layout->addWidget(control, 0, Qt::AlignHCenter);
    // Group items pass an empty label and get the control alone, without a text line below it.
    if (!label.isEmpty()) {
        auto* text = new QLabel(label, view);
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignHCenter);
        QFont font = text->font();
        // A font set in pixels reports a point size of -1, so the size is scaled in whichever unit
        // the font uses. In pixels, 13 becomes 13 * 85 / 100 = 11, while 9 would become 7 and is
        // held at the minimum of 8.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * 0.85);
        else if (font.pixelSize() > 0)
            font.setPixelSize(std::max(8, font.pixelSize() * 85 / 100));
        text->setFont(font);
        layout->addWidget(text, 0, Qt::AlignHCenter);
    }
    return view;
}

// A button item whose menu form is an entry with a submenu.
class MenuFormButtonItem final : public ToolbarButtonItem {
public:
    using ToolbarButtonItem::ToolbarButtonItem;
    // Takes ownership of the submenu and makes a new action for it. An earlier form action is
    // destroyed, so a pointer got from menuFormRepresentation must not be kept across this call.
    // The action copies the label as it is now, so setLabel has to come first.
    void setMenuForm(std::unique_ptr<QMenu> submenu)
    {
        fSubmenu = std::move(submenu);
        fForm = std::make_unique<QAction>(label());
        fForm->setMenu(fSubmenu.get());
    }
    QAction* menuFormRepresentation() override
    {
        // Without a form of its own the item falls back to the plain entry of its base class. With
        // one, the enabled state is copied at each request, because the action does not follow the
        // item by itself.
        if (!fForm)
            return ToolbarButtonItem::menuFormRepresentation();
        fForm->setEnabled(isEnabled());
        return fForm.get();
    }

private:
    // QAction::setMenu takes no ownership, so the submenu is held here. It is declared before the
    // action because members are destroyed in reverse order, and so the action goes before the
    // menu it points to.
    std::unique_ptr<QMenu> fSubmenu;
    std::unique_ptr<QAction> fForm;
};

// One row describes a plain push button completely, so a new button of this kind needs a row in
// kButtons and, to be offered in the dialog, an entry in allowedItemIdentifiers.
struct ButtonSpec {
    const char* identifier;
    const char* label;
    const char* tip;
    const char* image;
    const char* action;
};

// Pause, Resume, Queue and Unqueue have rows here but are not among the allowed identifiers. A
// saved configuration that names one of them still gets its button.
constexpr std::array kButtons{
    ButtonSpec{"Toolbar Pause", "Pause", "Pause all downloads", "TB_PauseTemplate", "pauseAll:"},
    ButtonSpec{"Toolbar Resume", "Resume", "Resume all paused downloads", "TB_ResumeTemplate", "resumeAll:"},
    ButtonSpec{"Toolbar Expand All", "Expand All", "Expand All Groups", "TB_ExpandAllTemplate", "expandAllGroups:"},
    ButtonSpec{"Toolbar Collapse All", "Collapse All", "Collapse All Groups", "TB_CollapseAllTemplate",
               "collapseAllGroups:"},
    ButtonSpec{"Toolbar Clear", "Clear", "Delete All Messages", "TB_ClearTemplate", "clear:"},
    ButtonSpec{"Toolbar More", "Get More", "Get More Headers", "TB_MoreAlt3Template", "more:"},
    ButtonSpec{"Toolbar Latest", "Get Latest", "Get Latest Headers", "TB_LatestAltTemplate", "latest:"},
    ButtonSpec{"Toolbar Queue", "Queue", "Queue selected messages", "TB_QueueTemplate", "queueSelection:"},
    ButtonSpec{"Toolbar Unqueue", "Unqueue", "Unqueue selected messages", "TB_Unqueue", "unqueueSelection:"},
    ButtonSpec{"Toolbar Stop All", "Stop All", "Stop all connections", "TB_StopTemplate", "stopAll:"},
    ButtonSpec{"Toolbar Delete", "Delete", "Delete selected messages", "TB_DeleteTemplate", "deleteSelection:"},
    ButtonSpec{"Toolbar Post Process", "Post Process", "Post Process completed downloads", "TB_PostProcess1Template",
               "postProcess:"},
};

// Describes a pair of commands shown as one two-segment control. The four arrays run in parallel:
// index 0 describes the first segment and index 1 the second, so their order must change together.
struct GroupSpec {
    const char* identifier;
    // Serves twice: as the name in the customisation dialog and as the tool tip of the whole
    // control.
    const char* paletteLabel;
    const char* menuLabel;
    const char* action;
    int width;
    std::array<const char*, 2> subitems;
    std::array<const char*, 2> tips;
    std::array<const char*, 2> images;
    std::array<const char*, 2> entries;
};

constexpr std::array kGroupSpecs{
    GroupSpec{"Toolbar Pause Resume NZB", "Pause/Resume NZB", "Pause/Resume NZB", "pauseResumeNZBClicked:", 138,
              {"Toolbar Pause NZB", "Toolbar Resume NZB"},
              {"Pause all downloads for this NZB", "Resume all paused downloads for this NZB"},
              {"TB_PauseTemplate", "Refresh"},
              {"Pause NZB", "Resume NZB"}},
    GroupSpec{"Toolbar Latest More", "Get Latest/More Headers", "Latest", "latestMoreClicked:", 118,
              {"Toolbar Latest", "Toolbar More"},
              {"Get Latest Headers", "Get More Headers"},
              {"TB_LatestAltTemplate", "TB_MoreAlt3Template"},
              {"Get Latest", "Get More"}},
    GroupSpec{"Toolbar Pause Resume", "Pause/Resume All", "Pause", "pauseResumeClicked:", 118,
              {"Toolbar Pause", "Toolbar Resume"},
              {"Pause all downloads", "Resume all paused downloads"},
              {"TB_PauseTemplate", "Refresh"},
              {"Pause", "Resume"}},
    GroupSpec{"Toolbar Queue UnQueue", "Queue/Unqueue selection", "Queue/Unqueue", "queueUnqueueClicked:", 118,
              {"Toolbar Queue", "Toolbar Unqueue"},
              {"Queue selected messages", "Unqueue selected messages"},
              {"TB_QueueTemplate", "TB_UnqueueTemplate"},
              {"Queue", "Unqueue"}},
};

// The view control's look by mode: images, tool tips, menu form.
struct ViewLook {
    std::array<const char*, 3> images;
    std::array<const char*, 3> tips;
    std::array<const char*, 3> entries;
};
constexpr ViewLook kFilesLook{{"TB_FileViewTemplate", "TB_SeriesViewTemplate", "TB_ImageModeTemplate"},
                              {"View individual files", "View file collections", "View images"},
                              {"View Files", "View Collections", "View Images"}};
constexpr ViewLook kTextLook{{"TB_ThreadViewTemplate", "TB_GroupSetsTemplate", "ListView"},
                             {"Group threaded discussions", "Group file collections", "No groupings"},
                             {"Group Threads", "Group Files", "No Groups"}};

// Used when the view item is made and again on each mode change. It replaces images, tool tips and
// menu entries, but leaves the item's action, identifiers and selected segment alone.
void ApplyViewLook(ToolbarSegmentedItem& item, const ViewLook& look)
{
    kit::SegmentedControl* control = item.control();
    for (int i = 0; i < 3; ++i) {
        control->setImage(i, ToolbarImage(look.images[static_cast<std::size_t>(i)]));
        if (QToolButton* button = control->buttonForSegment(i))
            button->setToolTip(ToolbarText(look.tips[static_cast<std::size_t>(i)]));
    }
    item.createMenu({ToolbarText(look.entries[0]), ToolbarText(look.entries[1]), ToolbarText(look.entries[2])});
}

// An item's name in the customisation dialog: its palette label.
QString PaletteLabel(const QString& identifier)
{
    struct Palette {
        const char* identifier;
        const char* label;
    };
    // These names may differ from the label under the button: "Toolbar Pause" is "Pause All" here
    // but "Pause" on the toolbar. Group items are not listed, as their names come from kGroupSpecs
    // below.
    static constexpr Palette kPalette[] = {
        {"Toolbar Download", "Download"},
        {"Toolbar Archive", "Move"},
        {"Toolbar Copy", "Copy"},
        {"Toolbar Pause", "Pause All"},
        {"Toolbar Resume", "Resume All"},
        {"Toolbar Expand All", "Expand All"},
        {"Toolbar Collapse All", "Collapse All"},
        {"Toolbar Clear", "Clear"},
        {"Toolbar More", "Get More"},
        {"Toolbar Latest", "Get Latest"},
        {"Toolbar Queue", "Queue"},
        {"Toolbar Unqueue", "Unqueue"},
        {"Toolbar Stop All", "Stop All"},
        {"Toolbar Delete", "Delete"},
        {"Toolbar Post Process", "Post Process All"},
        {"Toolbar View", "View"},
        {"Toolbar Mode", "Mode"},
        {"Toolbar Action", "Action Menu"},
        {"Toolbar Flag", "Flag"},
        {BrowserToolbar::kSeparator, "Separator"},
        {BrowserToolbar::kSpace, "Space"},
        {BrowserToolbar::kFlexibleSpace, "Flexible Space"},
    };
    for (const Palette& entry : kPalette)
        if (identifier == QLatin1String(entry.identifier))
            return ToolbarText(entry.label);
    for (const GroupSpec& spec : kGroupSpecs)
        if (identifier == QLatin1String(spec.identifier))
            return ToolbarText(spec.paletteLabel);
    // An identifier found in neither table is shown as it stands, so the dialog has a text for it.
    return identifier;
}

}  // namespace

// The target, the menu sources and the defaults are kept as references and must outlive the
// toolbar. No items are made here.
BrowserToolbar::BrowserToolbar(kit::Responder& target, ToolbarMenuSources& sources, UserDefaults& defaults,
                               BrowserToolbarMenus menus, QWidget* parent)
    : kit::Toolbar(QString::fromLatin1(kIdentifier), parent), fTarget(target), fSources(sources),
      fDefaults(defaults), fMenus(std::move(menus))
{
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(24, 24));
}

// The members of this class are destroyed before the base class destructor runs. Items left for
// the base to remove would for a while have buttons that point to menus already freed.
BrowserToolbar::~BrowserToolbar()
{
    // Items go before the menus their forms show.
    removeAllItems();
}

QStringList BrowserToolbar::allowedItemIdentifiers()
{
    return {ToolbarText("Toolbar Download"),      ToolbarText("Toolbar Pause Resume"), ToolbarText("Toolbar Pause Resume NZB"),
            ToolbarText("Toolbar Mode"),          ToolbarText("Toolbar View"),         ToolbarText("Toolbar Queue UnQueue"),
            ToolbarText("Toolbar Stop All"),      ToolbarText("Toolbar Delete"),       ToolbarText("Toolbar Post Process"),
            ToolbarText("Toolbar Action"),        ToolbarText("Toolbar Latest More"),  ToolbarText("Toolbar Latest"),
            ToolbarText("Toolbar More"),          ToolbarText("Toolbar Archive"),      ToolbarText("Toolbar Copy"),
            ToolbarText("Toolbar Expand All"),    ToolbarText("Toolbar Clear"),        ToolbarText("Toolbar Collapse All"),
            ToolbarText("Toolbar Flag"),          ToolbarText(kSeparator),             ToolbarText(kSpace),
            ToolbarText(kFlexibleSpace)};
}

// Used when no configuration is saved, and handed to the customisation dialog as its default set.
QStringList BrowserToolbar::defaultItemIdentifiers()
{
    return {ToolbarText("Toolbar Download"), ToolbarText("Toolbar Latest More"),   ToolbarText("Toolbar Stop All"), ToolbarText(kSpace),
            ToolbarText("Toolbar Mode"),     ToolbarText("Toolbar View"),          ToolbarText("Toolbar Queue UnQueue"),
            ToolbarText("Toolbar Delete"),   ToolbarText("Toolbar Archive"),       ToolbarText(kFlexibleSpace),
            ToolbarText("Toolbar Action"),   ToolbarText("Toolbar Clear")};
}

// Compares the identifier with each known kind in turn and builds the first match. Separators and
// spaces give no item, since rebuild makes those itself. With inserted false the item is a palette
// copy: it is not recorded in the view or action pointers, and the menu providers are not called
// for it.
std::unique_ptr<kit::ToolbarItem> BrowserToolbar::itemForIdentifier(const QString& identifier, bool inserted)
{
    if (identifier == QLatin1String("Toolbar Download")) {
        auto item = std::make_unique<ToolbarButtonItem>(identifier);
        auto* button = new DownloadMenuButton(fSources);
        button->setFixedSize(kButtonSize);
        button->setIcon(ToolbarImage("TB_DownloadTemplate"));
        button->setToolTip(ToolbarText("Download all queued messages"));
        button->setBrowserController(&fTarget);
        // No click is connected to the item's sendAction here, unlike the buttons made from
        // kButtons. The button and the item each get the selector and the target.
        button->setAction("downloadDisplayed:", &fTarget);
        item->setLabel(ToolbarText("Download"));
        item->setAction("downloadDisplayed:");
        item->setTarget(&fTarget);
        item->setView(ItemView(button, item->label()));
        return item;
    }
    if (identifier == QLatin1String("Toolbar Archive") || identifier == QLatin1String("Toolbar Copy")) {
        // Move and Copy are built alike. This flag alone picks the button's kind, the texts and
        // the selector.
        const bool move = identifier == QLatin1String("Toolbar Archive");
        auto item = std::make_unique<MenuFormButtonItem>(identifier);
        auto* button = new ArchiveMenuButton(fSources);
        button->setIsMoveButton(move);
        button->setBrowserController(&fTarget);
        button->setFixedSize(kButtonSize);
        button->setToolTip(ToolbarText(move ? "Move message to selected archive" : "Copy message to selected archive"));
        item->setLabel(ToolbarText(move ? "Move" : "Copy"));
        item->setAction(move ? "moveTo:" : "copyTo:");
        item->setTarget(&fTarget);
        // The menu form is the button's menu without its first entry. Deleting a QAction also
        // takes it off its menu, and the check for an empty menu is needed because front() on an
        // empty list is undefined.
        std::unique_ptr<QMenu> form = button->menu();
        if (!form->actions().isEmpty())
            delete form->actions().front();
        item->setMenuForm(std::move(form));
        item->setView(ItemView(button, item->label()));
        return item;
    }
    for (const ButtonSpec& spec : kButtons) {
        if (identifier != QLatin1String(spec.identifier))
            continue;
        auto item = std::make_unique<ToolbarButtonItem>(identifier);
        item->setLabel(ToolbarText(spec.label));
        item->setAction(spec.action);
        item->setTarget(&fTarget);
        item->setImage(ToolbarImage(spec.image));
        auto* button = new QToolButton;
        button->setFixedSize(kButtonSize);
        button->setIcon(item->image());
        button->setToolTip(ToolbarText(spec.tip));
        button->setAutoRaise(false);
        // The lambda keeps a bare pointer to the item, so the item must live as long as its button
        // can be clicked. With the button as context object, the connection ends when the button
        // is destroyed.
        kit::ToolbarItem* raw = item.get();
        QObject::connect(button, &QToolButton::clicked, button, [raw] { raw->sendAction(); });
        item->setView(ItemView(button, item->label()));
        return item;
    }
    for (const GroupSpec& spec : kGroupSpecs) {
        if (identifier != QLatin1String(spec.identifier))
            continue;
        auto item = std::make_unique<ToolbarGroupItem>(identifier);
        item->setMenuLabel(ToolbarText(spec.menuLabel));
        item->setAction(spec.action);
        item->setTarget(&fTarget);
        // For "Toolbar Latest More", segment 0 stands for "Toolbar Latest" and segment 1 for
        // "Toolbar More", and the loop below gives each the image and tool tip of the same index.
        item->setIdentifiers({ToolbarText(spec.subitems[0]), ToolbarText(spec.subitems[1])});
        kit::SegmentedControl* control = item->control();
        for (int i = 0; i < 2; ++i) {
            control->setImage(i, ToolbarImage(spec.images[static_cast<std::size_t>(i)]));
            if (QToolButton* button = control->buttonForSegment(i))
                button->setToolTip(ToolbarText(spec.tips[static_cast<std::size_t>(i)]));
        }
        control->setFixedSize(spec.width, kSegmentHeight);
        control->setToolTip(ToolbarText(spec.paletteLabel));
        item->createMenu({ToolbarText(spec.entries[0]), ToolbarText(spec.entries[1])});
        // The empty label leaves out the text line. The control's tool tips name the commands
        // instead.
        item->setView(ItemView(control, QString()));
        return item;
    }
    if (identifier == QLatin1String("Toolbar View")) {
        auto item = std::make_unique<ToolbarSegmentedItem>(identifier);
        item->setLabel(ToolbarText("View"));
        item->setAction("viewChanged:");
        item->setTarget(&fTarget);
        item->setIdentifiers({ToolbarText("Toolbar View Files"), ToolbarText("Toolbar View Collections"), ToolbarText("Toolbar View Text")});
        item->control()->setTracking(kit::SegmentedControl::Tracking::SelectOne);
        item->control()->setFixedSize(108, kSegmentHeight);
        // The item starts with the text look whatever the mode is. For an inserted item, rebuild
        // applies the look of the current mode afterwards.
        ApplyViewLook(*item, kTextLook);
        item->setView(ItemView(item->control(), item->label()));
        // Only the toolbar's own item is recorded. A palette copy would otherwise take over the
        // pointers, and mode changes would go to the wrong control.
        if (inserted) {
            fViewControl = item->control();
            fViewItem = item.get();
        }
        return item;
    }
    if (identifier == QLatin1String("Toolbar Mode")) {
        auto item = std::make_unique<ToolbarSegmentedItem>(identifier);
        item->setLabel(ToolbarText("Mode"));
        item->setAction("modeChanged:");
        item->setTarget(&fTarget);
        item->setIdentifiers({ToolbarText("Toolbar Text Mode"), ToolbarText("Toolbar Files Mode")});
        kit::SegmentedControl* control = item->control();
        control->setTracking(kit::SegmentedControl::Tracking::SelectOne);
        control->setImage(0, ToolbarImage("TB_TextModeTemplate"));
        control->setImage(1, ToolbarImage("TB_FilesModeTemplate"));
        if (QToolButton* button = control->buttonForSegment(0))
            button->setToolTip(ToolbarText("View in text mode"));
        if (QToolButton* button = control->buttonForSegment(1))
            button->setToolTip(ToolbarText("View in files mode"));
        control->setFixedSize(72, kSegmentHeight);
        item->createMenu({ToolbarText("Text Mode"), ToolbarText("Files Mode")});
        item->setView(ItemView(control, item->label()));
        return item;
    }
    if (identifier == QLatin1String("Toolbar Action") || identifier == QLatin1String("Toolbar Flag")) {
        const bool action = identifier == QLatin1String("Toolbar Action");
        auto item = std::make_unique<MenuFormButtonItem>(identifier);
        item->setLabel(ToolbarText(action ? "Action" : "Flag"));
        item->setAction(action ? "actionMenu:" : "flag:");
        item->setTarget(&fTarget);
        auto* button = new QToolButton;
        button->setFixedSize(kButtonSize);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setIcon(ToolbarImage(action ? "Action" : "TB_FlagTemplate"));
        button->setToolTip(ToolbarText(action ? "Choose an action to perform" : "Flag a message"));
        QMenu* menu = nullptr;
        if (inserted) {
            if (action) {
                // Mode 1 takes the files menu, any other mode the text one. The toolbar's own menu
                // steps in only when no provider is set; a provider that answers null leads to the
                // empty menu below.
                const auto& provider = fMode == 1 ? fMenus.actionMenu : fMenus.threadActionMenu;
                menu = provider ? provider() : ownActionMenu(fMode);
            } else {
                menu = fMenus.flagMenu ? fMenus.flagMenu() : nullptr;
            }
        }
        // QToolButton does not own its menu, so the substitute is kept in fOwnMenus until the next
        // rebuild or the toolbar's end. A palette copy gets one blank entry, while an inserted
        // item without a menu gets an empty one.
        if (menu == nullptr) {
            fOwnMenus.push_back(std::make_unique<QMenu>());
            menu = fOwnMenus.back().get();
            if (!inserted)
                menu->addAction(QString());
        }
        button->setMenu(menu);
        if (action) {
            // The chosen entry goes to this toolbar's target.
            kit::Responder* target = &fTarget;
            // Listening to the button instead of the menu keeps this connection working after
            // updateActionMenuForMode has given the button another menu. Entries that carry no
            // command are ignored.
            QObject::connect(button, &QToolButton::triggered, button, [target](QAction* entry) {
                if (const std::optional<ActionMenuCommand> command = ActionMenuCommandOf(entry))
                    target->tryToPerform(command->selector, kit::Sender::menuItem(command->tag, entry->text()));
            });
        } else {
            // The chosen flag goes to this toolbar's target; the menu form
            // offers the same flags.
            ConnectFlagPullDown(*button, fTarget);
            auto form = std::make_unique<QMenu>();
            FillFlagMenu(*form);
            kit::Responder* target = &fTarget;
            QObject::connect(form.get(), &QMenu::triggered, form.get(), [target](QAction* entry) {
                // Tag 0 counts as a flag and is sent. A negative tag, such as -1, means the entry
                // is no flag, and nothing is sent.
                if (const int tag = FlagMenuTag(entry); tag >= 0)
                    target->tryToPerform("flag:", kit::Sender::menuItem(tag, entry->text()));
            });
            // Only the flag item gets a form of its own here. The action item uses the base class
            // entry.
            item->setMenuForm(std::move(form));
        }
        item->setView(ItemView(button, item->label()));
        if (action && inserted)
            fActionItem = item.get();
        return item;
    }
    // "Toolbar Search" and every other identifier: no item.
    return nullptr;
}

void BrowserToolbar::loadConfiguration()
{
    const QVariant saved = fDefaults.objectForKey(QString::fromLatin1(kConfigurationKey));
    // A saved list that is empty is still valid and gives an empty toolbar. The defaults apply
    // only when the stored value is invalid, and they are not written back here.
    QStringList identifiers = saved.isValid() ? saved.toStringList() : defaultItemIdentifiers();
    fIdentifiers = identifiers;
    rebuild();
}

// The list is saved as given. An identifier that yields no item stays in the configuration and is
// merely skipped by rebuild.
void BrowserToolbar::setItemIdentifiers(const QStringList& identifiers)
{
    fIdentifiers = identifiers;
    fDefaults.setObjectForKey(QString::fromLatin1(kConfigurationKey), identifiers);
    rebuild();
}

void BrowserToolbar::removeItemWithIdentifier(const QString& identifier)
{
    QStringList remaining = fIdentifiers;
    // removeAll takes out every occurrence. If there was none, nothing is saved and the toolbar is
    // not rebuilt.
    if (remaining.removeAll(identifier) == 0)
        return;
    setItemIdentifiers(remaining);
    toolbarDidRemoveItem(identifier);
}

// Clears the bare pointers to an item that has left the toolbar, so that later mode changes do not
// follow them.
void BrowserToolbar::toolbarDidRemoveItem(const QString& identifier)
{
    if (identifier == QLatin1String("Toolbar View")) {
        fViewControl = nullptr;
        fViewItem = nullptr;
    } else if (identifier == QLatin1String("Toolbar Action")) {
        fActionItem = nullptr;
    }
}

void BrowserToolbar::rebuild()
{
    // The order matters: first the pointers are cleared, then the items go, and only then the
    // substitute menus their buttons use. The menus in fActionMenus are kept and used again by the
    // new items.
    fViewControl = nullptr;
    fViewItem = nullptr;
    fActionItem = nullptr;
    removeAllItems();
    fOwnMenus.clear();
    for (const QString& identifier : fIdentifiers) {
        if (identifier == QLatin1String(kSeparator)) {
            addSeparator();
        } else if (identifier == QLatin1String(kSpace) || identifier == QLatin1String(kFlexibleSpace)) {
            // A plain space is a fixed 16 pixels wide, while a flexible one takes up the spare
            // width and pushes the items after it to the far end.
            auto* space = new QWidget;
            space->setObjectName(identifier);
            if (identifier == QLatin1String(kSpace))
                space->setFixedWidth(16);
            else
                space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            addWidget(space);
        } else if (std::unique_ptr<kit::ToolbarItem> item = itemForIdentifier(identifier, true)) {
            addItem(std::move(item));
        }
    }
    // These calls need the new items in place. They apply the mode remembered in fMode, which may
    // have been set while the toolbar had no view or action item.
    updateViewControlForMode(fMode);
    updateActionMenuForMode(fMode);
    updateToolbarStatus();
}

void BrowserToolbar::updateToolbarStatus()
{
    // Validation comes first, so that the repaint shows the new enabled states.
    validateVisibleItems();
    for (const auto& item : items())
        if (QWidget* view = item->view())
            view->update();
}

void BrowserToolbar::updateArchiveMenu()
{
    for (const auto& item : items()) {
        const QString& identifier = item->identifier();
        if (identifier != QLatin1String("Toolbar Archive") && identifier != QLatin1String("Toolbar Copy"))
            continue;
        // The item's view is the container made by ItemView, so the archive button has to be
        // looked up inside it.
        auto* button = item->view() != nullptr
                           ? item->view()->findChild<ArchiveMenuButton*>(QString::fromLatin1(kControlName))
                           : nullptr;
        auto* formItem = dynamic_cast<MenuFormButtonItem*>(item.get());
        if (button == nullptr || formItem == nullptr)
            continue;
        // Built as in itemForIdentifier, again without the first entry. This replaces the item's
        // menu form only and does not touch the button.
        std::unique_ptr<QMenu> form = button->menu();
        if (!form->actions().isEmpty())
            delete form->actions().front();
        formItem->setMenuForm(std::move(form));
    }
}

void BrowserToolbar::updateViewControlForMode(int mode)
{
    // The mode is stored even when there is no view control, so that an item added later gets the
    // right look.
    fMode = mode;
    if (fViewControl == nullptr)
        return;
    if (auto* item = dynamic_cast<ToolbarSegmentedItem*>(fViewItem))
        ApplyViewLook(*item, mode == 1 ? kFilesLook : kTextLook);
}

QMenu* BrowserToolbar::ownActionMenu(int mode)
{
    // Slot 1 belongs to mode 1 and slot 0 to every other value, so mode 2 would share the text
    // menu. Each menu is made at first use and stays owned by the toolbar; callers must not delete
    // it.
    std::unique_ptr<QMenu>& menu = fActionMenus[mode == 1 ? 1 : 0];
    if (!menu) {
        menu = MakeActionMenu(mode != 1);
        // Each entry is offered as the commands' responders allow it.
        QMenu* shown = menu.get();
        kit::Responder* target = &fTarget;
        QObject::connect(shown, &QMenu::aboutToShow, shown, [shown, target] {
            for (QAction* entry : shown->actions()) {
                const std::optional<ActionMenuCommand> command = ActionMenuCommandOf(entry);
                // Entries without a command keep their enabled state.
                if (!command)
                    continue;
                kit::Responder* handler = target->targetForAction(command->selector);
                // An entry is enabled only if some responder handles its selector and that
                // responder accepts it. Without a handler it is disabled. Asking just before the
                // menu opens makes the answer fit the selection at that moment.
                entry->setEnabled(handler != nullptr &&
                                  handler->validateMenuItem(command->selector, kit::Sender::menuItem(command->tag)));
            }
        });
    }
    return menu.get();
}

void BrowserToolbar::updateActionMenuForMode(int mode)
{
    fMode = mode;
    if (fActionItem == nullptr || fActionItem->view() == nullptr)
        return;
    const auto& provider = mode == 1 ? fMenus.actionMenu : fMenus.threadActionMenu;
    // Follows the same choice as itemForIdentifier, but a null answer here leaves the button with
    // the menu it has.
    QMenu* menu = provider ? provider() : ownActionMenu(mode);
    if (menu == nullptr)
        return;
    // setMenu only swaps the pointer. The previous menu is not deleted, as it belongs to the
    // program or to this toolbar.
    if (auto* button = fActionItem->view()->findChild<QToolButton*>(QString::fromLatin1(kControlName)))
        button->setMenu(menu);
}

void BrowserToolbar::showSegment(const char* identifier, int value)
{
    kit::ToolbarItem* item = itemWithIdentifier(QString::fromLatin1(identifier));
    // The cast also gives null for a null item, so an identifier that is not on the toolbar ends
    // here quietly.
    auto* segmented = dynamic_cast<ToolbarSegmentedBase*>(item);
    if (segmented == nullptr)
        return;
    kit::SegmentedControl* control = segmented->control();
    // The value is compared with the segments' tags, not their positions. The first match is
    // selected, and without a match the selection stays as it is.
    for (int segment = 0; segment < control->segmentCount(); ++segment)
        if (control->tag(segment) == value) {
            control->setSelectedSegment(segment);
            return;
        }
}

void BrowserToolbar::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu;
    QAction* customize = menu.addAction(ToolbarText("Customize Toolbar..."));
    // exec returns null when the menu is dismissed, which never equals the entry, so the dialog
    // opens only on a real choice.
    if (menu.exec(event->globalPos()) == customize)
        runCustomizationDialog();
}

void BrowserToolbar::runCustomizationDialog()
{
    // The callback may run after the toolbar has been destroyed. The guarded pointer is then null
    // and the choice is dropped.
    QPointer<BrowserToolbar> self(this);
    kit::openToolbarCustomization(window(), allowedItemIdentifiers(), defaultItemIdentifiers(), fIdentifiers, PaletteLabel,
                                  [self](const QStringList& chosen) {
                                      if (!self)
                                          return;
                                      // Copied first, because setItemIdentifiers overwrites
                                      // fIdentifiers. If the list held "Toolbar View" and "Toolbar
                                      // Delete" and only the second was chosen, the loop below
                                      // reports "Toolbar View" as removed.
                                      const QStringList before = self->fIdentifiers;
                                      self->setItemIdentifiers(chosen);
                                      for (const QString& identifier : before)
                                          if (!chosen.contains(identifier))
                                              self->toolbarDidRemoveItem(identifier);
                                  });
}

}  // namespace varn::ui::browser
