/*
 * Connects reader commands, named by selector strings, to the calls on ArticleViewController that
 * carry them out. The menu tables pair titles with selectors and tags. A command arrives in
 * perform with a Sender, whose tag picks the find action and whose represented object holds a file
 * index. respondsTo tells which selectors are taken, and validateMenuEntry works out enabled and
 * checked from the reader. The state behind the commands stays in the reader and is asked for at
 * the moment of each call.
 */
#include "ui/display/ArticleViewCommands.h"

#include "ui/display/ArticleViewController.h"
#include "ui/display/MessageWebView.h"

#include <array>

namespace varn::ui {

namespace {

// Keep this in step with the branches of perform: a selector missing here is not claimed by
// respondsTo even if perform handles it. The count must match as well, since a number too large
// leaves empty entries at the end and respondsTo would then accept an empty selector.
constexpr std::array<std::string_view, 15> kReaderSelectors{
    readersel::kMakeTextLarger,       readersel::kMakeTextSmaller,    readersel::kPrint,
    readersel::kScrollPastQuotedText, readersel::kCollapseWhitespace, readersel::kPerformFindPanelAction,
    readersel::kSaveDocumentAs,       readersel::kSaveAttachment,     readersel::kCopy,
    readersel::kPaste,                readersel::kOpenAttachment,     readersel::kRevealInFinder,
    readersel::kDeleteAttachment,     readersel::kSaveAttachmentTo,   readersel::kSaveDocumentAsMenu};

// The file index an element action's sender carries (-1: none).
int ElementFileIndex(const kit::Sender& sender)
{
    // A missing object or one that is not a number clears ok. A stored negative number passes
    // through here and is turned away by the check in perform.
    bool ok = false;
    const int index = sender.representedObject().toInt(&ok);
    return ok ? index : -1;
}

}  // namespace

ArticleViewCommands::~ArticleViewCommands() = default;

const std::vector<MainMenuItem>& ArticleViewCommands::menuItems()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The four find entries share one selector and differ only in their tag (1, 2, 3
    // or 7), which perform passes on to the web view.
    static const std::vector<MainMenuItem> items = {
        {"Bigger Text", readersel::kMakeTextLarger, 0, "Ctrl+="},
        {"Smaller Text", readersel::kMakeTextSmaller, 0, "Ctrl+-"},
        {"Scroll Past Quoted Text", readersel::kScrollPastQuotedText},
        {"Collapse White Space", readersel::kCollapseWhitespace},
        {nullptr, {}},
        {"Find...", readersel::kPerformFindPanelAction, 1, "Ctrl+F"},
        {"Find Next", readersel::kPerformFindPanelAction, 2, "Ctrl+G"},
        {"Find Previous", readersel::kPerformFindPanelAction, 3, "Ctrl+Shift+G"},
        {"Use Selection for Find", readersel::kPerformFindPanelAction, 7},
    };
    return items;
}

const std::vector<MainMenuItem>& ArticleViewCommands::attachmentMenuItems()
{
    // perform ignores each of these commands, except "Keep Cached Files", unless the sender
    // carries a file index, so whoever shows this menu has to supply the index as the represented
    // object.
    static const std::vector<MainMenuItem> items = {
        {"Open", readersel::kOpenAttachment},
        {"Show in File Manager", readersel::kRevealInFinder},
        {"Move Files To...", readersel::kSaveAttachmentTo},
        {"Keep Cached Files", readersel::kSaveAttachment},
        {nullptr, {}},
        {"Delete File", readersel::kDeleteAttachment},
    };
    return items;
}

const std::vector<MainMenuItem>& ArticleViewCommands::articleMenuItems()
{
    // Tag 1 makes this the same command as "Find..." in the main table.
    static const std::vector<MainMenuItem> items = {
        {"Save As...", readersel::kSaveDocumentAsMenu},
        {"Scroll Past Quoted Text", readersel::kScrollPastQuotedText},
        {"Find in Article...", readersel::kPerformFindPanelAction, 1},
    };
    return items;
}

// An exact comparison that does not depend on the reader's state: a command stays claimed while
// its menu entry is disabled.
bool ArticleViewCommands::respondsTo(const std::string& selector) const
{
    for (std::string_view name : kReaderSelectors)
        if (name == selector)
            return true;
    return false;
}

// The result says whether the selector is known, not whether anything happened. Collapsing white
// space is a toggle: it sets the opposite of the flag that validateMenuEntry shows as the check
// mark.
bool ArticleViewCommands::perform(const std::string& selector, const kit::Sender& sender)
{
    if (selector == readersel::kMakeTextLarger)
        fReader.makeTextLarger();
    else if (selector == readersel::kMakeTextSmaller)
        fReader.makeTextSmaller();
    else if (selector == readersel::kPrint)
        fReader.print();
    else if (selector == readersel::kScrollPastQuotedText)
        fReader.scrollPastQuotedText(0);
    else if (selector == readersel::kCollapseWhitespace)
        fReader.setCollapsingWhitespaceByMenu(!fReader.collapsingWhitespaceByMenu());
    else if (selector == readersel::kPerformFindPanelAction)
        fReader.articleView()->getWebView()->performFindPanelAction(sender.tag());
    else if (selector == readersel::kSaveDocumentAs || selector == readersel::kSaveDocumentAsMenu)
        fReader.saveDocumentAs();
    else if (selector == readersel::kSaveAttachment)
        fReader.saveCachedAttachments();
    else if (selector == readersel::kOpenAttachment || selector == readersel::kRevealInFinder ||
             selector == readersel::kDeleteAttachment || selector == readersel::kSaveAttachmentTo) {
        // Element actions act on one of our file blocks' index only.
        const int index = ElementFileIndex(sender);
        // Without a usable index the command still counts as handled, so true is returned and
        // nothing is done. This also holds for choosing a folder, although that call takes no
        // index.
        if (index < 0)
            return true;
        if (selector == readersel::kOpenAttachment)
            fReader.openAttachment(index);
        else if (selector == readersel::kRevealInFinder)
            fReader.revealAttachment(index);
        else if (selector == readersel::kDeleteAttachment)
            fReader.deleteAttachment(index);
        else
            fReader.chooseFolderForAttachments();
    } else if (selector == readersel::kCopy || selector == readersel::kPaste)
        ;   // copying from the page is the page's own
    else
        return false;
    return true;
}

// Only the enabled half of the answer fits this interface; a caller that needs the check mark has
// to use validateMenuEntry.
bool ArticleViewCommands::validateMenuItem(const std::string& selector, const kit::Sender& item)
{
    return validateMenuEntry(selector, item.tag()).enabled;
}

// The tag is not used, so all find entries get the same answer. Selectors not named below keep the
// values a new MenuValidation starts with, and the white space entry changes only its check mark.
MenuValidation ArticleViewCommands::validateMenuEntry(std::string_view selector, int)
{
    MenuValidation result;
    // An empty view has nothing to print, save or scroll through.
    if (selector == readersel::kSaveDocumentAs || selector == readersel::kSaveDocumentAsMenu ||
        selector == readersel::kScrollPastQuotedText || selector == readersel::kPrint)
        result.enabled = fReader.isShowingArticle();
    else if (selector == readersel::kSaveAttachment)
        result.enabled = fReader.hasCachedImage();
    else if (selector == readersel::kCollapseWhitespace)
        result.checked = fReader.collapsingWhitespaceByMenu();
    return result;
}

}  // namespace varn::ui
