// A toolbar's customisation: the dialog that picks its items (the allowed
// items on one side, the toolbar's own in order on the other; Add, Remove,
// Default Set; OK applies) and the platform items every customisable
// toolbar allows.  Each item but the platform ones appears at most once.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QListWidget;

namespace varn::ui::kit {

// The platform items: separator, space, flexible space.
inline constexpr const char* kToolbarSeparator = "Separator";
inline constexpr const char* kToolbarSpace = "Space";
inline constexpr const char* kToolbarFlexibleSpace = "FlexibleSpace";
bool isPlatformToolbarItem(const QString& identifier);

class ToolbarCustomizationDialog final : public QDialog {
public:
    // label answers an item's palette label (none: the identifier).
    ToolbarCustomizationDialog(QStringList allowed, QStringList defaults, const QStringList& current,
                               std::function<QString(const QString&)> label = {}, QWidget* parent = nullptr);
    ~ToolbarCustomizationDialog() override;

    QListWidget* allowedList() const { return fAllowed; }
    QListWidget* currentList() const { return fCurrent; }
    // The toolbar's items as chosen, in order.
    QStringList chosenIdentifiers() const;

    // The buttons: the allowed item chosen goes after the current row (at
    // the end without one); the current row goes; the default set returns.
    void addChosenItem();
    void removeChosenItem();
    void useDefaultSet();

private:
    void addRow(int at, const QString& identifier);

    QStringList fDefaults;
    std::function<QString(const QString&)> fLabel;
    QListWidget* fAllowed;
    QListWidget* fCurrent;
};

// Opens the dialog window-modal on window; chosen runs with the items when
// the user accepts.  The dialog deletes itself when it closes.
ToolbarCustomizationDialog* openToolbarCustomization(QWidget* window, const QStringList& allowed,
                                                     const QStringList& defaults, const QStringList& current,
                                                     std::function<QString(const QString&)> label,
                                                     std::function<void(const QStringList&)> chosen);

}  // namespace varn::ui::kit
