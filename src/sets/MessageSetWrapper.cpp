/*
 * Answers what an outline row asks about its set by looking for the role or class that can tell. A
 * set that is no subscription is not updating, and one that is no CGroupSet is not expanded and
 * ignores SetExpanded.
 */
#include "sets/MessageSetWrapper.h"

#include "foundation/StringExtensions.h"
#include "sets/CGroupSet.h"
#include "sets/CMessageSetList.h"
#include "store/ErrorLog.h"

namespace varn {

void MessageSetWrapper::setMessageSet(CMessageSetBase* set)
{
    fSet = set;
    if (set != nullptr)
        fType = set->GetType();
}

std::optional<std::string> MessageSetWrapper::name() const
{
    if (fSet == nullptr)
        return std::nullopt;
    return stringWithCStringGuessEncoding(fSet->GetSetName().c_str(), StringEncoding::kUTF8);
}

bool MessageSetWrapper::isUpdating() const
{
    if (fType != kSetTypeSubscription)
        return false;
    SetDownloadRole* role = DownloadRoleOf(fSet);
    if (role == nullptr)
        return false;
    // The second half does not ask about quietness: a quiet update still shows while it is in
    // progress and has a progress tracker.
    return (!role->UpdatingQuietly() && role->TrackerReportsUpdate()) ||
           (role->UpdateInProgress() && role->HasProgressTracker());
}

bool MessageSetWrapper::expanded() const
{
    auto* folder = dynamic_cast<CGroupSet*>(fSet);
    return folder != nullptr && folder->IsExpanded();
}

void MessageSetWrapper::SetExpanded(bool expanded)
{
    auto* folder = dynamic_cast<CGroupSet*>(fSet);
    if (folder == nullptr)
        return;
    try {
        // The value is set before CommitDisclosure writes it; without a set list nothing is
        // written.
        folder->setValue(kPropExpanded, 'bool', &expanded);
        if (CMessageSetList* list = gMessageSets)
            list->CommitDisclosure(folder);
    } catch (...) {
        LogCurrentException("A folder's disclosure could not be written", {}, folder->GetID());
    }
}

}  // namespace varn
