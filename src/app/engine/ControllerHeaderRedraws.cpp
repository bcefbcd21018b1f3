/*
 * Passes header redraws on to the window hooks and sees to it that a redraw still queued at
 * destruction does nothing. The queued call shares ownership of a pointer cell, not of this
 * object, and the destructor empties that cell.
 */
#include "app/engine/ControllerHeaderRedraws.h"

#include "app/engine/ControllerHooks.h"
#include "platform/MainThreadQueue.h"

namespace varn {

ControllerHeaderRedraws::ControllerHeaderRedraws(ControllerHooks& hooks)
    : fHooks(std::make_shared<ControllerHooks*>(&hooks))
{
    HeaderContext context = CurrentHeaderContext();
    fPrevious = context.redraws;
    context.redraws = this;
    UseHeaderContext(context);
}

ControllerHeaderRedraws::~ControllerHeaderRedraws()
{
    *fHooks = nullptr;
    HeaderContext context = CurrentHeaderContext();
    // If other redraws were installed in the meantime, they stay in place.
    if (context.redraws == this) {
        context.redraws = fPrevious;
        UseHeaderContext(context);
    }
}

void ControllerHeaderRedraws::RefreshThreadTreeEntry(CThreadTreeEntry* entry)
{
    if (!entry)
        return;
    if (platform::MainThreadQueue::InMainThread()) {
        if (ControllerHooks* hooks = *fHooks)
            hooks->refreshThreadTreeEntry(entry);
        return;
    }
    // The entry is only compared with the nodes shown, never read.
    platform::MainThreadQueue::Shared().Post([hooks = fHooks, entry] {
        // Looked up when the queued call runs, not when it was posted.
        if (ControllerHooks* target = *hooks)
            target->refreshThreadTreeEntry(entry);
    });
}

}  // namespace varn
