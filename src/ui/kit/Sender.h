// What an action's sender carries: the control kind, its tag (for a
// segmented control, the selected segment's tag), title, state and the
// represented object.  Actions are written foo(const Sender&); "run again
// with no sender" is Sender::none().
#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>

namespace varn::ui::kit {

class Sender {
public:
    enum class Kind { None, MenuItem, ToolbarItem, Button, SegmentedControl, Other };

    Sender() = default;
    static Sender none() { return Sender(); }
    static Sender menuItem(std::int32_t tag, QString title = {})
    {
        return Sender(Kind::MenuItem, tag, std::move(title));
    }
    static Sender toolbarItem(std::int32_t tag, QString title = {})
    {
        return Sender(Kind::ToolbarItem, tag, std::move(title));
    }
    static Sender button(std::int32_t tag, QString title = {}) { return Sender(Kind::Button, tag, std::move(title)); }
    // A segmented control whose selected segment carries segmentTag.
    static Sender segmented(std::int32_t segmentTag, std::int32_t controlTag = 0)
    {
        Sender sender(Kind::SegmentedControl, controlTag, {});
        sender.fSegmentTag = segmentTag;
        return sender;
    }

    Kind kind() const { return fKind; }
    bool isNone() const { return fKind == Kind::None; }
    // The control's own tag.
    std::int32_t controlTag() const { return fTag; }
    // The tag an action reads: the selected segment's for a segmented
    // control, else the control's.
    std::int32_t tag() const { return fKind == Kind::SegmentedControl ? fSegmentTag : fTag; }
    const QString& title() const { return fTitle; }
    int state() const { return fState; }
    const QVariant& representedObject() const { return fObject; }

    Sender& setState(int state)
    {
        fState = state;
        return *this;
    }
    Sender& setRepresentedObject(QVariant object)
    {
        fObject = std::move(object);
        return *this;
    }

private:
    Sender(Kind kind, std::int32_t tag, QString title) : fKind(kind), fTag(tag), fTitle(std::move(title)) {}

    Kind fKind = Kind::None;
    std::int32_t fTag = 0;
    std::int32_t fSegmentTag = 0;
    QString fTitle;
    int fState = 0;
    QVariant fObject;
};

}  // namespace varn::ui::kit
