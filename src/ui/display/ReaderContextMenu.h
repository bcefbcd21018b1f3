// The reader's context menu, decided from what lies under the mouse: the
// page's standard items that fit (never the ones that navigate, download
// or open windows), a separator, and the program's attachment menu (on
// one of our file blocks or an image) or article menu.  In an outgoing or
// sent box only the standard items show; without the program's menus
// there is no item at all; without an article there is no menu.
//
// What lies under the mouse is read from our own markup only: a file
// block's data-vh-file index names the article's file, and the attachment
// icon of a block counts as its attachment, not as an image.  Nothing in
// the page's content (class names, link URLs) chooses a file.
#pragma once

#include <QWebEnginePage>

#include <optional>
#include <vector>

namespace varn::ui {

struct ReaderElement {
    bool hasSelection = false;
    bool hasLink = false;
    bool onAttachment = false;   // inside one of our attachment blocks
    bool onImage = false;        // an image other than the attachment icon
    int fileIndex = -1;          // the data-vh-file index of our block around it
};

enum class ReaderProgramMenu { kNone, kArticle, kAttachment };

struct ReaderContextMenuPlan {
    std::vector<int> standardKept;   // indices into the standard items, in order
    bool separator = false;          // between the kept standard items and ours
    ReaderProgramMenu programMenu = ReaderProgramMenu::kNone;
};

// One standard item: its action (NoWebAction for a separator).
using ReaderStandardItems = std::vector<QWebEnginePage::WebAction>;

// Nothing: no menu at all (no article shown).  programMenuItems: how many
// items the chosen program menu has; hasProgramMenus false stands for "no
// application controller" (an empty menu).
std::optional<ReaderContextMenuPlan> planReaderContextMenu(bool articleShown, bool hasProgramMenus,
                                                           bool outgoingOrSentBox, const ReaderElement& element,
                                                           const ReaderStandardItems& standard,
                                                           int articleMenuItems, int attachmentMenuItems);

// The element facts the page's hit test reports (vh.hitTest), as JSON
// values: {selection, link, attachment, image, file}.
ReaderElement readerElementFromHitTest(const QVariant& answer);

}  // namespace varn::ui
