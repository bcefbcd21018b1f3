// The program's toolbar items.  Each asks its target (the owning window
// controller) whether it is enabled, and offers a menu form for the
// toolbar's overflow menu.  The segmented kinds enable each segment on its
// own and the whole control while any segment is enabled.
#pragma once

#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Toolbar.h"

#include <QAction>
#include <QMenu>
#include <QStringList>

#include <memory>
#include <vector>

namespace varn::ui {

// A button item: enabled by the target's validateToolbarItem; its menu form
// is an entry with the item's label, action and target, enabled alike.
class ToolbarButtonItem : public kit::ToolbarItem {
public:
    using kit::ToolbarItem::ToolbarItem;
    QAction* menuFormRepresentation() override;

private:
    std::unique_ptr<QAction> fMenuForm;
};

// A pop-up button item: validated like a button item; the toolbar's
// default menu form.
class ToolbarPopupButtonItem : public kit::ToolbarItem {
public:
    using kit::ToolbarItem::ToolbarItem;
};

// The segmented control of the toolbar's segmented items.  It keeps the one
// size the toolbar has (there is no small toolbar mode).
class ToolbarSegmentedCell final : public kit::SegmentedControl {
public:
    using kit::SegmentedControl::SegmentedControl;
};

// What both segmented kinds share: the control, the identifiers (one per
// segment) and the menu form made by createMenu.
class ToolbarSegmentedBase : public kit::ToolbarItem {
public:
    explicit ToolbarSegmentedBase(QString identifier);
    ~ToolbarSegmentedBase() override;

    kit::SegmentedControl* control() const { return fControl; }
    void setIdentifiers(QStringList identifiers);
    const QStringList& identifiers() const { return fIdentifiers; }

    void validate() override;
    // Builds the menu form: an entry titled with the item's label whose
    // submenu holds one entry per segment (title i, tag i).
    void createMenu(const QStringList& titles);
    // The menu form, each entry enabled by the target's validateToolbarItem
    // for a toolbar item carrying that segment's identifier.
    QAction* menuFormRepresentation() override;

protected:
    // Whether the target enables the item as a whole; no segment of a
    // disabled item is enabled.
    virtual bool validateWhole() { return true; }
    // Whether the target enables segment i.
    virtual bool validateSegment(int segment) = 0;
    virtual QString menuTitle() const { return label(); }

private:
    void segmentChosen(int segment);

    std::unique_ptr<ToolbarSegmentedCell> fOwnedControl;
    kit::SegmentedControl* fControl;
    QStringList fIdentifiers;
    std::unique_ptr<QAction> fMenuForm;
    std::unique_ptr<QMenu> fSubmenu;
};

// A group of sub-items over a segmented control: segment i is enabled by the
// target's validateToolbarItem for sub-item i.
class ToolbarGroupItem : public ToolbarSegmentedBase {
public:
    using ToolbarSegmentedBase::ToolbarSegmentedBase;
    void setMenuLabel(QString label) { fMenuLabel = std::move(label); }
    const QString& menuLabel() const { return fMenuLabel; }

protected:
    bool validateSegment(int segment) override;
    QString menuTitle() const override { return label().isEmpty() ? fMenuLabel : label(); }

private:
    QString fMenuLabel;
};

// A segmented control item: segment i is enabled by the target's
// validateToolbarIdentifier with identifier i, while the target enables
// the item's own identifier.
class ToolbarSegmentedItem : public ToolbarSegmentedBase {
public:
    using ToolbarSegmentedBase::ToolbarSegmentedBase;

protected:
    bool validateWhole() override;
    bool validateSegment(int segment) override;
};

}  // namespace varn::ui
