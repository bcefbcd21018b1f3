// The news-server editor over the program's account list: new accounts,
// saving (passwords only in the secret store), discarding, deleting,
// reordering, the usage popup and the warnings.
#include "PrefsTestSupport.h"

#include "foundation/LocalizedStrings.h"
#include "ui/kit/RowModel.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/TableView.h"
#include "ui/kit/DragTypes.h"
#include "ui/prefs/ServerPrefsController.h"
#include "ui/prefs/ServerTableView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTest>

namespace varn::ui::prefs::prefstest {
namespace {

// Exercises the server editor through its controls, its row model and its actions, over an account
// list that starts with one account. A test usually fills the fields, saves or leaves the account,
// and then compares the account objects, the secret store, the engine's call log and the recorded
// alerts. Editor rows and AccountAt() positions refer to the same order. Answers to alerts are
// given before the action that raises them, since the alert comes up inside that call. Expected
// messages are looked up by key, so a change of wording does not break a test.
std::string AlertsText(const char* key) { return LocalizedString(key, kAlertsStringTable); }

// Builds the pane in the constructor, so tests can use the controls at once. Row 0 is the account
// that the list starts with.
class ServerEditor : public PrefsFixture {
protected:
    ServerEditor()
    {
        editor.view();
        // Both confirmations are on unless a test turns them off.
        defaults.setObjectForKey(QStringLiteral("ConfirmSaveServer"), true);
        // Tests change these two settings while the editor is already built, so it has to read
        // them when the action happens and not once at the start.
        defaults.setObjectForKey(QStringLiteral("WarningDeleteServer"), true);
    }
    ~ServerEditor() override { delete editor.view(); }

    const ServerPrefsController::Controls& c() const { return editor.controls(); }
    // Fills the shown account's fields and saves it.
    void SaveShown(const QString& name, const QString& host, const QString& user = {}, const QString& password = {})
    {
        // Fields not passed are cleared, not kept: leaving out user and password empties both.
        // Port, encryption and login box stay as they are, so a test sets them before calling
        // this.
        c().description->setText(name);
        c().server->setText(host);
        c().user->setText(user);
        c().password->setText(password);
        // A failure here ends only this helper. It is recorded, but the calling test carries on.
        ASSERT_TRUE(editor.saveServer());
    }
    // Adds an account and saves it under the name and host.
    void AddSaved(const QString& name, const QString& host)
    {
        // Works because a new account becomes the selected one, so the fields filled next belong
        // to it.
        editor.addServer();
        SaveShown(name, host);
    }
    // Column 1 holds the name; column 0 is the box for the active state.
    QString Cell(int row) const { return editor.objectValue(row, 1, Qt::DisplayRole).toString(); }

    ServerPrefsController editor{defaults, engine};
};

TEST_F(ServerEditor, ANewAccountHasTheNewsDefaultsAndTheNextSortPosition)
{
    // Read before adding, because the new account takes this position.
    const std::int16_t before = Accounts().GetNextSortID();
    editor.addServer();
    ASSERT_EQ(editor.numberOfRows(), 2);
    CAccountObject* made = editor.selectedAccount();
    ASSERT_EQ(made, AccountAt(1));
    EXPECT_EQ(made->GetName(), "New Server");
    EXPECT_EQ(accountShort(*made, kPropAccountType), kNewsAccountType);
    EXPECT_EQ(accountShort(*made, kPropAccountPort), 119);
    // 3 goes with the unticked login box checked below; ticking the box and saving stores 2.
    EXPECT_EQ(accountShort(*made, kPropAccountAuthentication), 3);
    EXPECT_FALSE(c().authentication->isChecked());
    EXPECT_TRUE(accountFlag(*made, kPropAccountDownloads));
    EXPECT_TRUE(accountFlag(*made, kPropAccountUseOverview));
    EXPECT_EQ(accountShort(*made, kPropAccountMaxConnections), 4);
    EXPECT_EQ(accountShort(*made, kPropAccountConnectionsToOpen), 1);
    EXPECT_EQ(made->GetSortPosition(), before);
    // The account is in the list already, yet the editor still counts it as unsaved although no
    // field was touched.
    EXPECT_TRUE(editor.isNeverSaved(made));
    EXPECT_EQ(editor.serverNeedsSaving(), ServerChange::kNeverSaved);
    EXPECT_TRUE(engine.called("make " + std::to_string(made->GetID())));
    // Segment 1 removes. It is enabled now that there are two accounts and disabled while there is
    // only one.
    EXPECT_TRUE(c().addRemove->isEnabledForSegment(1));
}

TEST_F(ServerEditor, WithOneAccountTheUsagePopupShowsPrimaryAndSavingClearsBothFlags)
{
    CAccountObject* only = AccountAt(0);
    setAccountFlag(*only, kPropAccountUsageThird, true);
    // The flag was set directly on the account, so the controls have to be refreshed before they
    // are compared.
    editor.updateSelectedServer();
    EXPECT_EQ(c().usage->currentIndex(), 0);
    // QComboBox has no call to disable a single item, so the state is read from its item model.
    auto* items = qobject_cast<QStandardItemModel*>(c().usage->model());
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->item(1)->isEnabled());
    EXPECT_FALSE(items->item(2)->isEnabled());
    EXPECT_FALSE(c().addRemove->isEnabledForSegment(1));
    // Saving writes what the popup shows. With index 0 that clears the third flag set above,
    // though nobody touched the popup.
    ASSERT_TRUE(editor.saveServer());
    EXPECT_FALSE(accountFlag(*only, kPropAccountUsageSecond));
    EXPECT_FALSE(accountFlag(*only, kPropAccountUsageThird));

    // With a second account the items are offered and the index is kept.
    AddSaved("Fill", "fill.example.org");
    // Index 2 stands for the third flag alone; the second one stays off.
    c().usage->setCurrentIndex(2);
    ASSERT_TRUE(editor.saveServer());
    EXPECT_TRUE(accountFlag(*AccountAt(1), kPropAccountUsageThird));
    EXPECT_FALSE(accountFlag(*AccountAt(1), kPropAccountUsageSecond));
    EXPECT_TRUE(items->item(2)->isEnabled());
}

TEST_F(ServerEditor, SavingCommitsWithoutThePasswordAndTellsTheEngine)
{
    PrefsNotificationCount changed("ServersChanged");
    // Encryption and port are changed together: port 563 without encryption, or encryption on 119,
    // would count as a mismatch, and a login without encryption would raise the password warning.
    // The test expects no alert at all.
    c().authentication->setChecked(true);
    c().tls->setChecked(true);
    c().port->setText("563");
    SaveShown(QStringLiteral("Süd"), QStringLiteral("  news.example.org \t"), QStringLiteral("reader"),
              QStringLiteral("pässwort-42"));
    CAccountObject* account = AccountAt(0);
    const std::string id = std::to_string(account->GetID());
    // Surrounding blanks and tabs are trimmed from the host before it is stored.
    EXPECT_EQ(accountText(*account, kPropAccountHost), "news.example.org");
    EXPECT_EQ(QString::fromUtf8(account->GetName().c_str()), QStringLiteral("Süd"));
    EXPECT_EQ(accountShort(*account, kPropAccountAuthentication), 2);
    EXPECT_EQ(secrets.FindInternetPassword(account->SecretKey(AccountServer::kIncoming)),
              std::optional<std::string>("pässwort-42"));
    // The whole log is compared, so an extra call or another order fails too.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"sync", "rename " + id, "threads " + id}));
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(editor.serverNeedsSaving(), ServerChange::kNone);
    store.Synchronize();
    const std::string files = AllFilesText();
    // Finding the host shows that the searched text does contain the saved account. Without this
    // check, not finding the password would prove nothing.
    EXPECT_NE(files.find("news.example.org"), std::string::npos);
    EXPECT_EQ(files.find("pässwort-42"), std::string::npos);
    EXPECT_EQ(c().password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(ServerEditor, ChangingTheHostMovesThePasswordAndDeletingForgetsItUnlessShared)
{
    SaveShown("One", "a.example.org", "u", "secret");
    c().server->setText("b.example.org");
    ASSERT_TRUE(editor.saveServer());
    CAccountObject* first = AccountAt(0);
    // The item's key depends on the host, so saving under a new host has to store the password
    // under the new key and drop the old entry. A count of 2 would mean that the old one was left
    // behind.
    EXPECT_EQ(secrets.Count(), 1u);
    EXPECT_TRUE(secrets.FindInternetPassword(first->SecretKey(AccountServer::kIncoming)).has_value());

    // A second account on the same server, port and user shares the item.
    editor.addServer();
    SaveShown("Two", "b.example.org", "u", "secret");
    editor.clickRow(0);
    defaults.setObjectForKey(QStringLiteral("WarningDeleteServer"), false);
    // The remaining account resolves to the same item, so the editor must see that it is still in
    // use and keep it.
    editor.removeServer();
    ASSERT_EQ(editor.numberOfRows(), 1);
    EXPECT_EQ(secrets.Count(), 1u);
    // The last user of the item takes it along.
    AddSaved("Three", "c.example.org");
    // The account just added has no password of its own. It is there because the last account
    // cannot be removed, and it lets the count fall to 0.
    editor.clickRow(0);
    editor.removeServer();
    EXPECT_EQ(secrets.Count(), 0u);
}

TEST_F(ServerEditor, TypedDescriptionShowsAtOnceAndDontSaveRestoresTheStoredName)
{
    SaveShown("Stored", "a.example.org");
    AddSaved("Other", "b.example.org");
    editor.clickRow(0);
    // setText() emits textChanged() but not textEdited(), and the name in the list has to follow
    // without a save.
    c().description->setText("Typed");
    EXPECT_EQ(Cell(0), "Typed");
    alerts.answer(kit::kAlertThirdButtonReturn);   // "Don't Save"
    // Leaving an account with unsaved changes raises the save alert. After the third answer the
    // typed name is thrown away and the click still goes through to row 1.
    editor.clickRow(1);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.message, AlertsText("ALERTS_SaveServer"));
    EXPECT_EQ(Cell(0), "Stored");
    EXPECT_EQ(AccountAt(0)->GetName(), "Stored");
    EXPECT_EQ(editor.selectedRow(), 1);
    EXPECT_EQ(c().description->text(), "Other");
}

TEST_F(ServerEditor, CancelInTheSaveAlertStaysOnTheEditedAccount)
{
    SaveShown("Stored", "a.example.org");
    AddSaved("Other", "b.example.org");
    editor.clickRow(0);
    c().port->setText("8119");
    alerts.answer(kit::kAlertSecondButtonReturn);
    // The second button of the save alert is Cancel: the click is undone, the typed port stays in
    // its field and the account still counts as changed.
    editor.clickRow(1);
    EXPECT_EQ(editor.selectedRow(), 0);
    EXPECT_EQ(c().port->text(), "8119");
    EXPECT_EQ(editor.serverNeedsSaving(), ServerChange::kChanged);
}

TEST_F(ServerEditor, RemovingAsksOnlyForSavedAccountsAndTheLastOneBeeps)
{
    // What decides is whether the account was ever saved, not its name: the first two cases have
    // the same default name and the same setting, and only the saved one asks.
    struct Case {
        const char* what;
        bool saveFirst;     // the new account was saved under its default name
        bool warningOn;
        bool expectAlert;
    } cases[] = {
        {"never-saved default name", false, true, false},
        {"saved default name", true, true, true},
        {"warning off", true, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Forgets the alerts of the round before, so the count below belongs to this case alone.
        alerts.clear();
        defaults.setObjectForKey(QStringLiteral("WarningDeleteServer"), k.warningOn);
        // Each round adds one account and removes that same one, so the list is back to a single
        // account afterwards, as the end of the test requires.
        editor.addServer();
        if (k.saveFirst) {
            ASSERT_TRUE(editor.saveServer());
        }
        const int rows = editor.numberOfRows();
        if (k.expectAlert)
            alerts.answer(kit::kAlertSecondButtonReturn);   // "Delete"
        editor.removeServer();
        EXPECT_EQ(editor.numberOfRows(), rows - 1);
        ASSERT_EQ(alerts.shown().size(), k.expectAlert ? 1u : 0u);
        if (k.expectAlert) {
            EXPECT_EQ(alerts.last().request.message, AlertsText("ALERTS_DeleteAccounts"));
            // Cancel comes first in this alert, so the second button is the one that deletes. In
            // the save alert the second button is Cancel.
            EXPECT_EQ(alerts.last().request.buttons,
                      (std::vector<std::string>{AlertsText("Cancel"), AlertsText("Delete")}));
            EXPECT_EQ(alerts.last().request.suppressionKey, "WarningDeleteServer");
        }
    }
    defaults.setObjectForKey(QStringLiteral("WarningDeleteServer"), false);
    ASSERT_EQ(editor.numberOfRows(), 1);
    editor.removeServer();
    EXPECT_EQ(editor.numberOfRows(), 1);
    // Beeps are counted over the whole test, so 1 also means that the three removals in the loop
    // were silent.
    EXPECT_EQ(sound.beeps, 1);
}

TEST_F(ServerEditor, DeletingTheDefaultAccountMakesTheFirstRemainingNewsAccountTheDefault)
{
    SaveShown("First", "a.example.org");
    AddSaved("Second", "b.example.org");
    AddSaved("Third", "c.example.org");
    const std::int32_t second = AccountAt(1)->GetID();
    // Unless the first account is the default to begin with, deleting it would not show a
    // handover.
    ASSERT_EQ(CAccountObjectList::GetDefaultNewsID(), AccountAt(0)->GetID());
    PrefsNotificationCount deleted("AccountDeleted");
    defaults.setObjectForKey(QStringLiteral("WarningDeleteServer"), false);
    editor.clickRow(0);
    // The ID is copied first because the account is no longer in the list after the removal.
    const std::int32_t first = editor.selectedAccount()->GetID();
    editor.removeServer();
    EXPECT_EQ(CAccountObjectList::GetDefaultNewsID(), second);
    // The selection stays on row 0, which now holds the account that was in row 1.
    EXPECT_EQ(editor.selectedRow(), 0);
    EXPECT_EQ(c().description->text(), "Second");
    ASSERT_EQ(deleted.count, 1);
    // std::any_cast needs the exact type: the ID is an int32 in the account but is posted as an
    // int64, and any other type would throw.
    EXPECT_EQ(std::any_cast<std::int64_t>(deleted.last.userInfo.at("AccountID")), first);
    EXPECT_TRUE(engine.called("clear " + std::to_string(first)));
    EXPECT_TRUE(engine.called("delete " + std::to_string(first)));

    // The last row deleted selects the one above.
    editor.clickRow(1);
    // Two accounts are left here. With row 1 gone there is no row below to take the selection, so
    // it moves up to row 0.
    editor.removeServer();
    EXPECT_EQ(editor.selectedRow(), 0);
}

TEST_F(ServerEditor, TheActiveBoxCommitsAtOnceWithoutAnAlert)
{
    SaveShown("One", "a.example.org");
    c().description->setText("edited, not saved");
    PrefsNotificationCount changed("ServersChanged");
    // The description still holds an unsaved edit. Switching the box must store the active state
    // and tell the engine without asking about that edit.
    editor.toggleActive(0);
    EXPECT_FALSE(accountFlag(*AccountAt(0), kPropAccountDownloads));
    EXPECT_EQ(editor.objectValue(0, 0, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(changed.count, 1);
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_TRUE(engine.called("sync"));
}

TEST_F(ServerEditor, ReorderingKeepsTheSelectedAccountAndIgnoresNoOpDrops)
{
    SaveShown("A", "a.example.org");
    AddSaved("B", "b.example.org");
    AddSaved("C", "c.example.org");
    AddSaved("D", "d.example.org");
    // Joins the one-letter names in row order, so a whole arrangement can be compared as one
    // string.
    auto names = [&] {
        std::string all;
        for (int row = 0; row < editor.numberOfRows(); ++row)
            all += AccountAt(row)->GetName().c_str();
        return all;
    };
    editor.clickRow(1);   // B
    // Empties the log of the saves above, so that any call made by the drop shows up.
    engine.calls.clear();
    editor.acceptDrop(2, 2);   // onto its own row
    EXPECT_EQ(names(), "ABCD");
    EXPECT_TRUE(engine.calls.empty());

    // The drop is a gap counted before the row is taken out, and every move starts from the result
    // of the one before. From ABCD, row 0 to gap 3 puts A between C and D, giving BCAD; gap 4 in
    // the third move is the end of the list.
    struct Move {
        int dragged, drop;
        const char* order;
    } moves[] = {{0, 3, "BCAD"}, {3, 0, "DBCA"}, {1, 4, "DCAB"}, {2, 1, "DACB"}};
    for (const Move& m : moves) {
        SCOPED_TRACE(std::to_string(m.dragged) + " to " + std::to_string(m.drop));
        editor.acceptDrop(m.dragged, m.drop);
        EXPECT_EQ(names(), m.order);
        // B itself moves through rows 0, 1, 3 and 3, so the selection has to follow the account
        // and not the row number.
        EXPECT_EQ(editor.selectedAccount()->GetName(), "B");
        EXPECT_EQ(c().description->text(), "B");
    }
    // The new order is what the file holds.
    CAccountObject::Close();
    // Closing and opening the list again makes the names come from the folder and not from memory.
    CAccountObject::Init(folder / "Accounts");
    EXPECT_EQ(names(), "DACB");
    // The editor was set up over the list that has been closed, so its setup runs again over the
    // reopened one.
    editor.awakeFromNib();
}

TEST_F(ServerEditor, SameSortPositionDropChangesNothing)
{
    SaveShown("A", "a.example.org");
    AddSaved("B", "b.example.org");
    // Gives both accounts the same position. A normal drop of row 1 on gap 0 would give B, A;
    // between equal positions the order has to stay.
    setAccountShort(*AccountAt(1), kPropAccountSortPosition, AccountAt(0)->GetSortPosition());
    editor.acceptDrop(1, 0);
    EXPECT_EQ(AccountAt(0)->GetName(), "A");
    EXPECT_EQ(AccountAt(1)->GetName(), "B");
}

TEST_F(ServerEditor, APasswordSentInTheClearIsWarnedOnEverySave)
{
    SaveShown("One", "a.example.org", "u", "pw");
    ASSERT_TRUE(alerts.shown().empty());   // no login asked for: nothing is sent
    c().authentication->setChecked(true);
    // Each save raises an alert of its own, so an answer is given before each one. The first
    // button lets the save go on.
    alerts.answer(kit::kAlertFirstButtonReturn);
    ASSERT_TRUE(editor.saveServer());
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.message, AlertsText("ALERTS_PasswordInClear"));
    alerts.answer(kit::kAlertFirstButtonReturn);
    ASSERT_TRUE(editor.saveServer());
    // Nothing was changed between the two saves, so the warning depends on the settings themselves
    // and not on an edit. The count runs on from the first save.
    EXPECT_EQ(alerts.shown().size(), 2u);
    // The save alert carries the warning itself.
    const kit::AlertRequest asked = serverSaveAlert(ServerChange::kChanged, PortMismatch::kNone, true);
    EXPECT_NE(asked.informative.find(AlertsText("ALERTE_PasswordInClear")), std::string::npos);
    // Port and encryption change together, since encryption on port 119 would be a mismatch. The
    // count staying at 2 shows that this save raised no alert.
    c().tls->setChecked(true);
    c().port->setText("563");
    ASSERT_TRUE(editor.saveServer());
    EXPECT_EQ(alerts.shown().size(), 2u);
}

TEST_F(ServerEditor, TooLongTextIsRefusedNamingTheField)
{
    SaveShown("One", "a.example.org", "u", "pw");
    c().password->setText(QString(300, QLatin1Char('x')));
    alerts.answer(kit::kAlertFirstButtonReturn);
    EXPECT_FALSE(editor.saveServer());
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.message, AlertsText("ALERTS_FieldTooLong"));
    EXPECT_NE(alerts.last().request.informative.find(LocalizedString("Password")), std::string::npos);
    // The old password is still stored, so the length has to be checked before the secret store is
    // written.
    EXPECT_EQ(secrets.FindInternetPassword(AccountAt(0)->SecretKey(AccountServer::kIncoming)),
              std::optional<std::string>("pw"));
}

TEST_F(ServerEditor, SaveAlertTextsButtonsAndSuppressionFollowTheMismatch)
{
    // Without a mismatch the message depends on whether the account was ever saved; in the
    // mismatch rows it is the port warning. Only the alerts without a mismatch have a suppression
    // key, so a port warning cannot be switched off.
    struct Case {
        ServerChange change;
        PortMismatch mismatch;
        const char* message;
        bool suppression;
    } cases[] = {
        {ServerChange::kChanged, PortMismatch::kNone, "ALERTS_SaveServer", true},
        {ServerChange::kNeverSaved, PortMismatch::kNone, "ALERTS_SaveServerChanges", true},
        {ServerChange::kChanged, PortMismatch::kSecureOnPlainPort, "ALERTS_SaveServerPortWarning", false},
        {ServerChange::kNeverSaved, PortMismatch::kPlainOnSecurePort, "ALERTS_SaveServerSSLWarning", false},
    };
    for (const Case& k : cases) {
        const kit::AlertRequest request = serverSaveAlert(k.change, k.mismatch, false);
        EXPECT_EQ(request.message, AlertsText(k.message));
        EXPECT_EQ(request.buttons,
                  (std::vector<std::string>{AlertsText("Save"), AlertsText("Cancel"), AlertsText("Don't Save")}));
        EXPECT_EQ(!request.suppressionKey.empty(), k.suppression) << k.message;
    }
    // Encryption on 119 and no encryption on 563 or 443 are mismatches. A port outside these, such
    // as 8119, is accepted with encryption because nothing can be concluded from it.
    struct Port {
        bool tls;
        const char* port;
        PortMismatch expected;
    } ports[] = {{true, "119", PortMismatch::kSecureOnPlainPort},
                 {false, "563", PortMismatch::kPlainOnSecurePort},
                 {false, "443", PortMismatch::kPlainOnSecurePort},
                 {true, "563", PortMismatch::kNone},
                 {false, "119", PortMismatch::kNone},
                 {true, "8119", PortMismatch::kNone}};
    for (const Port& p : ports) {
        c().tls->setChecked(p.tls);
        c().port->setText(p.port);
        // Reads the controls as they stand, so a mismatch is seen before anything is saved.
        EXPECT_EQ(editor.portSSLMismatch(), p.expected) << p.port;
    }
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest

namespace varn::ui::prefs::prefstest {
namespace {

// A drop of the private drag type between rows reorders; any other drop
// is taken and ignored.
TEST_F(ServerEditor, DroppingADraggedRowBetweenOthersReorders)
{
    SaveShown("A", "a.example.org");
    AddSaved("B", "b.example.org");
    AddSaved("C", "c.example.org");
    // The control is held under a more general type; the cast gives access to dropRowForPoint()
    // and fails the test if another table is in place.
    auto* table = dynamic_cast<ServerTableView*>(c().table);
    ASSERT_NE(table, nullptr);
    QWidget* pane = editor.view();
    pane->resize(600, 400);
    pane->show();
    // The rows need a real layout before their rectangles can be used to aim a drop.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane));
    // Aims one pixel below the top edge of the given row, so the drop falls into the gap above it.
    // The data belongs to this lambda: the events do not delete it, so it is freed at the end and
    // cannot be used again by the caller.
    auto drop = [&](QMimeData* data, int belowRow) {
        const QRect row = table->visualRect(table->model()->index(belowRow, 0));
        const QPoint at(row.center().x(), row.top() + 1);
        // A drop reaches the widget that accepted the drag's entry.
        QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        // Item views receive drag events on their viewport, not on the view itself.
        QApplication::sendEvent(table->viewport(), &enter);
        QDropEvent event(QPointF(at), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &event);
        delete data;
    };
    auto names = [&] {
        std::string all;
        for (int row = 0; row < editor.numberOfRows(); ++row)
            all += AccountAt(row)->GetName().c_str();
        return all;
    };
    auto* foreign = new QMimeData;
    foreign->setText("not ours");
    drop(foreign, 0);
    EXPECT_EQ(names(), "ABC");
    // The data carries row 2, and the gap above row 0 is the target, so C moves to the front: ABC
    // becomes CAB.
    drop(kit::DragTypes::newMimeData(QString::fromLatin1(kServerTableDragType), kit::IndexSet(2)), 0);
    EXPECT_EQ(names(), "CAB");
    // A point far below the last row gives 3, the gap after the three rows, so a drop into the
    // empty area appends.
    EXPECT_EQ(table->dropRowForPoint(QPoint(5, 10000)), 3);
    pane->hide();
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest
