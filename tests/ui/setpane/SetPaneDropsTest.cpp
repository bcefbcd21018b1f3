// Drops on the set outline as synthetic drops with kit payloads: sets
// moved within the outline, articles archived, newsgroups subscribed, NZB
// files opened in order, and hostile payloads refused.
#include "foundation/URLUtilities.h"
#include "ui/kit/DragTypes.h"
#include "ui/setpane/SetPaneDrops.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/setpane/SetCommandFakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace varn::ui::setpane {
namespace {

using cmdfakes::OrderedPaneHost;
using cmdfakes::OrderedSet;
using cmdfakes::OrderedSetList;
using cmdfakes::RecordingCommandHost;

kit::IndexSet setDropsRange(int first, int count)
{
    kit::IndexSet rows;
    rows.addRange(first, count);
    return rows;
}

bool setDropsNameIsNZB(std::string_view name) { return name.size() > 4 && name.substr(name.size() - 4) == ".nzb"; }

// "outer" (expanded) holding "inner" and "rel"; then "sub" and "arch".
struct SetDropsPane : cmdfakes::OrderedListHolder, cmdfakes::OrderedPaneWindow {
    SetDropsPane()
    {
        outer = &list.add(kSetTypeFolder, "outer");
        outer->expanded = true;
        inner = &list.add(kSetTypeFolder, "inner", outer);
        rel = &list.add(kSetTypeNZB, "rel", outer);
        sub = &list.add(kSetTypeSubscription, "sub");
        arch = &list.add(kSetTypeArchive, "arch");
        open(list, 400);
        drops = std::make_unique<SetPaneDrops>(*controller, list, host);
    }
    // A point in the row: 0.25 the upper half, 0.5 the middle, 0.75 the
    // lower half.
    QPoint at(const OrderedSet* set, double fraction)
    {
        const int r = row(set);
        return QPoint(40, table().rowViewportPosition(r) + static_cast<int>(table().rowHeight(r) * fraction));
    }
    QPoint belowRows() { return QPoint(40, table().viewport()->height() - 2); }
    std::unique_ptr<QMimeData> setDrag(const OrderedSet* set)
    {
        return std::unique_ptr<QMimeData>(drops->mimeDataForRow(row(set)));
    }
    std::unique_ptr<QMimeData> rowsDrag(const char* type, const kit::IndexSet& rows)
    {
        return std::unique_ptr<QMimeData>(kit::DragTypes::newMimeData(QString::fromLatin1(type), rows));
    }
    QObject* own() { return table().viewport(); }

    std::unique_ptr<SetPaneDrops> drops;
    OrderedSet* outer;
    OrderedSet* inner;
    OrderedSet* rel;
    OrderedSet* sub;
    OrderedSet* arch;
};

TEST(SetPaneDrops, SetsMoveWhereTheyAreDropped)
{
    {
        SetDropsPane w;
        ASSERT_TRUE(w.drops->acceptDrop(*w.setDrag(w.sub), w.belowRows(), w.own()));
        EXPECT_EQ(w.list.namesInOrder(), (std::vector<std::string>{"outer", "inner", "rel", "arch", "sub"}));
        EXPECT_EQ(w.list.posted, (std::vector<std::string>{"ArchivesChanged", "FoldersChanged"}));
    }
    {
        SetDropsPane w;
        ASSERT_TRUE(w.drops->acceptDrop(*w.setDrag(w.arch), w.at(w.rel, 0.25), w.own()));
        EXPECT_EQ(w.list.namesInOrder(), (std::vector<std::string>{"outer", "inner", "arch", "rel", "sub"}));
        EXPECT_EQ(w.arch->parentID, w.outer->id);
    }
    {
        // Into itself: stays.
        SetDropsPane w;
        const auto before = w.list.namesInOrder();
        EXPECT_TRUE(w.drops->acceptDrop(*w.setDrag(w.outer), w.at(w.rel, 0.25), w.own()));
        EXPECT_EQ(w.list.namesInOrder(), before);
        EXPECT_EQ(w.outer->parentID, 0);
        EXPECT_EQ(w.list.moves, 0);
    }
}

TEST(SetPaneDrops, ArticlesAreArchivedOnlyOntoAnArchive)
{
    SetDropsPane w;
    const auto drag = w.rowsDrag(kThreadTableDragType, setDropsRange(0, 3));
    EXPECT_FALSE(w.drops->validateDrop(*drag, w.at(w.sub, 0.5), nullptr));
    EXPECT_FALSE(w.drops->validateDrop(*drag, w.at(w.outer, 0.5), nullptr));
    EXPECT_FALSE(w.drops->validateDrop(*drag, w.at(w.sub, 0.9), nullptr));
    EXPECT_TRUE(w.drops->acceptDrop(*drag, w.at(w.arch, 0.5), nullptr));
    EXPECT_EQ(w.host.calls, std::vector<std::string>{"archive:arch:3"});
}

TEST(SetPaneDrops, NewsgroupsBecomeASubscriptionUnlessAllAreSubscribed)
{
    SetDropsPane w;
    const auto drag = w.rowsDrag(kGroupTableDragType, setDropsRange(2, 2));
    EXPECT_FALSE(w.drops->acceptDrop(*drag, w.at(w.sub, 0.25), nullptr));   // all already subscribed
    EXPECT_TRUE(w.host.has("subscribe:2:23:0"));
    OrderedSet made;
    made.name = "made";
    w.host.subscribed = &made;
    EXPECT_TRUE(w.drops->acceptDrop(*drag, w.at(w.sub, 0.25), nullptr));
    EXPECT_TRUE(w.host.has("edit:made:23:0:back"));
}

TEST(SetPaneDrops, TheIndicatorFramesTheTargetOrLinesUpWithItsFolder)
{
    SetDropsPane w;
    const int rows = w.table().numberOfRows();
    struct Case {
        const char* name;
        SetDrop drop;
        SetDropIndicator indicator;
    };
    const Case cases[] = {
        {"onto an archive", {w.arch, -1}, {w.row(w.arch), true, 0}},
        {"a folder's first place", {w.outer, 0}, {w.row(w.inner), false, 1}},
        {"after a folder's last member", {w.outer, 2}, {w.row(w.sub), false, 1}},
        {"between top-level rows", {nullptr, 2}, {w.row(w.arch), false, 0}},
        {"the end of the top level", {nullptr, 3}, {rows, false, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.drops->indicatorFor(c.drop), c.indicator) << c.name;

    // Hovering drags draw it; a refused drag and leaving clear it.
    w.table().resize(400, 300);
    const auto articles = w.rowsDrag(kThreadTableDragType, setDropsRange(0, 2));
    const auto newsgroups = w.rowsDrag(kGroupTableDragType, setDropsRange(0, 2));
    // Each hover enters anew: the application sends moves only to the
    // widget that took the drag's entry.
    auto hover = [&](const QMimeData& data, QPoint point) {
        QDragEnterEvent enter(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.table().viewport(), &enter);
        return enter.isAccepted();
    };
    EXPECT_TRUE(hover(*articles, w.at(w.arch, 0.5)));
    EXPECT_EQ(w.table().dropIndicator(), (SetDropIndicator{w.row(w.arch), true, 0}));
    const QRect frame = w.table().dropIndicatorRect();
    EXPECT_EQ(frame.top(), w.table().rowViewportPosition(w.row(w.arch)));
    const QImage shot = w.table().viewport()->grab().toImage();
    const QColor highlight = w.table().palette().color(QPalette::Highlight);
    EXPECT_EQ(shot.pixelColor(frame.center().x(), frame.top() + 1), highlight);

    EXPECT_TRUE(hover(*newsgroups, w.at(w.rel, 0.25)));
    EXPECT_EQ(w.table().dropIndicator(), (SetDropIndicator{w.row(w.rel), false, 1}));
    const QRect line = w.table().dropIndicatorRect();
    EXPECT_EQ(line.height(), 2);
    EXPECT_EQ(line.left(), SetTableView::kIndentation * 3 / 2);
    const QImage lined = w.table().viewport()->grab().toImage();
    EXPECT_EQ(lined.pixelColor(line.center()), highlight);

    EXPECT_FALSE(hover(*articles, w.at(w.sub, 0.5)));
    EXPECT_FALSE(w.table().dropIndicator());
    EXPECT_TRUE(hover(*newsgroups, w.at(w.rel, 0.25)));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(w.table().viewport(), &leave);
    EXPECT_FALSE(w.table().dropIndicator());
}

TEST(SetPaneDrops, NZBFilesOpenInOrderAtTheDropPosition)
{
    SetNZBFileNameTest(setDropsNameIsNZB);
    const std::filesystem::path folder = test::TestRoot() / "setdrops";
    std::filesystem::create_directories(folder);
    std::vector<QUrl> urls;
    for (const char* name : {"a.nzb", "b.nzb", "c.nzb"}) {
        std::ofstream(folder / name) << "<nzb/>";
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(folder / name)));
    }
    SetDropsPane w;
    QMimeData data;
    data.setUrls(QList<QUrl>(urls.begin(), urls.end()));
    EXPECT_TRUE(w.drops->acceptDrop(data, w.at(w.sub, 0.25), nullptr));
    ASSERT_EQ(w.host.opened.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(w.host.opened[i].sortID, 23 + static_cast<int>(i));
        EXPECT_EQ(w.host.opened[i].parentID, 0);
    }
    EXPECT_EQ(w.host.opened[2].path, (folder / "c.nzb").string());
    SetNZBFileNameTest(nullptr);
}

TEST(SetPaneDrops, HostilePayloadsAreRefused)
{
    SetNZBFileNameTest(setDropsNameIsNZB);
    SetDropsPane w;
    const QString setType = kit::DragTypes::mimeType(QString::fromLatin1(kSetTableDragType));
    // A payload of another process: no token of ours.
    QMimeData foreign;
    foreign.setData(setType, QByteArray(24, '\0'));
    // An index beyond every row, written over a payload of ours.
    std::unique_ptr<QMimeData> huge(w.rowsDrag(kSetTableDragType, kit::IndexSet(1)));
    QByteArray bytes = huge->data(setType);
    bytes.replace(bytes.size() - 8, 4, QByteArray(4, '\xff'));
    QMimeData negative;
    negative.setData(setType, bytes);
    const auto million = w.rowsDrag(kSetTableDragType, setDropsRange(0, 1000000));
    const auto all = w.rowsDrag(kSetTableDragType, setDropsRange(0, w.table().numberOfRows()));
    const auto groups = w.rowsDrag(kGroupTableDragType, setDropsRange(0, 1000000));
    const auto articlesOut = w.rowsDrag(kThreadTableDragType, setDropsRange(5, 10));
    QWidget elsewhere;
    const auto fromElsewhere = w.setDrag(w.sub);
    struct Case {
        const char* name;
        const QMimeData* data;
        const QObject* source;
        QPoint point;
    };
    const Case cases[] = {
        {"another process's set rows", &foreign, w.own(), w.at(w.sub, 0.25)},
        {"an index past the rows", &negative, w.own(), w.at(w.sub, 0.25)},
        {"a million rows", million.get(), w.own(), w.at(w.sub, 0.25)},
        {"every row", all.get(), w.own(), w.at(w.sub, 0.25)},
        {"set rows from another widget", fromElsewhere.get(), &elsewhere, w.at(w.sub, 0.25)},
        {"a million newsgroups", groups.get(), nullptr, w.at(w.sub, 0.25)},
        {"articles past the source's rows", articlesOut.get(), nullptr, w.at(w.arch, 0.5)},
    };
    for (const Case& c : cases) {
        const bool accepted = w.drops->acceptDrop(*c.data, c.point, c.source);
        EXPECT_FALSE(accepted && !w.host.calls.empty()) << c.name;
        EXPECT_TRUE(w.host.calls.empty()) << c.name;
        EXPECT_EQ(w.list.moves, 0) << c.name;
    }

    // URLs that are no local regular NZB file open nothing, and a FIFO
    // never blocks.
    const std::filesystem::path folder = test::TestRoot() / "setdrops-hostile";
    std::filesystem::create_directories(folder / "dir.nzb");
    std::ofstream(folder / "empty.nzb").close();
    const std::string fifo = (folder / "pipe.nzb").string();
    ::mkfifo(fifo.c_str(), 0600);
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder / "dir.nzb")),
                  QUrl::fromLocalFile(QString::fromStdString(folder / "empty.nzb")),
                  QUrl::fromLocalFile(QString::fromStdString(fifo)), QUrl(QStringLiteral("http://127.0.0.1/x.nzb"))});
    // A FIFO opened for reading would block here for good (no writer).
    EXPECT_TRUE(SetPaneDrops::droppedNZBFiles(urls).empty());
    w.drops->acceptDrop(urls, w.at(w.sub, 0.25), nullptr);
    EXPECT_TRUE(w.host.opened.empty());
    SetNZBFileNameTest(nullptr);
}

}  // namespace
}  // namespace varn::ui::setpane
