// The choice of the news thread that runs a news job for an account, as a
// rule over a view of the 250 thread slots, so that it can be checked
// without running threads.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace varn {

// What the choice needs to know of one slot.
struct NewsSlotView {
    bool filled = false;
    bool servesAccount = false;   // its current account is the asked one
    bool freeForReuse = false;    // not busy; not stopped, or stopped without a current job
};

struct NewsThreadChoice {
    enum class Action {
        kNone,        // no thread (nothing is queued)
        kReuse,       // the slot's thread as it is
        kSwitch,      // the slot's thread, switched to the account
        kCreate,      // a new thread in the (empty) slot
        kQueue,       // the slot's busy thread; the job waits in its queue
    };
    Action action = Action::kNone;
    std::size_t slot = 0;
};

// Steps: an idle thread of the account; an idle thread of any account
// (switched); a new thread when newThread is set and a slot is free; the
// first busy thread of the account; with newThread and no free slot, any
// idle thread of the table, else slot 0; without newThread and no thread of
// the account at all, the choice is made again as if newThread were set.
NewsThreadChoice ChooseNewsThread(const std::vector<NewsSlotView>& slots, bool newThread);

}  // namespace varn
