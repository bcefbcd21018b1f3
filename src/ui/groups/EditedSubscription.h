// The subscription the editor edits, as the editor needs it: its values by
// property key, and the few set-list steps of a save.  The program's
// implementation is EngineEditedSubscription (over a CNewsSet); tests give
// a double.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varn::ui::groups {

// Keys of the values the editor shows and saves.
namespace key {
inline constexpr std::uint32_t kSortID = 8101;
inline constexpr std::uint32_t kParentID = 8102;
inline constexpr std::uint32_t kName = 8103;
inline constexpr std::uint32_t kActive = 8202;
inline constexpr std::uint32_t kEditHeight = 8208;
inline constexpr std::uint32_t kCacheMode = 8209;
inline constexpr std::uint32_t kInterval = 8210;
inline constexpr std::uint32_t kLatestOnOpen = 8211;
inline constexpr std::uint32_t kOnlyWhileOpen = 8212;
inline constexpr std::uint32_t kEvery = 8213;
inline constexpr std::uint32_t kGroupCount = 8300;
inline constexpr std::uint32_t kCountDisplay = 8301;
inline constexpr std::uint32_t kPurge = 8302;
inline constexpr std::uint32_t kOverride = 8303;
inline constexpr std::uint32_t kIdentity = 8304;
inline constexpr std::uint32_t kRetrieve = 8305;
inline constexpr std::uint32_t kEvenIfDownloaded = 8306;
}  // namespace key

struct IdentityItem {
    std::int32_t id = 0;
    std::string name;  // UTF-8
};

class EditedSubscription {
public:
    virtual ~EditedSubscription() = default;

    virtual std::string name() const = 0;
    virtual void setName(const std::string& name) = 0;
    // 16-bit, 32-bit and boolean values by key.
    virtual std::int16_t shortValue(std::uint32_t key) const = 0;
    virtual void setShort(std::uint32_t key, std::int16_t value) = 0;
    virtual std::int32_t longValue(std::uint32_t key) const = 0;
    virtual void setLong(std::uint32_t key, std::int32_t value) = 0;
    virtual bool boolValue(std::uint32_t key) const = 0;
    virtual void setBool(std::uint32_t key, bool value) = 0;

    // The subscription belongs to a set list (a save needs one).
    virtual bool hasSetList() const = 0;
    // The set list holds it (it has a record in the set list file).
    virtual bool stored() const = 0;
    virtual void markChanged() = 0;
    // Gives its files names that follow the new name (errors ignored).
    virtual void renameFiles() = 0;
    // Chooses the file base name when it has none (errors ignored).
    virtual void chooseFileNameIfNone() = 0;
    virtual int newsgroupCount() const = 0;
    virtual bool hasBinariesGroup() const = 0;
    virtual std::vector<std::string> newsgroupNames() const = 0;
    // A stored subscription: the set list commits its changes.
    virtual void commitStored() = 0;
    // A new one: appended to the set list, moved to proposedSortID when it
    // is 0 or above (answering the sort ID granted, else proposedSortID),
    // filed under proposedParentID when that is 0 or above, and its files
    // created.  The set list owns it afterwards.
    virtual std::int64_t fileNew(std::int64_t proposedSortID, std::int64_t proposedParentID) = 0;
    // Counts recalculated, the set list told, the set selected in the pane.
    virtual void savedAndShown() = 0;
    // The automatic updates' next pass in minutes.
    virtual void scheduleUpdates(int minutes) = 0;
    // Replaces an identity that no longer exists by the default one.
    virtual void updateIdentity() = 0;
    // The identities in the identity list's order.
    virtual std::vector<IdentityItem> identities() const = 0;
    // The remembered editor height: the set's own, else its table state's.
    virtual std::int16_t rememberedHeight() const = 0;
    // A new subscription the editor ends without saving goes away.
    virtual void discardUnsaved() = 0;
};

}  // namespace varn::ui::groups
