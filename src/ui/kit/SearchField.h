// A search field: a line edit with a leading magnifier action that opens
// the field's menu (the search types), a clear button, and one action that
// is sent either while the user types or only when Return is pressed.
// Programmatic changes of the text never send the action.
#pragma once

#include <QLineEdit>
#include <QString>

#include <functional>

class QAction;
class QMenu;

namespace varn::ui::kit {

class SearchField : public QLineEdit {
public:
    // When the action is sent.
    enum class SendMode {
        WhileTyping,   // on every edit by the user (and on Return)
        OnReturn,      // only when Return or Enter is pressed
    };

    explicit SearchField(QWidget* parent = nullptr);
    ~SearchField() override;

    // The menu the leading action opens (not owned; null: the action only
    // focuses the field).
    void setSearchMenu(QMenu* menu);
    QMenu* searchMenu() const { return fMenu; }
    // The leading action (its icon is the magnifier).
    QAction* menuAction() const { return fMenuAction; }
    // Opens the search menu below the leading action, without blocking.
    void popUpSearchMenu();

    void setSendMode(SendMode mode) { fMode = mode; }
    SendMode sendMode() const { return fMode; }
    // The older spelling: true sends only on Return.
    void setSendsWholeSearchString(bool whole) { fMode = whole ? SendMode::OnReturn : SendMode::WhileTyping; }
    bool sendsWholeSearchString() const { return fMode == SendMode::OnReturn; }

    // Called with the field's text whenever the action is sent.
    void setAction(std::function<void(const QString&)> action) { fAction = std::move(action); }
    // Sends the action now with the current text (as Return does).
    void sendAction();

    // Whether the field has the keyboard focus (a text editor of the field
    // is the first responder).
    bool isEditing() const { return hasFocus(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void edited();

    QMenu* fMenu = nullptr;
    QAction* fMenuAction = nullptr;
    SendMode fMode = SendMode::WhileTyping;
    std::function<void(const QString&)> fAction;
};

}  // namespace varn::ui::kit
