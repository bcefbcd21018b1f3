// The reader's commands, as the responder of its article view: text size,
// printing, scrolling past quoted text, the collapsing style sheet (a
// checkable item, standing in for Alt held while selecting), the find
// commands by tag and saving.  Every command is enabled except saving and
// scrolling past quoted text, which need a shown article, and keeping the
// cached files, which needs cached files.
#pragma once

#include "ui/base/ActionRouter.h"
#include "ui/base/MainMenuItem.h"
#include "ui/base/Selectors.h"
#include "ui/kit/Responder.h"

#include <string_view>
#include <vector>

namespace varn::ui {

class ArticleViewController;

namespace readersel {
inline constexpr std::string_view kMakeTextLarger = sel::kMakeTextLarger;
inline constexpr std::string_view kMakeTextSmaller = sel::kMakeTextSmaller;
inline constexpr std::string_view kPrint = sel::kPrint;
inline constexpr std::string_view kScrollPastQuotedText = sel::kScrollPastQuotedText;
inline constexpr std::string_view kCollapseWhitespace = sel::kCollapseWhitespace;
inline constexpr std::string_view kPerformFindPanelAction = sel::kPerformFindPanelAction;
inline constexpr std::string_view kSaveDocumentAs = sel::kSaveAs;
inline constexpr std::string_view kSaveAttachment = "saveAttachment:";
inline constexpr std::string_view kSaveDocumentAsMenu = "saveDocumentAs:";
inline constexpr std::string_view kOpenAttachment = "openAttachment:";
inline constexpr std::string_view kRevealInFinder = "revealInFinder:";
inline constexpr std::string_view kDeleteAttachment = "deleteAttachment:";
inline constexpr std::string_view kSaveAttachmentTo = "saveAttachmentTo:";
inline constexpr std::string_view kCopy = "customcopy:";
inline constexpr std::string_view kPaste = "custompaste:";
}  // namespace readersel

class ArticleViewCommands final : public kit::Responder, public MenuValidating {
public:
    explicit ArticleViewCommands(ArticleViewController& reader) : fReader(reader) {}
    ~ArticleViewCommands() override;

    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;
    bool validateMenuItem(const std::string& selector, const kit::Sender& item) override;
    MenuValidation validateMenuEntry(std::string_view selector, int tag) override;

    // The reader's menu entries (text size, scrolling, the collapsing
    // sheet and the find commands with their tags), for the menu that
    // shows them.
    static const std::vector<MainMenuItem>& menuItems();
    // The program's two context menus of the page (the element actions
    // read the file index from the sender's represented object).
    static const std::vector<MainMenuItem>& attachmentMenuItems();
    static const std::vector<MainMenuItem>& articleMenuItems();

private:
    ArticleViewController& fReader;
};

}  // namespace varn::ui
