// The object that stands for a set, folder or not, as an item of the set
// pane's outline: it answers the set, its type, its name and its folder
// state, and records a folder's expanded state when the user expands or
// collapses it.  Plain C++: the interface's outline model holds one per
// row (the set keeps it through SetWrapper and lets it go when deleted).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varn {

class CMessageSetBase;

class MessageSetWrapper {
public:
    explicit MessageSetWrapper(CMessageSetBase* set = nullptr) { setMessageSet(set); }

    void setMessageSet(CMessageSetBase* set);
    CMessageSetBase* getMessageSet() const { return fSet; }
    // The set's type when it was given (0 without a set).
    std::int16_t type() const { return fType; }
    // The set's name as UTF-8 (read as UTF-8 first, else in the encodings
    // older files used); none without a set.
    std::optional<std::string> name() const;
    bool isGroup() const { return fType == 8; }
    // A subscription whose header update shows in its row.
    bool isUpdating() const;
    // A folder's expanded flag; false for other sets.
    bool expanded() const;
    // The user expanded or collapsed a folder: the flag is set and its
    // character rewritten in the set list file; failures are swallowed.
    void didExpand() { SetExpanded(true); }
    void didCollapse() { SetExpanded(false); }

private:
    void SetExpanded(bool expanded);

    CMessageSetBase* fSet = nullptr;
    std::int16_t fType = 0;
};

}  // namespace varn
