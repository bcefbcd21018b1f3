/*
 * Shows an icon-only button whose left press opens a menu of archives built afresh from the
 * sources. A chosen entry carries just its archive id to menuItemClick, which looks the archive up
 * again and sends moveTo: or copyTo: to a controller. The controllers are not owned and may be
 * unset, in which case a choice does nothing.
 */
#include "ui/base/ArchiveMenuButton.h"

#include "foundation/LocalizedStrings.h"
#include "platform/ProgramResources.h"
#include "ui/base/MenuText.h"

#include <QMouseEvent>

namespace varn::ui {

namespace {

QIcon faceImage(bool move)
{
    const auto path = platform::ResourcePath(move ? "TB_ArchiveTemplate.png" : "TB_CopyTemplate.png");
    return path.empty() ? QIcon() : QIcon(QString::fromStdString(path.string()));
}

}  // namespace

void ToolbarPopupButtonCell::draw(QStylePainter& painter, QStyleOptionButton option)
{
    // The option is a by-value copy, so clearing its text leaves the button's own text alone.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
}

void ToolbarPopupButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    ToolbarPopupButtonCell::draw(painter, option);
}

ArchiveMenuButton::ArchiveMenuButton(ToolbarMenuSources& sources, QWidget* parent)
    : ToolbarPopupButton(parent), fSources(sources)
{
    setIcon(faceImage(fIsMove));
}

void ArchiveMenuButton::setIsMoveButton(bool move)
{
    fIsMove = move;
    setIcon(faceImage(move));
}

std::unique_ptr<QMenu> ArchiveMenuButton::menu()
{
    auto menu = std::make_unique<QMenu>();
    // The pull-down button's face: kept as the first entry, never listed.
    QAction* face = menu->addAction(faceImage(fIsMove), QString());
    // Hidden but still in actions(), so the archive entries start at index 1.
    face->setVisible(false);
    const std::vector<ToolbarMenuSources::Archive> archives = fSources.archives();
    if (archives.empty()) {
        QAction* none = menu->addAction(QString::fromStdString(GetLocalizedCText(6200, 50)));
        none->setData(0);
        none->setEnabled(false);
        return menu;
    }
    for (const auto& archive : archives) {
        QAction* entry = menu->addAction(LiteralMenuText(archive.fullPathName));
        entry->setData(archive.id);
        // The connection captures the id by value, because the archive list ends with this method
        // while the menu lives on.
        const std::int32_t tag = archive.id;
        connect(entry, &QAction::triggered, this, [this, tag] { menuItemClick(tag); });
    }
    return menu;
}

void ArchiveMenuButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled()) {
        // popup returns at once, so the member must keep the menu alive. Assigning it destroys the
        // menu of the previous press. The base class is not called, so the press starts no
        // ordinary button click.
        fShownMenu = menu();
        fShownMenu->popup(mapToGlobal(QPoint(0, height())));
        return;
    }
    ToolbarPopupButton::mousePressEvent(event);
}

void ArchiveMenuButton::menuItemClick(std::int32_t tag)
{
    bool known = false;
    QString title;
    // The list may have changed while the menu was open; an id no longer in it is ignored.
    for (const auto& archive : fSources.archives()) {
        if (archive.id == tag) {
            known = true;
            title = archive.fullPathName;
            break;
        }
    }
    if (!known)
        return;
    // The browser wins when both controllers are set.
    kit::Responder* receiver = fBrowser != nullptr ? fBrowser : fArticle;
    if (receiver != nullptr)
        receiver->tryToPerform(fIsMove ? "moveTo:" : "copyTo:", kit::Sender::menuItem(tag, title));
}

}  // namespace varn::ui
