/*
 * Runs a pane that lists the news server accounts in a table and edits one of them in a set of
 * fields. What is typed stays in the controls until saveServer copies it into the account and
 * commits the list; fDisplayedAccount says whose values the controls hold, fSelectedRow which row
 * counts as selected. Leaving a row, adding an account or closing the window first checks
 * serverNeedsSaving, then saves, asks the user or stays where it was. fSuppressRowUpdate marks a
 * selection made by the code itself, so that selectionDidChange does not treat it as the user's.
 */
#include "ui/prefs/ServerPrefsController.h"

#include "foundation/LocalizedStrings.h"
#include "platform/NotificationCenter.h"
#include "ui/base/Guarded.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/TableView.h"
#include "ui/prefs/AccountFields.h"
#include "ui/prefs/ListEditorParts.h"
#include "ui/prefs/PrefsSeams.h"
#include "ui/prefs/ServerTableView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace varn::ui::prefs {

namespace {

// False under this key turns off the question before saving; showSaveAlert stores it when the user
// ticks the box in the alert.
const QString kConfirmSaveServerKey = QStringLiteral("ConfirmSaveServer");
const QString kWarningDeleteServerKey = QStringLiteral("WarningDeleteServer");
// Its translation is compared with an account's name to recognise a new account that has not been
// named yet.
constexpr const char* kDefaultServerName = "New Server";

std::string serverAlertText(const std::string& key) { return LocalizedString(key, kAlertsStringTable); }

QString defaultServerName() { return QString::fromStdString(LocalizedString(kDefaultServerName)); }


// Text that is not a number, an empty box included, gives 0.
int comboValue(const QComboBox* box) { return box->currentText().trimmed().toInt(); }

// Sets the text rather than an item, so a number missing from the list, such as 5, can be shown.
void setComboValue(QComboBox* box, int value) { box->setEditText(QString::number(value)); }

QComboBox* connectionsBox(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // The listed numbers are suggestions, and others can be typed. The validator still lets the
    // box be emptied, which saveServer has to allow for.
    box->setValidator(new QIntValidator(1, kMaxAccountConnections, box));
    for (int n : {1, 2, 4, 6, 8, 10, 12, 16, 20, 30, 40, 50})
        box->addItem(QString::number(n));
    return box;
}

void postNotification(const char* name, platform::UserInfo info = {})
{
    platform::NotificationCenter::Default().Post(name, nullptr, info);
}

}  // namespace

// Picks the texts of the question asked before edited input is left. A port mismatch outranks the
// kind of change, and a password sent without TLS adds a paragraph to whichever text was picked.
kit::AlertRequest serverSaveAlert(ServerChange change, PortMismatch mismatch, bool passwordInClear)
{
    std::string name;
    switch (mismatch) {
    case PortMismatch::kSecureOnPlainPort: name = "SaveServerPortWarning"; break;
    case PortMismatch::kPlainOnSecurePort: name = "SaveServerSSLWarning"; break;
    case PortMismatch::kNone: name = change == ServerChange::kChanged ? "SaveServer" : "SaveServerChanges"; break;
    }
    kit::AlertRequest request;
    request.message = serverAlertText("ALERTS_" + name);
    request.informative = serverAlertText("ALERTE_" + name);
    if (passwordInClear)
        request.informative += "\n\n" + serverAlertText("ALERTE_PasswordInClear");
    request.style = kit::AlertStyle::kWarning;
    // The order matters: callers take the first button as save, the third as discard and any other
    // answer as cancel.
    request.buttons = {serverAlertText("Save"), serverAlertText("Cancel"), serverAlertText("Don't Save")};
    // The box that stops further questions is left out when the port and the TLS setting disagree.
    if (mismatch == PortMismatch::kNone) {
        request.suppressionKey = kConfirmSaveServerKey.toStdString();
        request.suppressionTitle = LocalizedString("Do not ask for confirmation again");
    }
    return request;
}

ServerPrefsController::ServerPrefsController(UserDefaults& defaults, ServerPrefsEngine& engine)
    : fDefaults(defaults), fEngine(engine)
{
}

ServerPrefsController::~ServerPrefsController()
{
    // The view belongs to the window; a view never given away goes here.
    if (fView && fView->parent() == nullptr)
        delete fView.data();
}

CAccountObjectList* ServerPrefsController::list() const { return fEngine.accounts(); }

QWidget* ServerPrefsController::window() const { return fView ? fView->window() : nullptr; }

QWidget* ServerPrefsController::view()
{
    // Filling the pane needs the finished controls, so awakeFromNib runs straight after buildView,
    // once for each view built.
    if (!fView) {
        buildView();
        awakeFromNib();
    }
    return fView;
}

// Makes and connects the controls without reading an account into them; awakeFromNib and
// updateSelectedServer do that.
void ServerPrefsController::buildView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("ServersPane"));
    fView = view;
    Controls& c = fControls;

    kit::RowModel::Column active;
    active.identifier = "Active";
    active.title = QString::fromStdString(LocalizedString("Active"));
    active.width = 50;
    kit::RowModel::Column description;
    description.identifier = "Description";
    description.title = QString::fromStdString(LocalizedString("Server"));
    description.width = 170;
    c.table = makeListTable(view, {active, description}, this, [this](int row) { selectionDidChange(row); },
                            [this](QWidget* parent, kit::RowModel* model) -> kit::TableView* {
                                return new ServerTableView(parent, model,
                                                           [this](int dragged, int drop) { acceptDrop(dragged, drop); });
                            });
    fModel = &c.table->rowModel();
    c.table->setObjectName(QStringLiteral("ServerTable"));
    // The fields show the selected account, so the user is not allowed to clear the selection.
    c.table->setAllowsEmptySelection(false);
    // The check mark is drawn from objectValue; a click in its column flips the stored flag
    // through toggleActive.
    QObject::connect(c.table, &QAbstractItemView::clicked, view, [this](const QModelIndex& index) {
        if (index.column() == 0)
            guarded([&] { toggleActive(index.row()); });
    });

    c.addRemove = makeAddRemoveControl(view, [this](int tag) { addRemoveServer(tag); });

    c.description = new QLineEdit(view);
    c.server = new QLineEdit(view);
    c.user = new QLineEdit(view);
    c.password = new QLineEdit(view);
    c.password->setEchoMode(QLineEdit::Password);
    c.password->setObjectName(QStringLiteral("ServerPassword"));
    c.port = new QLineEdit(view);
    c.port->setValidator(new QIntValidator(1, 65535, c.port));
    c.description->setObjectName(QStringLiteral("ServerDescription"));
    c.server->setObjectName(QStringLiteral("ServerHost"));
    c.user->setObjectName(QStringLiteral("ServerUser"));
    c.port->setObjectName(QStringLiteral("ServerPort"));
    c.authentication = new QCheckBox(QString::fromStdString(LocalizedString("Server requires login")), view);
    c.tls = new QCheckBox(QString::fromStdString(LocalizedString("Use secure connection (TLS)")), view);
    c.useXOver = new QCheckBox(QString::fromStdString(LocalizedString("Fetch headers with the overview command")), view);
    c.noMessageID =
        new QCheckBox(QString::fromStdString(LocalizedString("Let the server add the Message-ID of posts")), view);
    c.usage = new QComboBox(view);
    c.usage->setObjectName(QStringLiteral("ServerUsage"));
    for (const char* item : {"Primary", "Fill server", "Backup server"})
        c.usage->addItem(QString::fromStdString(LocalizedString(item)));
    c.allows = connectionsBox(view);
    c.open = connectionsBox(view);
    c.smtp = new QPushButton(QString::fromStdString(LocalizedString("Mail Server...")), view);
    QObject::connect(c.smtp, &QPushButton::clicked, view, [this] {
        // Tested at the click, so the hook may be set after the view is built.
        if (fConfigureSMTP)
            guarded([&] { fConfigureSMTP(); });
    });
    auto* help = new QPushButton(QStringLiteral("?"), view);
    help->setObjectName(QStringLiteral("ServerHelp"));
    QObject::connect(help, &QPushButton::clicked, view, [this] {
        if (fShowHelp)
            fShowHelp("servers");
    });

    // The description and usage questions each have their help sheet.
    auto helpButton = [this, view](const char* name, const char* text) {
        auto* button = new QPushButton(QStringLiteral("?"), view);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedWidth(button->sizeHint().height());
        // The handler keeps name and text as bare pointers, so they must outlive the view, as
        // string literals do.
        QObject::connect(button, &QPushButton::clicked, view, [this, name, text] {
            guarded([&] {
                showTextSheet(fView ? fView->window() : nullptr, QString::fromLatin1(name),
                              QString::fromStdString(LocalizedString(text)));
            });
        });
        return button;
    };
    QPushButton* descriptionHelp = helpButton("DescriptionHelp", "ServerDescriptionHelp");
    QPushButton* usageHelp = helpButton("UsageHelp", "ServerUsageHelp");

    // A typed description shows in the table at once.
    QObject::connect(c.description, &QLineEdit::textChanged, view, [this] {
        // While updateSelectedServer fills the fields, fDisplayedAccount still names the previous
        // account, and a redraw would put the new name in the old row.
        if (!fFilling)
            redrawDescription();
    });

    auto* form = new QFormLayout;
    auto* descriptionRow = new QHBoxLayout;
    descriptionRow->addWidget(c.description, 1);
    descriptionRow->addWidget(descriptionHelp);
    form->addRow(QString::fromStdString(LocalizedString("Description:")), descriptionRow);
    form->addRow(QString::fromStdString(LocalizedString("Server:")), c.server);
    form->addRow(QString::fromStdString(LocalizedString("User name:")), c.user);
    form->addRow(QString::fromStdString(LocalizedString("Password:")), c.password);
    form->addRow(QString::fromStdString(LocalizedString("Port:")), c.port);
    form->addRow(QString(), c.authentication);
    form->addRow(QString(), c.tls);
    form->addRow(QString(), c.useXOver);
    form->addRow(QString(), c.noMessageID);
    auto* usageRow = new QHBoxLayout;
    usageRow->addWidget(c.usage, 1);
    usageRow->addWidget(usageHelp);
    form->addRow(QString::fromStdString(LocalizedString("Usage:")), usageRow);
    form->addRow(QString::fromStdString(LocalizedString("Connections allowed:")), c.allows);
    form->addRow(QString::fromStdString(LocalizedString("Connections per download:")), c.open);

    auto* left = new QVBoxLayout;
    left->addWidget(c.table, 1);
    left->addWidget(c.addRemove, 0, Qt::AlignLeft);
    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(c.smtp);
    buttons->addStretch(1);
    buttons->addWidget(help);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(view);
    layout->addLayout(left, 2);
    layout->addLayout(right, 3);
}

void ServerPrefsController::awakeFromNib()
{
    fSuppressRowUpdate = false;
    fDeletingServer = false;
    fWindowShouldClose = false;
    fDisplayedAccount = nullptr;
    reloadTable();
    // Set before the table row is selected, so that selectionDidChange sees the same row and asks
    // no save question. updateSelectedServer is then called by hand, because the table may have
    // nothing to report, for instance with an empty list.
    fSelectedRow = numberOfRows() > 0 ? 0 : -1;
    selectTableRow(fSelectedRow);
    updateSelectedServer();
}

int ServerPrefsController::numberOfRows() const
{
    CAccountObjectList* accounts = list();
    return accounts != nullptr ? int(accounts->GetCount()) : 0;
}

// Table rows count from 0 and the list from 1, so row 0 is object 1. A row out of range gives
// null, which is also what selectedAccount returns for the -1 of an empty list.
CAccountObject* ServerPrefsController::accountAtRow(int row) const
{
    CAccountObjectList* accounts = list();
    if (accounts == nullptr || row < 0 || row >= int(accounts->GetCount()))
        return nullptr;
    return static_cast<CAccountObject*>(accounts->GetObject(row + 1));
}

CAccountObject* ServerPrefsController::selectedAccount() const { return accountAtRow(fSelectedRow); }

// fNeverSaved holds the IDs of accounts made by addServer until they are saved or deleted. Such an
// account is in the list from the start, so the list alone cannot tell it from a saved one.
bool ServerPrefsController::isNeverSaved(const CAccountObject* account) const
{
    return account != nullptr && fNeverSaved.count(account->GetID()) != 0;
}

QVariant ServerPrefsController::objectValue(int row, int column, int role) const
{
    CAccountObject* account = accountAtRow(row);
    if (account == nullptr)
        return {};
    if (column == 0) {
        if (role == Qt::CheckStateRole)
            return accountFlag(*account, kPropAccountDownloads) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    // The account on show takes its name from the field, so typing appears in the table before it
    // is saved; the others show the stored name.
    if (account == fDisplayedAccount && fControls.description != nullptr)
        return fControls.description->text();
    return QString::fromUtf8(account->GetName().c_str());
}

void ServerPrefsController::reloadTable()
{
    if (fModel == nullptr)
        return;
    fModel->setRowCount(numberOfRows());
    fModel->reloadData();
}

void ServerPrefsController::selectTableRow(int row)
{
    if (fModel == nullptr || row < 0 || row >= numberOfRows())
        return;
    // With the row already selected, no selection is made and none reported, so the flag is
    // cleared here. Left set, it would swallow the user's next selection.
    if (fModel->selectedRow() == row) {
        fSuppressRowUpdate = false;
        return;
    }
    fModel->selectRow(row, false);
    if (fControls.table != nullptr)
        fControls.table->scrollRowToVisible(row);
}

void ServerPrefsController::redrawDescription()
{
    if (fModel == nullptr || fDisplayedAccount == nullptr || list() == nullptr)
        return;
    // GetIndexOf counts from 1; a result of 0 for an account that is not in the list becomes -1,
    // and nothing is redrawn.
    const int row = int(list()->GetIndexOf(fDisplayedAccount)) - 1;
    if (row >= 0)
        fModel->reloadRows(row, 1);
}

void ServerPrefsController::updateRemoveSegment()
{
    // Segment 1 is the remove button. It is off with a single account, which reallyDeleteServer
    // would refuse to delete.
    if (fControls.addRemove != nullptr)
        fControls.addRemove->setEnabledForSegment(1, numberOfRows() > 1);
}

int ServerPrefsController::usageIndexOf(const CAccountObject& account) const
{
    // A lone account shows as primary whatever its flags say. Filling and comparing both use this
    // rule, so such an account does not count as changed just by being shown.
    if (numberOfRows() < 2)
        return 0;
    // If both flags are set, this one wins.
    if (accountFlag(account, kPropAccountUsageThird))
        return 2;
    if (accountFlag(account, kPropAccountUsageSecond))
        return 1;
    return 0;
}

// Selects a row as a user's click would: the suppress flag is left alone, so the save question can
// follow.
void ServerPrefsController::clickRow(int row)
{
    if (fModel != nullptr && row >= 0 && row < numberOfRows())
        fModel->selectRow(row, false);
}

// Decides what happens to unsaved input when another row is selected. On entry the table has
// already moved to row, while fSelectedRow still names the account being edited. It moves on once
// the input is saved or dropped; otherwise the table is put back.
void ServerPrefsController::selectionDidChange(int row)
{
    if (row < 0)
        return;
    // The flag stands for one selection: the row is noted but the fields are not refilled, which
    // is left to the code that set the flag.
    if (fSuppressRowUpdate) {
        fSuppressRowUpdate = false;
        fSelectedRow = row;
        return;
    }
    // Nothing is asked or saved while an account is being deleted, when the same row is reported
    // again, or when no valid row was selected before.
    if (list() != nullptr && row < numberOfRows() && !fDeletingServer && row != fSelectedRow &&
        fSelectedRow >= 0 && fSelectedRow < numberOfRows() && serverNeedsSaving() != ServerChange::kNone) {
        if (!confirmationOn(fDefaults, kConfirmSaveServerKey)) {
            // A refused save, such as one with a text that is too long, returns the table to the
            // edited row with the typed input still in the fields.
            if (!saveServer()) {
                fSuppressRowUpdate = true;
                selectTableRow(fSelectedRow);
                return;
            }
        } else {
            // Kept as pointers, because the answer may come after this method has returned and
            // discarding a new account shifts the rows.
            CAccountObject* edited = selectedAccount();
            CAccountObject* chosen = accountAtRow(row);
            showSaveAlert(edited, [this, edited, chosen](int button) {
                const bool save = button == kit::kAlertFirstButtonReturn;
                if (save || button == kit::kAlertThirdButtonReturn) {
                    // A failed save falls through to the same end as Cancel. Discarding has no
                    // result, so the comma expression makes it count as done.
                    if (save ? saveServer(edited, true) : (dontSaveServer(edited), true)) {
                        // A discarded new account is gone: the chosen one
                        // is found again by its place in the list.
                        fSelectedRow = int(list()->GetIndexOf(chosen)) - 1;
                        // fSelectedRow is already right, so the selection itself needs no handling
                        // and the call below refills the fields. With the discarded account in row
                        // 0, an account chosen in row 2 is now in row 1.
                        fSuppressRowUpdate = true;
                        selectTableRow(fSelectedRow);
                        fSuppressRowUpdate = false;
                        updateSelectedServer();
                        return;
                    }
                }
                // After Cancel or a refused save the table goes back to the edited row; the fields
                // still hold the input.
                fSuppressRowUpdate = true;
                selectTableRow(fSelectedRow);
                fSuppressRowUpdate = false;
            });
            return;
        }
    }
    fSelectedRow = row;
    updateSelectedServer();
}

void ServerPrefsController::showSaveAlert(CAccountObject* account, std::function<void(int)> done)
{
    // The port and password warnings are worked out from the controls, so they describe what is
    // typed and not what is stored.
    const kit::AlertRequest request =
        serverSaveAlert(serverNeedsSaving(account), portSSLMismatch(), passwordInClear());
    kit::Services::alerts().beginSheet(window(), request, [this, done = std::move(done)](const kit::AlertAnswer& answer) {
        // The wish not to be asked again is kept whichever button was pressed, Cancel included.
        if (answer.suppressed)
            fDefaults.setObjectForKey(kConfirmSaveServerKey, false);
        guarded([&] { done(answer.button); });
    });
}

void ServerPrefsController::toggleActive(int row)
{
    CAccountObject* account = accountAtRow(row);
    if (account == nullptr)
        return;
    // This flag is stored at once, outside the save cycle of the fields: serverNeedsSaving does
    // not compare it, and typed values stay unsaved in the controls.
    setAccountFlag(*account, kPropAccountDownloads, !accountFlag(*account, kPropAccountDownloads));
    list()->CommitChanges(true);
    fEngine.syncAccounts();
    if (fModel != nullptr)
        fModel->reloadRows(row, 1);
    postNotification("ServersChanged");
}

void ServerPrefsController::addRemoveServer(int tag)
{
    if (tag == 0)
        addServer();
    else if (tag == 1)
        removeServer();
}

void ServerPrefsController::addServer()
{
    CAccountObjectList* accounts = list();
    if (accounts == nullptr)
        return;
    // The account on show is saved without a question, since the fields are about to be refilled.
    // If it cannot be saved, no account is added.
    if (CAccountObject* selected = selectedAccount()) {
        if ((isNeverSaved(selected) || serverNeedsSaving(selected) != ServerChange::kNone) && !saveServer(selected))
            return;
    }
    // Taken before the new account exists, for a place after the accounts already there.
    const std::int16_t position = accounts->GetNextSortID();
    // The object is allocated through the list, so a failure before AddObject has taken it must
    // give it back to the list by DeallocateVarnObject.
    auto* account = new (accounts) CAccountObject(accounts);
    try {
        account->SetAccountType(kNewsAccountType);
        setAccountFlag(*account, kPropAccountDownloads, true);
        setAccountFlag(*account, kPropAccountUseOverview, true);
        setAccountShort(*account, kPropAccountMaxConnections, 4);
        setAccountShort(*account, kPropAccountConnectionsToOpen, 1);
        setAccountShort(*account, kPropAccountSortPosition, position);
        account->SetDefaultName();
        accounts->BeginAddingObjects();
        try {
            accounts->AddObject(account);
        } catch (...) {
            // BeginAddingObjects needs its matching end on the failing path as well.
            accounts->EndAddingObjects();
            throw;
        }
        accounts->EndAddingObjects();
    } catch (...) {
        // Index 0 means the list does not hold the account. Once it does, freeing the object here
        // would leave the list with a dead pointer.
        if (accounts->GetObjectIndex(account) == 0)
            accounts->DeallocateVarnObject(account);
        throw;
    }
    // Until it is saved, the account counts as unsaved even with untouched fields, and discarding
    // the input deletes it.
    fNeverSaved.insert(account->GetID());
    fEngine.makeGroupLists(account);
    reloadTable();
    const int last = numberOfRows() - 1;
    selectTableRow(last);
    // Covers a table that reported no change, for example because the row was already selected;
    // otherwise selectionDidChange has done this.
    if (fSelectedRow != last) {
        fSelectedRow = last;
        updateSelectedServer();
    }
    if (fControls.description != nullptr)
        fControls.description->setFocus();
}

void ServerPrefsController::removeServer()
{
    CAccountObject* account = selectedAccount();
    if (account == nullptr)
        return;
    // A new account still under its default name is removed without a question. The field is
    // compared, not the stored name, because typing reaches the account on saving.
    const bool untouchedNew = isNeverSaved(account) && fControls.description != nullptr &&
                              fControls.description->text() == defaultServerName();
    if (untouchedNew || !confirmationOn(fDefaults, kWarningDeleteServerKey)) {
        reallyDeleteServer();
        return;
    }
    askBeforeDeleting(window(), fDefaults, "DeleteAccounts", kWarningDeleteServerKey, [this] { reallyDeleteServer(); });
}

void ServerPrefsController::reallyDeleteServer()
{
    // Looked up again, because this may run from the answer to the question and not straight from
    // the button.
    CAccountObject* account = selectedAccount();
    if (account == nullptr)
        return;
    // The pane keeps at least one account; trying to delete the last one just beeps.
    if (numberOfRows() <= 1) {
        kit::Services::sound().beep();
        return;
    }
    deleteAccount(account, true);
}

// Serves both the remove button and a discarded new account. For the latter announce is false,
// which leaves out groupsWillClear and the AccountDeleted notification.
void ServerPrefsController::deleteAccount(CAccountObject* account, bool announce)
{
    CAccountObjectList* accounts = list();
    // Row and ID are read now, since the account must not be touched after DeleteObject.
    const int row = int(accounts->GetIndexOf(account)) - 1;
    const std::int32_t id = account->GetID();
    // Keeps selectionDidChange from asking to save the fields while the rows are moving.
    fDeletingServer = true;
    if (announce)
        fEngine.groupsWillClear(account);
    // objectValue, redrawDescription and saveServer compare with this pointer, so it must not
    // outlive the account.
    if (fDisplayedAccount == account)
        fDisplayedAccount = nullptr;
    fEngine.deleteGroupLists(account);
    // The account's password goes with it, unless another account (or the
    // mail account) uses the same server, port, user and protocol.
    forgetUnsharedSecret(*account, AccountServer::kIncoming);
    accounts->DeleteObject(row + 1, true);
    fNeverSaved.erase(id);
    accounts->CommitChanges(true);
    reloadTable();
    // Keeping the row number selects the account that followed; after deleting row 2 of three, the
    // selection becomes row 1.
    int select = fSelectedRow;
    if (select >= numberOfRows())
        select = numberOfRows() - 1;
    fSuppressRowUpdate = true;
    selectTableRow(select);
    fSuppressRowUpdate = false;
    fSelectedRow = select;
    CAccountObjectList::UpdateDefaults();
    fDeletingServer = false;
    // The selection above was suppressed, so the fields are filled here.
    updateSelectedServer();
    if (announce)
        postNotification("AccountDeleted", {{"AccountID", std::any(std::int64_t(id))}});
}

// Tells whether leaving the account would lose something; null stands for the selected one. A
// never saved account counts even with untouched fields, and so does one marked dirty. After that
// the controls are compared with the stored values, but just for the account on show, since they
// hold no other's input.
ServerChange ServerPrefsController::serverNeedsSaving(CAccountObject* account) const
{
    if (account == nullptr)
        account = selectedAccount();
    if (list() == nullptr || account == nullptr)
        return ServerChange::kNone;
    if (isNeverSaved(account))
        return ServerChange::kNeverSaved;
    if (account->IsDirty())
        return ServerChange::kChanged;
    const Controls& c = fControls;
    if (c.description == nullptr || account != fDisplayedAccount)
        return ServerChange::kNone;
    const std::int16_t mode = accountShort(*account, kPropAccountAuthentication);
    // The mode is 2 with the login box ticked and 1 without, as saveServer writes it. An account
    // with another stored mode does not count as changed merely by being shown.
    const bool authDiffers = (c.authentication->isChecked() && mode == 1) || (!c.authentication->isChecked() && mode == 2);
    const bool differs =
        c.useXOver->isChecked() != accountFlag(*account, kPropAccountUseOverview) ||
        c.noMessageID->isChecked() != accountFlag(*account, kPropAccountNoMessageID) || authDiffers ||
        c.tls->isChecked() != accountFlag(*account, kPropAccountTLS) ||
        c.port->text().toInt() != accountPort(*account) ||
        c.usage->currentIndex() != usageIndexOf(*account) ||
        comboValue(c.allows) != accountShort(*account, kPropAccountMaxConnections) ||
        comboValue(c.open) != accountShort(*account, kPropAccountConnectionsToOpen) ||
        c.description->text() != QString::fromUtf8(account->GetName().c_str()) ||
        c.server->text() != accountText(*account, kPropAccountHost) ||
        c.user->text() != accountText(*account, kPropAccountUser) ||
        c.password->text() != accountText(*account, kPropAccountPassword);
    return differs ? ServerChange::kChanged : ServerChange::kNone;
}

PortMismatch ServerPrefsController::portSSLMismatch() const
{
    if (fControls.port == nullptr)
        return PortMismatch::kNone;
    // Port 119 is the standard port of plain news connections, 563 that of news over TLS and 443
    // that of HTTPS. An empty field reads as 0 and gives no mismatch.
    const int port = fControls.port->text().toInt();
    const bool tls = fControls.tls->isChecked();
    if (tls && port == 119)
        return PortMismatch::kSecureOnPlainPort;
    if (!tls && (port == 443 || port == 563))
        return PortMismatch::kPlainOnSecurePort;
    return PortMismatch::kNone;
}

bool ServerPrefsController::passwordInClear() const
{
    // A password left in the field does not count while the login box is off. Like the port test,
    // this looks at the controls and not at the account.
    return fControls.password != nullptr && !fControls.password->text().isEmpty() &&
           fControls.authentication->isChecked() && !fControls.tls->isChecked();
}

// Gives the translated label of the first text that does not fit an account property, for use in
// the alert, or nothing when the four fit. The server is measured trimmed, because it is saved
// that way.
std::optional<QString> ServerPrefsController::unsavableField() const
{
    const Controls& c = fControls;
    const std::pair<QLineEdit*, const char*> fields[] = {
        {c.description, "Description"}, {c.server, "Server"}, {c.user, "User name"}, {c.password, "Password"}};
    for (const auto& [field, name] : fields)
        if (!fitsAccountText(field == c.server ? trimmedField(field->text()) : field->text()))
            return QString::fromStdString(LocalizedString(name));
    return std::nullopt;
}

// Copies the controls into the account, commits the list and tells the engine and observers.
// Returns false, with nothing written, when there is no account or a text is too long. With warned
// set, the caller's question has already mentioned the password sent in clear, so the notice at
// the end is left out.
bool ServerPrefsController::saveServer(CAccountObject* account, bool warned)
{
    if (account == nullptr)
        account = selectedAccount();
    if (list() == nullptr || account == nullptr)
        return false;
    const Controls& c = fControls;
    if (c.description == nullptr || account != fDisplayedAccount) {
        // Only the shown account has controls to save; another one is
        // committed as it is.
        fNeverSaved.erase(account->GetID());
        list()->CommitChanges(true);
        return true;
    }
    // Tested before the first write, so that a refusal leaves both the account and its never saved
    // mark as they were.
    if (std::optional<QString> field = unsavableField()) {
        kit::AlertRequest request;
        request.message = serverAlertText("ALERTS_FieldTooLong");
        request.informative = field->toStdString() + ": " + serverAlertText("ALERTE_FieldTooLong");
        request.buttons = {serverAlertText("OK")};
        kit::Services::alerts().beginSheet(window(), request, nullptr);
        return false;
    }
    const bool warnClear = passwordInClear() && !warned;

    fNeverSaved.erase(account->GetID());
    setAccountText(*account, kPropName, c.description->text());
    // Host, user and port first: the stored password follows them.
    setAccountText(*account, kPropAccountHost, trimmedField(c.server->text()));
    // The field shows the host as saved, so it does not count as changed.
    c.server->setText(trimmedField(c.server->text()));
    setAccountText(*account, kPropAccountUser, c.user->text());
    // A port above 32767 is stored as the negative number with the same 16 bits, 40000 as -25536;
    // the pane reads it back through accountPort rather than accountShort.
    setAccountShort(*account, kPropAccountPort, std::int16_t(c.port->text().toInt()));
    setAccountText(*account, kPropAccountPassword, c.password->text());
    setAccountShort(*account, kPropAccountAuthentication, c.authentication->isChecked() ? 2 : 1);
    setAccountFlag(*account, kPropAccountTLS, c.tls->isChecked());
    setAccountFlag(*account, kPropAccountUseOverview, c.useXOver->isChecked());
    setAccountFlag(*account, kPropAccountNoMessageID, c.noMessageID->isChecked());
    const int usage = c.usage->currentIndex();
    // Both flags are written on each save, so changing the usage leaves no old flag behind; index
    // 0 clears both.
    setAccountFlag(*account, kPropAccountUsageSecond, usage == 1);
    setAccountFlag(*account, kPropAccountUsageThird, usage == 2);
    // An empty box reads as 0 and is stored as 1.
    setAccountShort(*account, kPropAccountMaxConnections,
                    std::int16_t(std::clamp(comboValue(c.allows), 1, int(kMaxAccountConnections))));
    setAccountShort(*account, kPropAccountConnectionsToOpen,
                    std::int16_t(std::clamp(comboValue(c.open), 1, int(kMaxAccountConnections))));
    // Reset by a save of the shown account even when just the description has changed.
    account->SetConnectedBefore(false);

    // The commit comes first, so that the engine and whoever handles ServersChanged find the new
    // values.
    list()->CommitChanges(true);
    fEngine.syncAccounts();
    fEngine.renameGroupLists(account);
    postNotification("ServersChanged");
    fEngine.updateThreadsForAccount(account);
    redrawDescription();

    if (warnClear) {
        kit::AlertRequest request;
        request.message = serverAlertText("ALERTS_PasswordInClear");
        request.informative = serverAlertText("ALERTE_PasswordInClear");
        request.style = kit::AlertStyle::kInformational;
        request.buttons = {serverAlertText("OK")};
        kit::Services::alerts().beginSheet(window(), request, nullptr);
    }
    return true;
}

// Drops the input of one account; null stands for the selected one. Typed values are still in the
// controls, so a saved account needs no undoing beyond its name in the table. A new account is
// deleted, unless it is the only one: then a beep sounds and it stays.
void ServerPrefsController::dontSaveServer(CAccountObject* account)
{
    if (account == nullptr)
        account = selectedAccount();
    if (list() == nullptr || account == nullptr)
        return;
    if (isNeverSaved(account)) {
        if (numberOfRows() <= 1) {
            kit::Services::sound().beep();
            return;
        }
        deleteAccount(account, false);
        return;
    }
    // The table shows the stored name again.
    const int row = int(list()->GetIndexOf(account)) - 1;
    CAccountObject* shown = fDisplayedAccount;
    // With no account on show, objectValue reads the stored name instead of the field.
    fDisplayedAccount = nullptr;
    if (fModel != nullptr && row >= 0)
        fModel->reloadRows(row, 1);
    // If the dropped account was on show, the pointer stays null. Its leftover input is then
    // neither drawn in the table nor compared by serverNeedsSaving until updateSelectedServer
    // refills the fields.
    fDisplayedAccount = shown == account ? nullptr : shown;
}

void ServerPrefsController::dropChanges()
{
    CAccountObject* account = selectedAccount();
    if (account == nullptr)
        return;
    if (isNeverSaved(account)) {
        dontSaveServer(account);
        return;
    }
    // A saved account stays selected, and refilling the fields from it throws the input away.
    updateSelectedServer();
}

// Works in two passes when a question is needed, as its answer comes later. The first call returns
// false and shows the question; Save or Don't Save then sets the flag and calls closeAgain, and
// the next call uses up the flag and returns true. Cancel or a refused save leaves the window
// open.
bool ServerPrefsController::windowShouldClose(std::function<void()> closeAgain)
{
    // Without the flag the second pass could ask again, for instance about a lone new account,
    // which dropChanges does not delete.
    if (fWindowShouldClose) {
        fWindowShouldClose = false;
        return true;
    }
    if (serverNeedsSaving() == ServerChange::kNone)
        return true;
    // With the question switched off, the window closes if the save succeeds and stays open if it
    // is refused.
    if (!confirmationOn(fDefaults, kConfirmSaveServerKey))
        return saveServer();
    showSaveAlert(selectedAccount(), [this, closeAgain = std::move(closeAgain)](int button) {
        if (button == kit::kAlertFirstButtonReturn) {
            if (!saveServer(nullptr, true))
                return;
        } else if (button == kit::kAlertThirdButtonReturn) {
            dropChanges();
        } else {
            return;
        }
        fWindowShouldClose = true;
        if (closeAgain)
            closeAgain();
    });
    return false;
}

void ServerPrefsController::selectNewObject()
{
    CAccountObject* account = selectedAccount();
    if (account == nullptr || fControls.description == nullptr)
        return;
    // Selecting the whole text lets the first typed character replace the default name. An account
    // with another name is left alone.
    if (QString::fromUtf8(account->GetName().c_str()) == defaultServerName()) {
        fControls.description->setFocus();
        fControls.description->selectAll();
    }
}

// Fills the controls from the selected account. This overwrites whatever was typed, so input worth
// keeping has to be saved before the call.
void ServerPrefsController::updateSelectedServer()
{
    updateRemoveSegment();
    CAccountObject* account = selectedAccount();
    if (account == nullptr || fControls.description == nullptr) {
        fDisplayedAccount = nullptr;
        return;
    }
    Controls& c = fControls;
    fFilling = true;
    c.description->setText(QString::fromUtf8(account->GetName().c_str()));
    c.server->setText(accountText(*account, kPropAccountHost));
    c.user->setText(accountText(*account, kPropAccountUser));
    c.password->setText(accountText(*account, kPropAccountPassword));
    c.port->setText(QString::number(accountPort(*account)));
    c.authentication->setChecked(accountShort(*account, kPropAccountAuthentication) == 2);
    c.tls->setChecked(accountFlag(*account, kPropAccountTLS));
    c.useXOver->setChecked(accountFlag(*account, kPropAccountUseOverview));
    c.noMessageID->setChecked(accountFlag(*account, kPropAccountNoMessageID));
    const bool several = numberOfRows() > 1;
    c.usage->setCurrentIndex(usageIndexOf(*account));
    // The second and third usage are open just with several accounts, in step with usageIndexOf.
    // The state is set both ways, so a second account enables them again.
    if (auto* items = qobject_cast<QStandardItemModel*>(c.usage->model())) {
        for (int i = 1; i <= 2; ++i)
            if (QStandardItem* item = items->item(i))
                item->setEnabled(several);
    }
    setComboValue(c.allows, accountShort(*account, kPropAccountMaxConnections));
    setComboValue(c.open, accountShort(*account, kPropAccountConnectionsToOpen));
    fFilling = false;
    // Changed once the controls hold this account's values; objectValue, serverNeedsSaving and
    // saveServer rely on the two matching.
    fDisplayedAccount = account;
    if (c.description->text() == defaultServerName()) {
        c.description->setFocus();
        c.description->selectAll();
    }
    redrawDescription();
}

// Moves an account by changing sort positions and sorting the list again. The drop is a gap
// between rows, from 0 above the first row to the row count below the last.
void ServerPrefsController::acceptDrop(int dragged, int drop)
{
    CAccountObjectList* accounts = list();
    const int rows = numberOfRows();
    if (accounts == nullptr || dragged < 0 || dragged >= rows || drop < 0 || drop > rows || drop == dragged)
        return;
    CAccountObject* moved = accountAtRow(dragged);
    // The neighbour to land next to: the account below the gap on the way up, the one above it on
    // the way down. Dropping row 1 at gap 2 makes the account its own neighbour, and nothing
    // moves.
    CAccountObject* reference = accountAtRow(drop < dragged ? drop : drop - 1);
    if (moved == nullptr || reference == nullptr || moved == reference)
        return;
    const std::int16_t referencePosition = reference->GetSortPosition();
    if (moved->GetSortPosition() == referencePosition)
        return;
    // Held as a pointer, since its row may change with the sort.
    CAccountObject* selected = selectedAccount();

    std::vector<CAccountObject*> all;
    for (int row = 0; row < rows; ++row)
        all.push_back(accountAtRow(row));
    auto bump = [](CAccountObject* account, int by) {
        setAccountShort(*account, kPropAccountSortPosition, std::int16_t(account->GetSortPosition() + by));
    };
    // With positions 1 to 4, dragging row 0 to gap 3 makes 3 the reference: position 4 becomes 5,
    // the moved account gets 4, and the rows then read 2, 3, 4, 5.
    if (moved->GetSortPosition() < referencePosition) {
        // Down: everything after the reference makes room right below it.
        for (CAccountObject* account : all)
            if (account != moved && account->GetSortPosition() >= referencePosition + 1)
                bump(account, 1);
        setAccountShort(*moved, kPropAccountSortPosition, std::int16_t(referencePosition + 1));
    } else {
        // Up: the reference and everything after it move on by one, the
        // others past it by one more; the moved account takes its place.
        for (CAccountObject* account : all)
            if (account->GetSortPosition() >= referencePosition)
                bump(account, 1);
        // With positions 1 to 4, dragging row 3 to gap 1 makes 2 the reference: the accounts at 2
        // and 3 end at 4 and 5 after both passes, and the moved one takes 2. Position 3 stays
        // free, which does not affect the order.
        for (CAccountObject* account : all)
            if (account != moved && account->GetSortPosition() >= referencePosition)
                bump(account, 1);
        setAccountShort(*moved, kPropAccountSortPosition, referencePosition);
    }
    accounts->SortBy(kPropAccountSortPosition, 'shor', false);
    accounts->CommitConnectTo();
    fEngine.syncAccounts();

    // The selection follows its account to the new row. The fields are not refilled, so input that
    // is not saved yet survives the move.
    const int newRow = int(accounts->GetIndexOf(selected)) - 1;
    fSelectedRow = newRow;
    reloadTable();
    fSuppressRowUpdate = true;
    selectTableRow(newRow);
    fSuppressRowUpdate = false;
}

}  // namespace varn::ui::prefs
