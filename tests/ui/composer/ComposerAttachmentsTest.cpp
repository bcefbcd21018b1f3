// The composer's attachment list and header rows over real drafts in a
// temporary data folder: adding (chooser, drops, body), removing, the
// summary, sent marks, the encoding popup, and where the rows and the
// attachment list stand as rows are shown and hidden.
#include "ui/composer/MessageWindowController.h"

#include "network/OutgoingTestSupport.h"
#include "platform/MainThreadQueue.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/composer/ComposerWindows.h"
#include "ui/kit/DragTypes.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/TableView.h"
#include "ui/kit/TokenField.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/ScriptedDialogs.h"
#include "ui/support/UiTestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragMoveEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace varn::test {
namespace {

using ui::ComposerWindows;
using ui::MessageWindowController;

// Gives each test its own defaults and composer list on top of the outgoing fixture. Tests open
// composers through Open and leave them to the destructor, unless they delete one themselves.
class ComposerAttachmentsTest : public OutgoingTest {
protected:
    // All four row flags start on, before a composer is opened, so that every test begins with the
    // same rows. The layout test shows the numbering: fieldsChanged(1) changes flag 0 of this
    // list.
    ComposerAttachmentsTest() { uiDefaults.setObjectForKey("OutFields", QVariantList{true, true, true, true}); }
    // The composers are deleted in the destructor's body, while the defaults and the window list
    // still exist; the members go only after the body has run.
    ~ComposerAttachmentsTest() override
    {
        for (MessageWindowController* composer : windows.composers())
            delete composer;
    }
    // The draft is set before the window is sized and shown. The fixed size makes positions
    // comparable between composers, and showing is needed because a child widget's isVisible() is
    // false as long as its window is hidden.
    MessageWindowController* Open(CDraftObject* draft)
    {
        MessageWindowController* composer = windows.makeComposer();
        composer->SetDraftObject(draft);
        composer->resize(640, 600);
        composer->show();
        return composer;
    }
    // Writes the bytes to a file in the "attach" folder of the test root and returns its full
    // path. A second call with the same name replaces the content.
    static std::string MakeFile(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = TestRoot() / "attach" / name;
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps the byte count exact on every platform. The stream is a temporary, so
        // it is flushed and closed at the end of this statement, before a caller uses the path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // File names without their folders, in the draft's own order, so a comparison checks the order
    // as well as the content.
    static std::vector<std::string> Names(CDraftObject* draft)
    {
        std::vector<std::string> names;
        for (const DraftAttachment& attachment : draft->GetAttachments())
            names.push_back(attachment.file.filename().string());
        return names;
    }
    // QRect::bottom() is top + height - 1, so one is added to get the edge: top 10 and height 20
    // give 29 from Qt and 30 here.
    static int Bottom(const QWidget* widget) { return widget->geometry().bottom() + 1; }

    ScriptedAlerts alerts;
    // Must stand before the window list, which is constructed from it. Members are destroyed in
    // reverse order, so the defaults outlive the list.
    ui::MemoryUserDefaults uiDefaults;
    ComposerWindows windows{uiDefaults};
};

// One draft is carried through all the ways of adding, so the counts build on each other: two
// files from the body, still two after the remote drop, three after the chooser, and still three
// after a cancelled one.
TEST_F(ComposerAttachmentsTest, FilesComeFromTheChooserTheBodyAndTheTable)
{
    CDraftObject* draft = Draft("Body text\n");
    MessageWindowController* composer = Open(draft);
    const std::string b = MakeFile("b.txt", "bb");
    const std::string a = MakeFile("a.txt", "a");

    // Two files dropped on the body: both attached in name order, no text.
    auto drop = std::make_unique<QMimeData>();
    // The later name is given first, so the order a, b below can only come from sorting.
    drop->setUrls({QUrl::fromLocalFile(QString::fromStdString(b)), QUrl::fromLocalFile(QString::fromStdString(a))});
    EXPECT_TRUE(composer->messageViewController().paste(drop.get()));
    EXPECT_EQ(Names(draft), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(composer->messageViewController().plainText().toStdString(), "Body text\n");

    // Remote addresses and folders add nothing, on the table as anywhere.
    auto remote = std::make_unique<QMimeData>();
    // One address is not a local file, the other is local but names a folder, so each is turned
    // away for a different reason.
    remote->setUrls({QUrl(QStringLiteral("https://x.test/evil.exe")),
                     QUrl::fromLocalFile(QString::fromStdString((TestRoot() / "attach").string()))});
    QDragEnterEvent enterRemote(QPoint(5, 5), Qt::CopyAction, remote.get(), Qt::LeftButton, Qt::NoModifier);
    // The flag is cleared by hand, so that its value after the call depends on the filter alone.
    enterRemote.setAccepted(false);
    // The filter is called directly, with the table's viewport as the watched object, since Qt
    // delivers drags over an item view there. The cast reaches the public virtual in QObject,
    // which still dispatches to the window's override.
    static_cast<QObject*>(composer)->eventFilter(composer->attachmentTable()->viewport(), &enterRemote);
    EXPECT_FALSE(enterRemote.isAccepted());
    QDropEvent dropRemote(QPointF(5, 5), Qt::CopyAction, remote.get(), Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(composer)->eventFilter(composer->attachmentTable()->viewport(), &dropRemote);
    EXPECT_EQ(draft->GetAttachmentCount(), 2);

    // The chooser: its files are attached, a folder among them is not.
    ScriptedDialogs dialogs;
    const std::string c = MakeFile("c.txt", "ccc");
    // The answer must be set before the call below, which opens the chooser and takes it.
    dialogs.answerOpen({c, (TestRoot() / "attach").string()});
    // Segment 0 of the control adds and segment 1 removes; the number passed is the segment.
    composer->addRemoveAttachment(0);
    EXPECT_EQ(Names(draft), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(composer->attachmentTable()->numberOfRows(), 3);
    dialogs.answerOpen({});   // cancelled
    composer->addRemoveAttachment(0);
    EXPECT_EQ(draft->GetAttachmentCount(), 3);
}

// Follows segment 1 through a removal: it is enabled only while a row is selected, and removing
// the row clears the selection, so a second call finds nothing to remove.
TEST_F(ComposerAttachmentsTest, RemovingNeedsASelectedRow)
{
    CDraftObject* draft = Draft("x", {{"a.bin", "1"}, {"b.bin", "22"}, {"c.bin", "333"}});
    MessageWindowController* composer = Open(draft);
    ui::kit::SegmentedControl* addRemove = composer->attachmentAddRemove();
    EXPECT_FALSE(addRemove->isEnabledForSegment(1)) << "nothing selected after opening";
    composer->attachmentTable()->selectRowIndexes(ui::kit::IndexSet(1), false);
    EXPECT_TRUE(addRemove->isEnabledForSegment(1));
    composer->addRemoveAttachment(1);
    EXPECT_EQ(Names(draft), (std::vector<std::string>{"a.bin", "c.bin"}));
    EXPECT_FALSE(addRemove->isEnabledForSegment(1));
    composer->addRemoveAttachment(1);   // no selection: nothing removed
    EXPECT_EQ(draft->GetAttachmentCount(), 2);

    // The Delete key removes the selected rows too.
    composer->attachmentTable()->selectRowIndexes(ui::kit::IndexSet(0), false);
    QTest::keyClick(composer->attachmentTable(), Qt::Key_Delete);
    EXPECT_EQ(Names(draft), std::vector<std::string>{"c.bin"});
    // Six characters cover the name and the comma. The size after them is left out, so its format
    // is not fixed here.
    EXPECT_EQ(composer->attachmentField()->text().left(6), QStringLiteral("c.bin,"));
}

TEST_F(ComposerAttachmentsTest, SummaryMarksAndEncodingFollowTheDraft)
{
    // One draft and the summary line expected for it.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        bool removeFirst;   // its file is gone: no size
        const char* summary;   // a prefix when ending in '*'
    };
    // A single file is shown by name and several by their count. The part after the comma
    // disappears when the file is missing or when all the files are empty.
    const Case cases[] = {
        {"none", {}, false, "-"},
        {"one", {{"one.bin", "12345"}}, false, "one.bin, *"},
        {"one without size", {{"gone.bin", "1"}}, true, "gone.bin"},
        {"several", {{"a.bin", "1"}, {"b.bin", "2"}}, false, "2 attachments, *"},
        {"several empty", {{"a.bin", ""}, {"b.bin", ""}}, false, "2 attachments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDraftObject* draft = Draft("x", c.files);
        // The file is removed after the draft has taken it but before the composer opens, so the
        // summary is built for an entry whose file cannot be measured.
        if (c.removeFirst)
            std::filesystem::remove(draft->GetAttachments().front().file);
        MessageWindowController* composer = Open(draft);
        // Read right after opening: the summary has to be filled in by setting the draft and
        // showing the window, with no further action.
        const std::string summary = composer->attachmentField()->text().toStdString();
        const std::string expected = c.summary;
        if (expected.back() == '*')
            EXPECT_EQ(summary.rfind(expected.substr(0, expected.size() - 1), 0), 0u) << summary;
        else
            EXPECT_EQ(summary, expected);
        // Each pass closes its own composer before the next draft is opened, so they do not pile
        // up until the destructor.
        delete composer;
    }

    // After a partly failed post the sent file has no mark, the other keeps it.
    CDraftObject* draft = Draft("x", {{"a.bin", "1"}, {"b.bin", "2"}});
    // Set before opening, so the table is built from a draft whose first file is already sent.
    draft->SetAttachmentSentStatus(0, kAttachmentSent);
    MessageWindowController* composer = Open(draft);
    const ui::kit::RowModel& model = composer->attachmentTable()->rowModel();
    // Column 0 carries the mark as a decoration, and an invalid variant means that no mark is
    // drawn. Column 1 holds the name.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isValid());
    EXPECT_TRUE(model.data(model.index(1, 0), Qt::DecorationRole).isValid());
    EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("b.bin"));

    // The encoding popup shows property 7; outside 1 to 4, yEnc.
    // A save keeps the encoding shown (uuencode without MIME stays so).
    // The popup's width follows its title, which it shows whole.
    for (const auto& [stored, shown, saved] :
         {std::tuple{1, "Base64", 1}, std::tuple{2, "uuencode", 2}, std::tuple{3, "uuencode (no MIME)", 3},
          std::tuple{4, "yEnc", 4}, std::tuple{9, "yEnc", 4}}) {
        // The draft takes and returns this value through an address, so it needs a variable of
        // exactly 16 bits; the tuple's int would be a wider object.
        const std::int16_t value = std::int16_t(stored);
        draft->setValue(kDraftKeyFileEncoding, 'shor', &value);
        // Setting the same draft again makes the composer read the changed value into its popup.
        composer->SetDraftObject(draft);
        QComboBox* popup = composer->encodingPopup();
        EXPECT_EQ(popup->currentText().toStdString(), shown) << stored;
        // A second popup holding just the shown title gives the width to compare with. Its size
        // hint covers its items, so a longer title from the full list cannot widen it.
        QComboBox fitted;
        fitted.addItem(popup->currentText());
        EXPECT_EQ(popup->width(), fitted.sizeHint().width()) << stored;
        composer->saveDocument();
        // Zero is none of the expected results, so a read that wrote nothing would fail the
        // comparison.
        std::int16_t written = 0;
        draft->getValue(kDraftKeyFileEncoding, 'shor', &written);
        // Stored 9 is shown as yEnc and saved as 4: the save writes what the popup shows, not the
        // number that was read.
        EXPECT_EQ(written, saved) << stored;
    }
}

// One drag object is offered first to the composer it came from and then to another, so the
// different outcome depends on the receiving composer alone.
TEST_F(ComposerAttachmentsTest, RowsDragOutAsTheirFilesButNotBackIntoTheirOwnList)
{
    CDraftObject* draft = Draft("Body\n", {{"a.bin", "1"}, {"b.bin", "22"}, {"c.bin", "333"}});
    MessageWindowController* composer = Open(draft);
    ui::kit::IndexSet rows;
    rows.add(0);
    rows.add(2);
    // The caller owns the returned data. It has to live until the last drop below, since the
    // events only point to it.
    std::unique_ptr<QMimeData> data(composer->attachmentDragData(rows));

    // The rows travel under the attachment type, read back only within the
    // list's rows; their files go along for other programs.
    const QString type = QString::fromLatin1(ui::kAttachmentTableDragType);
    const std::optional<ui::kit::IndexSet> read = ui::kit::DragTypes::readIndexSet(*data, type, 3);
    ASSERT_TRUE(read.has_value());
    std::vector<int> indexes;
    read->forEach([&indexes](int row) { indexes.push_back(row); });
    EXPECT_EQ(indexes, (std::vector<int>{0, 2}));
    // Row 2 does not exist in a list of two rows. The whole set is then refused, not cut down to
    // row 0.
    EXPECT_FALSE(ui::kit::DragTypes::readIndexSet(*data, type, 2).has_value());
    ASSERT_EQ(data->urls().size(), 2);
    EXPECT_EQ(data->urls()[0].fileName(), QStringLiteral("a.bin"));
    EXPECT_EQ(data->urls()[1].fileName(), QStringLiteral("c.bin"));

    // Back on their own list or body they add nothing.
    QDragEnterEvent own(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    own.setAccepted(false);
    static_cast<QObject*>(composer)->eventFilter(composer->attachmentTable()->viewport(), &own);
    EXPECT_FALSE(own.isAccepted());
    QDropEvent ownDrop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // The filter returns true although nothing is added: the drop counts as handled and goes no
    // further. The paste into the body below does the same, so no file address ends up in the
    // text.
    EXPECT_TRUE(static_cast<QObject*>(composer)->eventFilter(composer->attachmentTable()->viewport(), &ownDrop));
    EXPECT_TRUE(composer->messageViewController().paste(data.get()));
    EXPECT_EQ(draft->GetAttachmentCount(), 3);
    EXPECT_EQ(composer->messageViewController().plainText().toStdString(), "Body\n");

    // Another composer attaches their files.
    CDraftObject* other = Draft("Other\n");
    MessageWindowController* second = Open(other);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    static_cast<QObject*>(second)->eventFilter(second->attachmentTable()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(static_cast<QObject*>(second)->eventFilter(second->attachmentTable()->viewport(), &drop));
    // The row left out of the drag, b.bin, is not attached, and the two others keep their order.
    EXPECT_EQ(Names(other), (std::vector<std::string>{"a.bin", "c.bin"}));
}

// Tells apart files made by pasting, which go with their entry or draft, and files chosen by the
// user, which stay on disk.
TEST_F(ComposerAttachmentsTest, PastedImagesGoWithTheirDraft)
{
    CDraftObject* draft = Draft("Body\n");
    MessageWindowController* composer = Open(draft);
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    // The same image is pasted twice and each paste needs a file of its own; with a shared one,
    // removing the first entry would take the second one's file too.
    for (int i = 0; i < 2; ++i) {
        auto data = std::make_unique<QMimeData>();
        data->setImageData(image);
        EXPECT_TRUE(composer->messageViewController().paste(data.get()));
    }
    ASSERT_EQ(draft->GetAttachmentCount(), 2);
    // The paths are copied out now, because the entries they come from are gone by the time the
    // files are checked.
    const std::filesystem::path removed = draft->GetAttachments()[0].file;
    const std::filesystem::path kept = draft->GetAttachments()[1].file;
    EXPECT_TRUE(std::filesystem::exists(removed));
    EXPECT_TRUE(std::filesystem::exists(kept));

    // Removed from the list, a pasted image's file goes.
    composer->attachmentTable()->selectRowIndexes(ui::kit::IndexSet(0), false);
    composer->addRemoveAttachment(1);
    EXPECT_FALSE(std::filesystem::exists(removed));
    EXPECT_TRUE(std::filesystem::exists(kept));

    // Deleting the draft takes its pasted image along; a file of the
    // user's, even one of the same name, stays.
    const std::string own = MakeFile("image.png", "the user's own");
    EXPECT_TRUE(composer->addAttachmentFiles({QString::fromStdString(own)}));
    uiDefaults.setObjectForKey("WarningDeleteDraft", true);
    // From here on only the saved paths are used, not the draft, which this call deletes.
    composer->deleteDraft();
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_TRUE(std::filesystem::exists(own));
    // The removal's work on the main thread runs while the box is open.
    platform::MainThreadQueue::Shared().RunPending();
    // Qt's posted events run after the queue, so that anything the queued work has posted is
    // delivered before the fixture deletes its composers.
    QApplication::processEvents();
}

TEST_F(ComposerAttachmentsTest, HostileFileNamesShowOnOneLine)
{
    // A line break, an escape character and a tab, followed by far more letters than a file name
    // may have on common file systems.
    const std::string name = "evil\nname\x1b\t" + std::string(10000, 'n') + ".bin";
    CDraftObject* draft = Draft("x", {{"a.bin", "1"}});
    // Cut to 200 characters so that the file can be created: the first 11 hold the control
    // characters, and 189 letters n follow. The ending is cut off.
    const std::string hostile = MakeFile(name.substr(0, 200), "x");
    // Added to the draft directly, so the name reaches the composer as stored, without passing
    // through its own way of adding files.
    draft->AddAttachments({{kAttachmentNotSent, std::filesystem::path(hostile)}});
    MessageWindowController* composer = Open(draft);
    const ui::kit::RowModel& model = composer->attachmentTable()->rowModel();
    for (int row = 0; row < 2; ++row) {
        const QString shown = model.data(model.index(row, 1), Qt::DisplayRole).toString();
        EXPECT_FALSE(shown.contains(u'\n'));
        EXPECT_FALSE(shown.contains(QChar(0x1b)));
        EXPECT_LE(shown.size(), 255);
    }
    EXPECT_FALSE(composer->attachmentField()->text().contains(u'\n'));
}

// Measures positions in one window and then checks each change against them, so the steps depend
// on their order: the row hidden first stays hidden while the list is opened and closed.
TEST_F(ComposerAttachmentsTest, RowsStackAtTheirPitchAndTheBodyTakesTheRest)
{
    MessageWindowController* composer = Open(Draft("x"));
    QTextEdit* body = composer->messageViewController().view();
    std::vector<int> labels;
    for (int row = 0; row <= 6; ++row)
        labels.push_back(composer->headerLabel(row)->geometry().top());
    // Newsgroups, Followup-To, Recipients, Subject: one pitch apart; the
    // identity row two below Subject's (its popups are taller).
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(labels[std::size_t(row)] - labels[std::size_t(row - 1)], MessageWindowController::kRowPitch);
    EXPECT_EQ(labels[4] - labels[3], MessageWindowController::kRowPitch);
    EXPECT_EQ(labels[6] - labels[5], MessageWindowController::kRowPitch);
    const int bodyHeight = body->height();
    const int bodyTop = body->geometry().top();

    // Row 1 is hidden, so the rows from 2 on move up by 28. The body starts 28 higher and grows by
    // 28, which leaves its lower edge where it was.
    composer->setFieldValue(false, MessageWindowController::kFollowupToField);
    EXPECT_FALSE(composer->followupToField()->isVisible());
    for (int row : {2, 3, 4, 5, 6})
        EXPECT_EQ(composer->headerLabel(row)->geometry().top(), labels[std::size_t(row)] - 28) << row;
    EXPECT_EQ(body->geometry().top(), bodyTop - 28);
    EXPECT_EQ(body->height(), bodyHeight + 28);

    // The fields popup: 30 below the attachment label with the list
    // closed, 175 with it open, the list's controls at 120, 145, 142, 144.
    QLabel* label = composer->attachmentLabel();
    EXPECT_FALSE(composer->attachmentsDisclosed());
    EXPECT_FALSE(composer->attachmentTable()->isVisible());
    EXPECT_EQ(Bottom(composer->fieldsPopup()) - Bottom(label), 30);
    composer->attachmentDisclosureButton()->click();
    ASSERT_TRUE(composer->attachmentsDisclosed());
    EXPECT_TRUE(composer->attachmentTable()->isVisible());
    EXPECT_EQ(Bottom(composer->fieldsPopup()) - Bottom(label), 175);
    EXPECT_EQ(Bottom(composer->attachmentTable()) - Bottom(label), 120);
    EXPECT_EQ(Bottom(composer->attachmentAddRemove()) - Bottom(label), 145);
    EXPECT_EQ(Bottom(composer->encodingLabel()) - Bottom(label), 142);
    EXPECT_EQ(Bottom(composer->encodingPopup()) - Bottom(label), 144);
    // Opening the list moves the popup from 30 to 175 below the label, and the body follows by the
    // same 145. The 28 of the hidden row still counts.
    EXPECT_EQ(body->geometry().top(), bodyTop - 28 + 145);
    composer->attachmentDisclosureButton()->click();
    EXPECT_FALSE(composer->attachmentTable()->isVisible());

    // The attachments row switched off and on again from the fields popup:
    // on, its list opens too.
    composer->fieldsChanged(4);
    EXPECT_FALSE(label->isVisible());
    EXPECT_FALSE(composer->fieldsPopup()->geometry().top() > body->geometry().top());
    // The same call switches the row back on. The click above had closed the list, so finding it
    // open now is due to the row's return.
    composer->fieldsChanged(4);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(composer->attachmentsDisclosed());
    EXPECT_TRUE(composer->attachmentTable()->isVisible());

    // The choice is stored at once; another composer shows it once it
    // lays out again.
    MessageWindowController* other = Open(Draft("y"));
    EXPECT_FALSE(other->followupToField()->isVisible());
    composer->fieldsChanged(1);
    EXPECT_TRUE(uiDefaults.objectForKey("OutFields").toList().at(0).toBool());
    other->setFieldValue(true, MessageWindowController::kSignatureField);   // any new layout
    EXPECT_TRUE(other->followupToField()->isVisible());
}

// Compares a drag over a header row with one over the band. The header comes first, while the list
// is still closed, to show that only the band opens it.
TEST_F(ComposerAttachmentsTest, DraggingOverTheSummaryBandOpensTheList)
{
    MessageWindowController* composer = Open(Draft("x"));
    QWidget* central = composer->centralWidget();
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(MakeFile("a.txt", "a")))});
    // Sends an enter and then a move, the order in which Qt reports a drag, and returns whether
    // the move was accepted.
    auto dragAt = [&](QPoint point) {
        QDragEnterEvent enter(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // Goes through QApplication, so the central widget's installed filters see the event as
        // they would in a real drag.
        QApplication::sendEvent(central, &enter);
        QDragMoveEvent move(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(central, &move);
        return move.isAccepted();
    };
    const QRect band = composer->attachmentDragBand();
    // An empty band would have no usable centre, so the test stops here in that case.
    ASSERT_FALSE(band.isEmpty());
    EXPECT_FALSE(dragAt(composer->headerLabel(3)->geometry().center())) << "the window takes no drop";
    EXPECT_FALSE(composer->attachmentsDisclosed());
    dragAt(band.center());
    EXPECT_TRUE(composer->attachmentsDisclosed());
}

// The first file is marked as sent and the second is not, so the picture with the list open shows
// a row of each kind. Both pictures come from the same window.
TEST_F(ComposerAttachmentsTest, SmokeWithTheListShownAndHidden)
{
    CDraftObject* draft = Draft("Text of the post.\n", {{"holiday.jpg", "12345"}, {"notes.txt", "12"}});
    draft->SetAttachmentSentStatus(0, kAttachmentSent);
    MessageWindowController* composer = Open(draft);
    composer->subjectField()->setText(QStringLiteral("Attachments"));
    saveSmokeScreenshot(composer, "composer-attachments-hidden");
    composer->setAttachmentsDisclosed(true);
    saveSmokeScreenshot(composer, "composer-attachments-shown");
    EXPECT_TRUE(composer->attachmentTable()->isVisible());
}

}  // namespace
}  // namespace varn::test
