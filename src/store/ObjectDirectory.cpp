/*
 * Holds two process-wide list pointers, null until set. They are atomic, so one thread can replace
 * a pointer while another reads it; the lists are not owned here.
 */
#include "store/ObjectDirectory.h"

#include <atomic>

namespace varn {

namespace {
std::atomic<CVarnObjectList*> sMessageSets{nullptr};
std::atomic<CVarnObjectList*> sAccounts{nullptr};
}  // namespace

void ObjectDirectory::SetMessageSetList(CVarnObjectList* list)
{
    sMessageSets = list;
}

CVarnObjectList* ObjectDirectory::GetMessageSetList()
{
    return sMessageSets;
}

void ObjectDirectory::SetAccountList(CVarnObjectList* list)
{
    sAccounts = list;
}

CVarnObjectList* ObjectDirectory::GetAccountList()
{
    return sAccounts;
}

}  // namespace varn
