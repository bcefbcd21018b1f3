#include "app/engine/ControllerHeaderRedraws.h"

#include "app/engine/ControllerHooks.h"
#include "platform/MainThreadQueue.h"

namespace varn {

ControllerHeaderRedraws::ControllerHeaderRedraws(ControllerHooks& hooks)
    : fHooks(std::make_shared<ControllerHooks*>(&hooks)), fPrevious(SetHeaderRedraws(this))
{
}

ControllerHeaderRedraws::~ControllerHeaderRedraws()
{
    *fHooks = nullptr;
    if (HeaderRedraws* installed = SetHeaderRedraws(fPrevious); installed != this)
        SetHeaderRedraws(installed);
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
        if (ControllerHooks* target = *hooks)
            target->refreshThreadTreeEntry(entry);
    });
}

}  // namespace varn
