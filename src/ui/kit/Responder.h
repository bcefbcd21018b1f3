// A link of the responder chain: it answers the actions it implements
// (selectors such as "moveTo:"), validates the toolbar items and menu
// entries that target it, and passes what it does not handle to its next
// responder.
#pragma once

#include "ui/kit/Sender.h"

#include <QString>

#include <string>

namespace varn::ui::kit {

class ToolbarItem;

class Responder {
public:
    virtual ~Responder();

    // Whether this responder implements the action.
    virtual bool respondsTo(const std::string& selector) const;
    // Runs the action; false when this responder does not implement it.
    virtual bool perform(const std::string& selector, const Sender& sender);

    // Whether a toolbar item (targeting this responder) is enabled.  The
    // default enables an item whose action this responder implements.
    virtual bool validateToolbarItem(const ToolbarItem& item);
    // Whether the toolbar identifier's command is available (the browser
    // window's segmented items ask by identifier).  Default: enabled.
    virtual bool validateToolbarIdentifier(const QString& identifier);
    // Whether a menu entry sending the action is enabled.  Default: enabled.
    virtual bool validateMenuItem(const std::string& selector, const Sender& item);

    Responder* nextResponder() const { return fNext; }
    void setNextResponder(Responder* next) { fNext = next; }

    // The first responder from this one along the chain that implements the
    // action, or null.
    Responder* targetForAction(const std::string& selector);
    // Sends the action to targetForAction; false when nobody handles it.
    bool tryToPerform(const std::string& selector, const Sender& sender);

private:
    Responder* fNext = nullptr;
};

}  // namespace varn::ui::kit
