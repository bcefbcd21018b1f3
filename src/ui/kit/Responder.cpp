/*
 * Gives the defaults a responder has until a subclass overrides them, and the walk that finds who
 * handles an action. By default no action is implemented, so toolbar items are disabled while menu
 * entries stay enabled.
 */
#include "ui/kit/Responder.h"

#include "ui/kit/Toolbar.h"

namespace varn::ui::kit {

Responder::~Responder() = default;

bool Responder::respondsTo(const std::string&) const { return false; }

bool Responder::perform(const std::string&, const Sender&) { return false; }

bool Responder::validateToolbarItem(const ToolbarItem& item) { return respondsTo(item.action()); }

bool Responder::validateToolbarIdentifier(const QString&) { return true; }

bool Responder::validateMenuItem(const std::string&, const Sender&) { return true; }

Responder* Responder::targetForAction(const std::string& selector)
{
    // A chain is short; the bound guards against a loop made by mistake.
    Responder* responder = this;
    // This responder is the first hop, so at most 64 are asked, itself included.
    for (int hops = 0; responder != nullptr && hops < 64; ++hops, responder = responder->nextResponder()) {
        if (responder->respondsTo(selector))
            return responder;
    }
    return nullptr;
}

bool Responder::tryToPerform(const std::string& selector, const Sender& sender)
{
    // Only one target is tried: if its perform returns false, the rest of the chain is not asked.
    Responder* target = targetForAction(selector);
    return target != nullptr && target->perform(selector, sender);
}

}  // namespace varn::ui::kit
