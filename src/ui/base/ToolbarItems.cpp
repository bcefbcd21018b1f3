/*
 * Keeps toolbar controls and their overflow menu forms in step with what the target allows. The
 * target is asked anew at each validation or request for a menu form, and choosing a segment or
 * its menu entry sends the item's action to the target with that segment's index. For segmented
 * items, setIdentifiers fixes the segment count and tags that validate relies on, and there is no
 * menu form until createMenu has run.
 */
#include "ui/base/ToolbarItems.h"

namespace varn::ui {

QAction* ToolbarButtonItem::menuFormRepresentation()
{
    if (!fMenuForm) {
        fMenuForm = std::make_unique<QAction>(label());
        QObject::connect(fMenuForm.get(), &QAction::triggered, [this] { sendAction(); });
    }
    // The entry is made once and reused, so a changed label or state has to be copied into it at
    // each request.
    fMenuForm->setText(label());
    // Without a target the button's entry stays enabled, whereas segments without one are
    // disabled.
    fMenuForm->setEnabled(target() == nullptr || target()->validateToolbarItem(*this));
    return fMenuForm.get();
}

ToolbarSegmentedBase::ToolbarSegmentedBase(QString identifier)
    : kit::ToolbarItem(std::move(identifier)),
      fOwnedControl(std::make_unique<ToolbarSegmentedCell>()),
      fControl(fOwnedControl.get())
{
    fControl->setTracking(kit::SegmentedControl::Tracking::Momentary);
    fControl->setOnActivated([this](int segment) { segmentChosen(segment); });
    setView(fControl);
}

// The control is freed here only while it has no parent; otherwise release() gives it up, so that
// it is not deleted twice.
ToolbarSegmentedBase::~ToolbarSegmentedBase()
{
    // A toolbar that took the control as its widget deletes it.
    if (fControl->parent() != nullptr)
        (void)fOwnedControl.release();
}

void ToolbarSegmentedBase::setIdentifiers(QStringList identifiers)
{
    fIdentifiers = std::move(identifiers);
    fControl->setSegmentCount(static_cast<int>(fIdentifiers.size()));
    for (int i = 0; i < fIdentifiers.size(); ++i)
        fControl->setTag(i, i);
}

void ToolbarSegmentedBase::validate()
{
    // A disabled item disables every segment, whatever each one's own rule.
    const bool whole = target() != nullptr && validateWhole();
    bool any = false;
    for (int i = 0; i < fControl->segmentCount(); ++i) {
        // The order matters: whole is false without a target, which keeps validateSegment from
        // being called, and its overrides use the target unchecked.
        const bool enabled = whole && validateSegment(i);
        fControl->setEnabledForSegment(i, enabled);
        any = any || enabled;
    }
    // An item without segments ends up disabled, as any stays false.
    setEnabled(any);
}

void ToolbarSegmentedBase::segmentChosen(int segment)
{
    if (target() != nullptr && !action().empty())
        target()->tryToPerform(action(), kit::Sender::segmented(fControl->tag(segment), tag()));
}

void ToolbarSegmentedBase::createMenu(const QStringList& titles)
{
    const QString title = menuTitle();
    fSubmenu = std::make_unique<QMenu>(title);
    for (int i = 0; i < titles.size(); ++i) {
        QAction* entry = fSubmenu->addAction(titles[i]);
        entry->setData(i);
        QObject::connect(entry, &QAction::triggered, [this, i, entry] {
            if (target() != nullptr && !action().empty())
                target()->tryToPerform(action(), kit::Sender::menuItem(i, entry->text()));
        });
    }
    fMenuForm = std::make_unique<QAction>(title);
    // QAction::setMenu does not take ownership, so fSubmenu has to keep the menu alive for as long
    // as this entry shows it.
    fMenuForm->setMenu(fSubmenu.get());
}

QAction* ToolbarSegmentedBase::menuFormRepresentation()
{
    if (!fMenuForm)
        return nullptr;
    const QList<QAction*> entries = fSubmenu->actions();
    for (int i = 0; i < entries.size(); ++i) {
        bool enabled = false;
        // Entries are matched to identifiers by position. With three titles but two identifiers,
        // entry 2 stays disabled.
        if (target() != nullptr && i < fIdentifiers.size()) {
            kit::ToolbarItem probe(fIdentifiers[i]);
            probe.setAction(action());
            probe.setTarget(target());
            enabled = target()->validateToolbarItem(probe);
        }
        entries[i]->setEnabled(enabled);
    }
    return fMenuForm.get();
}

bool ToolbarGroupItem::validateSegment(int segment)
{
    kit::ToolbarItem subitem(identifiers().value(segment));
    subitem.setAction(action());
    subitem.setTarget(target());
    subitem.setTag(segment);
    return target()->validateToolbarItem(subitem);
}

bool ToolbarSegmentedItem::validateWhole()
{
    return target()->validateToolbarIdentifier(identifier());
}

bool ToolbarSegmentedItem::validateSegment(int segment)
{
    return target()->validateToolbarIdentifier(identifiers().value(segment));
}

}  // namespace varn::ui
