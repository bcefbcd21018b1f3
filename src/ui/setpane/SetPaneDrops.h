// Drops on the set outline: sets dragged within the outline are moved
// (into folders too), newsgroups dragged from a newsgroup list become a new
// subscription, articles and files dragged from the list pane are archived
// into the archive they are dropped on, and NZB files are opened as new
// sets at the drop position.  Also starts the drag of a set row.
//
// Only our own drags are read (kit::DragTypes: the process token, and every
// index checked against the source's rows); a set drag must come from this
// outline.  Dropped URLs count only when they name local, regular,
// non-empty NZB files; nothing here opens a file to find out, so a FIFO
// never blocks the loop.
#pragma once

#include "ui/kit/IndexSet.h"
#include "ui/setpane/SetCommandWorld.h"
#include "ui/setpane/SetPlacement.h"
#include "ui/setpane/SetTableView.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QDropEvent;
class QMimeData;

namespace varn::ui::setpane {

class SetViewController;

// The private drag types of the list views.
inline constexpr const char* kSetTableDragType = "SetTableViewDataType";
inline constexpr const char* kGroupTableDragType = "GroupTableViewDataType";
inline constexpr const char* kThreadTableDragType = "ThreadTableViewDataType";

class SetPaneDrops final : public QObject {
public:
    // Installs itself on the outline of pane (which must be loaded).
    SetPaneDrops(SetViewController& pane, SetCommandWorld& world, SetCommandHost& host);
    ~SetPaneDrops() override;

    // What data carries, in the order the types are tested.
    SetDragKind kindOf(const QMimeData& data) const;
    // The drop the outline proposes for a pointer at point (viewport
    // coordinates): before or after the row by halves, onto a folder or an
    // archive in a row's middle third.
    SetDrop proposedDrop(const QPoint& point) const;
    // The drop taken for data at point; none when refused.  source is the
    // widget the drag started in.
    std::optional<SetDrop> validateDrop(const QMimeData& data, const QPoint& point, const QObject* source) const;
    // Performs the drop; false when refused.
    bool acceptDrop(const QMimeData& data, const QPoint& point, const QObject* source);

    // The drop the indicator shows while a drag hovers; none otherwise.
    const std::optional<SetDrop>& dropTarget() const { return fDropTarget; }
    // How the outline draws drop: a frame around the row dropped onto, or
    // a line where the set goes, indented to its folder's members.
    std::optional<SetDropIndicator> indicatorFor(const SetDrop& drop) const;

    // The mime data of a set drag from row (null without a set there).
    QMimeData* mimeDataForRow(int row) const;

    // The local, regular, non-empty NZB files among the URLs data carries.
    static std::vector<std::string> droppedNZBFiles(const QMimeData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The set a set drag carries, read against the outline's rows; null
    // when refused.
    SetRef draggedSet(const QMimeData& data, const QObject* source) const;
    std::vector<SetRef> rows() const;
    bool acceptSetDrop(SetRef dragged, SetDrop target);
    void showDropTarget(std::optional<SetDrop> target);

    SetViewController& fPane;
    SetCommandWorld& fWorld;
    SetCommandHost& fHost;
    std::optional<SetDrop> fDropTarget;
    QPointer<QWidget> fViewport;
};

}  // namespace varn::ui::setpane
