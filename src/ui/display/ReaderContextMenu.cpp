/*
 * Turns facts about the spot under the mouse into a plan of indices and flags, without touching a
 * widget or the page. readerElementFromHitTest unpacks the page's answer into a ReaderElement;
 * planReaderContextMenu then picks the program menu, filters the standard items through RuleFor,
 * and sets the separator last because it depends on both. No state is kept between calls, so a
 * plan follows from its arguments alone.
 */
#include "ui/display/ReaderContextMenu.h"

#include <QVariantMap>

namespace varn::ui {

namespace {

enum class StandardRule { kNever, kNeitherAttachmentNorImage, kOnImage, kKeep };

// An action without a case of its own falls to kKeep, so it stays in the menu until a rule is
// added here.
StandardRule RuleFor(QWebEnginePage::WebAction action)
{
    using A = QWebEnginePage;
    switch (action) {
    case A::OpenLinkInThisWindow:
    case A::OpenLinkInNewWindow:
    case A::OpenLinkInNewTab:
    case A::OpenLinkInNewBackgroundTab:
    case A::DownloadLinkToDisk:
    case A::DownloadImageToDisk:
    case A::DownloadMediaToDisk:
    case A::Back:
    case A::Forward:
    case A::Stop:
    case A::Reload:
    case A::ReloadAndBypassCache:
    case A::SavePage:
    case A::ViewSource:
    case A::InspectElement:
    case A::RequestClose:
        return StandardRule::kNever;
    case A::CopyLinkToClipboard:
        return StandardRule::kNeitherAttachmentNorImage;
    case A::CopyImageToClipboard:
    case A::CopyImageUrlToClipboard:
        return StandardRule::kOnImage;
    default:
        return StandardRule::kKeep;
    }
}

}  // namespace

std::optional<ReaderContextMenuPlan> planReaderContextMenu(bool articleShown, bool hasProgramMenus,
                                                           bool outgoingOrSentBox, const ReaderElement& element,
                                                           const ReaderStandardItems& standard,
                                                           int articleMenuItems, int attachmentMenuItems)
{
    // No value means no menu, while the empty plan returned just below means a menu without items.
    if (!articleShown)
        return std::nullopt;
    ReaderContextMenuPlan plan;
    if (!hasProgramMenus)
        return plan;
    const bool attachmentOrImage = element.onAttachment || element.onImage;
    int programItems = 0;
    if (!outgoingOrSentBox) {
        plan.programMenu = attachmentOrImage ? ReaderProgramMenu::kAttachment : ReaderProgramMenu::kArticle;
        programItems = attachmentOrImage ? attachmentMenuItems : articleMenuItems;
        // A chosen menu without items counts as none, so no separator is set for it.
        if (programItems <= 0)
            plan.programMenu = ReaderProgramMenu::kNone;
    }
    // Over plain text with nothing selected and no link, the standard
    // items have nothing to act on.
    const bool standardApply = element.hasSelection || element.hasLink || attachmentOrImage;
    if (standardApply) {
        // The same flag also folds the runs of separators that dropped items leave behind. With
        // Back, separator, CopyLinkToClipboard, separator, Copy over a plain link, the kept
        // indices are 2, 3 and 4; over an image only 4 remains.
        bool lastWasSeparator = true;   // no separator leads
        for (int i = 0; i < int(standard.size()); ++i) {
            const QWebEnginePage::WebAction action = standard[std::size_t(i)];
            if (action == QWebEnginePage::NoWebAction) {
                if (!lastWasSeparator) {
                    plan.standardKept.push_back(i);
                    lastWasSeparator = true;
                }
                continue;
            }
            const StandardRule rule = RuleFor(action);
            const bool keep = rule == StandardRule::kKeep ||
                              (rule == StandardRule::kNeitherAttachmentNorImage && !attachmentOrImage) ||
                              (rule == StandardRule::kOnImage && element.onImage);
            if (!keep)
                continue;
            plan.standardKept.push_back(i);
            lastWasSeparator = false;
        }
        // No separator ends the kept items.
        while (!plan.standardKept.empty() &&
               standard[std::size_t(plan.standardKept.back())] == QWebEnginePage::NoWebAction)
            plan.standardKept.pop_back();
    }
    plan.separator = !plan.standardKept.empty() && plan.programMenu != ReaderProgramMenu::kNone;
    return plan;
}

ReaderElement readerElementFromHitTest(const QVariant& answer)
{
    // An answer that is not a map converts to an empty one, which gives false flags and the index
    // -1.
    const QVariantMap map = answer.toMap();
    ReaderElement element;
    element.hasSelection = map.value(QStringLiteral("selection")).toBool();
    element.hasLink = map.value(QStringLiteral("link")).toBool();
    element.onAttachment = map.value(QStringLiteral("attachment")).toBool();
    // When both facts are reported the attachment wins, which keeps the copy-image actions off it.
    element.onImage = map.value(QStringLiteral("image")).toBool() && !element.onAttachment;
    bool ok = false;
    // A missing, unconvertible or negative index becomes -1, so 0 stays a real file.
    const int file = map.value(QStringLiteral("file"), -1).toInt(&ok);
    element.fileIndex = ok && file >= 0 ? file : -1;
    return element;
}

}  // namespace varn::ui
