/*
 * Answers the set display's questions and carries out its orders by turning a DisplaySet handle
 * back into a set object and forwarding the call. Type, ID, name and stored properties are read
 * through CMessageSetBase, while loading, opening and updating first need a dynamic_cast to
 * CMessageSet or CNewsSet. A null handle, or a set of another class, gets a neutral answer such as
 * 0 or false, or the order does nothing. The set list is read from its static pointer at each call
 * and tested for null, so nothing here keeps a copy that could go stale.
 */
#include "ui/browser/EngineSetDisplayModel.h"

#include "platform/UserDefaultsStore.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "sets/StandardBoxes.h"

namespace varn::ui::browser {

namespace {

// Nothing is checked at run time, so a handle must have been made from a CMessageSetBase pointer;
// an address taken from a derived pointer may differ from that of its base. The const is taken off
// because handles are read-only to the display, while the methods called here change the set.
CMessageSetBase* displayedEngineSet(DisplaySet set)
{
    return const_cast<CMessageSetBase*>(static_cast<const CMessageSetBase*>(set));
}

// Sets that hold headers (folders do not).
CMessageSet* headerSetOf(DisplaySet set)
{
    // dynamic_cast gives null both for a null handle and for a set of another class, so callers
    // need a single test.
    return dynamic_cast<CMessageSet*>(displayedEngineSet(set));
}

constexpr const char* kConfirmedNZBFolderKey = "CONFIRMEDNZBFOLDER";

CMessageSetList* displayedSetList()
{
    return CMessageSetBase::sMessageSetList;
}

}  // namespace

bool EngineSetDisplayModel::hasSetList()
{
    return displayedSetList() != nullptr;
}

std::int16_t EngineSetDisplayModel::typeOf(DisplaySet set)
{
    return set != nullptr ? displayedEngineSet(set)->GetType() : 0;
}

std::int32_t EngineSetDisplayModel::idOf(DisplaySet set)
{
    return set != nullptr ? displayedEngineSet(set)->GetID() : 0;
}

std::string EngineSetDisplayModel::nameBytes(DisplaySet set)
{
    // The characters are copied, so the result stays valid when the set is renamed or removed. The
    // copy ends at the first zero byte.
    return set != nullptr ? std::string(displayedEngineSet(set)->GetSetName().c_str()) : std::string();
}

DisplaySet EngineSetDisplayModel::setByID(std::int32_t id)
{
    return displayedSetList() != nullptr ? displayedSetList()->GetSetByID(id) : nullptr;
}

// Displayed sets are the set list's members (CMessageSetBase), as the set
// pane gives them: the boxes are converted to that base, not passed as they
// are.
DisplaySet EngineSetDisplayModel::outbox()
{
    // A null box stays null through the conversion, so the display gets a null handle when there
    // is no outbox.
    return static_cast<const CMessageSetBase*>(COutgoingSet::sOutbox);
}

DisplaySet EngineSetDisplayModel::sentBox()
{
    return static_cast<const CMessageSetBase*>(CSentSet::sSentBox);
}

DisplaySet EngineSetDisplayModel::firstSet()
{
    // The list is asked for index 1, not 0, as its first set.
    return displayedSetList() != nullptr ? displayedSetList()->GetSet(1) : nullptr;
}

bool EngineSetDisplayModel::isLoading(DisplaySet set)
{
    CMessageSet* headers = headerSetOf(set);
    return headers != nullptr && headers->IsLoading();
}

bool EngineSetDisplayModel::shouldLoadInBackground(DisplaySet set)
{
    CMessageSet* headers = headerSetOf(set);
    return headers != nullptr && headers->ShouldLoadSetInBackground();
}

void EngineSetDisplayModel::loadInBackground(DisplaySet set)
{
    if (CMessageSet* headers = headerSetOf(set))
        headers->LoadInBackground();
}

// Turns a thrown OSErr into a return value, with 0 for success. A handle without headers has
// nothing to open and also gives 0. Exceptions of other types are not caught and go on to the
// caller.
std::int32_t EngineSetDisplayModel::openSet(DisplaySet set)
{
    CMessageSet* headers = headerSetOf(set);
    if (headers == nullptr)
        return 0;
    try {
        headers->OpenSet();
    } catch (OSErr code) {
        // A thrown code of 0 would read as success, so it becomes -1; a thrown -43 comes back as
        // -43.
        return code != 0 ? code : -1;
    }
    return 0;
}

void EngineSetDisplayModel::closeSet(DisplaySet set)
{
    if (CMessageSet* headers = headerSetOf(set)) {
        try {
            headers->CloseSet();
        } catch (OSErr) {
            // Closing goes on; the set logs its own failures.
        }
    }
}

bool EngineSetDisplayModel::nzbFolderConfirmed()
{
    return platform::UserDefaultsStore::Standard().BoolForKey(kConfirmedNZBFolderKey);
}

void EngineSetDisplayModel::confirmNZBFolder()
{
    auto& defaults = platform::UserDefaultsStore::Standard();
    defaults.SetObjectForKey(kConfirmedNZBFolderKey, true);
    // This follows the store so that it covers the new value, which nzbFolderConfirmed reads back
    // under the same key.
    defaults.Synchronize();
}

bool EngineSetDisplayModel::getsLatestOnOpen(DisplaySet set)
{
    bool update = false;
    // The answer is true when getValue reports success and the value it wrote is true. If it
    // reports failure, update is not looked at. The size passed must match the variable that
    // receives the value.
    return set != nullptr && displayedEngineSet(set)->getValue(kPropUpdateWhenOpened, 'bool', &update, sizeof update)
           && update;
}

void EngineSetDisplayModel::setUpdatingQuietly(DisplaySet set, bool quietly)
{
    // A null handle stays null through both casts, so it needs no test of its own. Sets that are
    // not a CNewsSet are passed over.
    if (auto* news = dynamic_cast<CNewsSet*>(displayedEngineSet(set)))
        news->SetUpdatingQuietly(quietly);
}

void EngineSetDisplayModel::updateSelf(DisplaySet set, bool latest, bool userRequest)
{
    if (auto* news = dynamic_cast<CNewsSet*>(displayedEngineSet(set)))
        news->UpdateSelf(latest, userRequest);
}

void EngineSetDisplayModel::saveModeAndViewIndex(DisplaySet set, int mode, int viewIndex)
{
    // Both numbers are cut to 16 bits, so they must lie within -32768 to 32767; 40000 would be
    // saved as -25536.
    if (CMessageSet* headers = headerSetOf(set))
        headers->SaveModeAndViewIndex(static_cast<std::int16_t>(mode), static_cast<std::int16_t>(viewIndex));
}

void EngineSetDisplayModel::logError(const std::string& text, std::int32_t setID, std::int32_t error)
{
    fUpdates.logError(text, setID, error);
}

void EngineSetDisplayModel::showErrors()
{
    fUpdates.showErrors(1);
}

bool EngineSetDisplayModel::globalOffline()
{
    return platform::UserDefaultsStore::Standard().BoolForKey("GlobalOffline");
}

void EngineSetDisplayModel::getBrowserState(BrowserPersistentState& state)
{
    // Without a set list the state stays as the caller filled it, so it should hold usable
    // defaults before the call.
    if (displayedSetList() != nullptr)
        displayedSetList()->GetBrowserState(state);
}

void EngineSetDisplayModel::saveBrowserState(const BrowserPersistentState& state)
{
    if (displayedSetList() != nullptr)
        displayedSetList()->SaveBrowserState(state);
}

std::int16_t EngineSetDisplayModel::browserListHeightState()
{
    return displayedSetList() != nullptr ? displayedSetList()->GetBrowserListHeightState() : 337;
}

}  // namespace varn::ui::browser
