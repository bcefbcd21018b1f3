// The Servers pane: the table of news accounts (an "Active" box and the
// description), the add/remove control and the selected account's details
// (description, host, user name, password, port, authentication, TLS,
// overview command, Message-ID option, usage, connection limits).  Changes
// reach the account list when an account is saved; unsaved changes are
// confirmed before another account is shown ("ConfirmSaveServer").
// Passwords go only to the secret store.
#pragma once

#include "store/CAccountObject.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/RowModel.h"
#include "ui/kit/Services.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace varn::ui::kit {
class SegmentedControl;
class TableView;
}  // namespace varn::ui::kit

namespace varn::ui::prefs {

class ServerPrefsEngine;

// The drag type of reordered accounts.
inline constexpr const char* kServerTableDragType = "ServerTableViewDataType";

// The answers of serverNeedsSaving and portSSLMismatch.
enum class ServerChange { kNone = 0, kNeverSaved = 1, kChanged = 2 };
enum class PortMismatch { kNone = 0, kPlainOnSecurePort = 1, kSecureOnPlainPort = 2 };

// The save alert asked before leaving changed server settings.
kit::AlertRequest serverSaveAlert(ServerChange change, PortMismatch mismatch, bool passwordInClear);

class ServerPrefsController : private kit::RowModel::DataSource {
public:
    ServerPrefsController(UserDefaults& defaults, ServerPrefsEngine& engine);
    ~ServerPrefsController() override;
    ServerPrefsController(const ServerPrefsController&) = delete;
    ServerPrefsController& operator=(const ServerPrefsController&) = delete;

    // The pane's view, made on first use (owned by whoever it is given to).
    QWidget* view();
    // Sets up the view: row 0 selected and shown.
    void awakeFromNib();

    int numberOfRows() const;
    CAccountObject* accountAtRow(int row) const;
    CAccountObject* selectedAccount() const;
    int selectedRow() const { return fSelectedRow; }
    // The table's cell text (column 1) or Active state (column 0).
    QVariant objectValue(int row, int column, int role) const override;

    // Selects the row as a click would (the save check runs first).
    void clickRow(int row);
    // The table's selection changed to row.
    void selectionDidChange(int row);
    // The Active box of a row was clicked: committed at once.
    void toggleActive(int row);
    // Segment tag 0 adds, 1 removes.
    void addRemoveServer(int tag);
    void addServer();
    void removeServer();
    void reallyDeleteServer();

    ServerChange serverNeedsSaving(CAccountObject* account = nullptr) const;
    PortMismatch portSSLMismatch() const;
    // Whether the shown settings would send a password without TLS.
    bool passwordInClear() const;
    // Writes the controls into the account and commits.  False (nothing
    // saved) when a field cannot be saved; the user is told which.
    // warned: the save alert already warned of a password sent in clear.
    bool saveServer(CAccountObject* account = nullptr, bool warned = false);
    void dontSaveServer(CAccountObject* account = nullptr);
    void dropChanges();
    // The window asks to close: true allows it.  Otherwise the alert is
    // shown and closeAgain runs once it has been settled by "Save" or
    // "Don't Save".
    bool windowShouldClose(std::function<void()> closeAgain);
    void selectNewObject();
    void updateSelectedServer();
    // Reordering: the drop of the rows starting at dragged onto row drop
    // (between rows, above it).
    void acceptDrop(int dragged, int drop);
    // Whether the account is new and never saved.
    bool isNeverSaved(const CAccountObject* account) const;

    // The SMTP button's action (the window's mail sheet opener).
    void setConfigureSMTP(std::function<void()> open) { fConfigureSMTP = std::move(open); }
    // The help buttons' action (the program's help pages).
    void setShowHelp(std::function<void(const char* page)> show) { fShowHelp = std::move(show); }

    // The controls (for the window and tests).
    struct Controls {
        kit::TableView* table = nullptr;
        kit::SegmentedControl* addRemove = nullptr;
        QLineEdit* description = nullptr;
        QLineEdit* server = nullptr;
        QLineEdit* user = nullptr;
        QLineEdit* password = nullptr;
        QLineEdit* port = nullptr;
        QCheckBox* authentication = nullptr;
        QCheckBox* tls = nullptr;
        QCheckBox* useXOver = nullptr;
        QCheckBox* noMessageID = nullptr;
        QComboBox* usage = nullptr;
        QComboBox* allows = nullptr;
        QComboBox* open = nullptr;
        QPushButton* smtp = nullptr;
    };
    const Controls& controls() const { return fControls; }

private:
    void buildView();
    CAccountObjectList* list() const;
    QWidget* window() const;
    int usageIndexOf(const CAccountObject& account) const;
    void updateRemoveSegment();
    void reloadTable();
    void selectTableRow(int row);
    void redrawDescription();
    void showSaveAlert(CAccountObject* account, std::function<void(int button)> done);
    // Deletes the account with its group lists; announce: the application
    // controller hears of it and "AccountDeleted" is posted.
    void deleteAccount(CAccountObject* account, bool announce);
    // The name of the first field whose text cannot be saved, if any.
    std::optional<QString> unsavableField() const;

    UserDefaults& fDefaults;
    ServerPrefsEngine& fEngine;
    QPointer<QWidget> fView;
    Controls fControls;
    kit::RowModel* fModel = nullptr;
    int fSelectedRow = -1;
    CAccountObject* fDisplayedAccount = nullptr;
    bool fSuppressRowUpdate = false;
    bool fDeletingServer = false;
    bool fWindowShouldClose = false;
    bool fFilling = false;
    std::set<std::int32_t> fNeverSaved;
    std::function<void()> fConfigureSMTP;
    std::function<void(const char*)> fShowHelp;
};

}  // namespace varn::ui::prefs
