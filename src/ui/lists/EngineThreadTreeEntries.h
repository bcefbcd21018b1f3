// The thread tree's questions answered from the engine's thread tree:
// entries are CThreadTreeEntry pointers.
#pragma once

#include "ui/lists/ThreadTreeEntries.h"

namespace varn::ui {

class EngineThreadTreeEntries final : public ThreadTreeEntries {
public:
    Entry rootOf(Entry entry) const override;
    Entry parentOf(Entry entry) const override;
    int childCount(Entry entry) const override;
    Entry childAt(Entry entry, int index) const override;
    int childIndex(Entry entry) const override;
    int subtreeHeight(Entry entry) const override;
    Look look(Entry entry) const override;
};

}  // namespace varn::ui
