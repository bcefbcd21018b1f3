// The set pane's source over the program's set list: items are the sets
// themselves (CMessageSetBase).  Main thread only.
#pragma once

#include "ui/setpane/SetPaneSource.h"

#include <filesystem>
#include <optional>

namespace varn {
class CMessageSet;
class CMessageSetList;
class CNZBSet;
}

namespace varn::ui::setpane {

class EngineSetPaneSource final : public SetPaneSource {
public:
    // The program's set list (CMessageSetBase::sMessageSetList) when none
    // is given.
    explicit EngineSetPaneSource(CMessageSetList* list = nullptr) : fList(list) {}

    bool hasSetList() const override;
    int rootCount() const override;
    SetRef root(int index) const override;
    int childCount(SetRef folder) const override;
    SetRef child(SetRef folder, int index) const override;
    SetRef parentOf(SetRef set) const override;
    SetRef setByID(std::int32_t id) const override;
    std::int32_t idOf(SetRef set) const override;
    std::int16_t typeOf(SetRef set) const override;
    std::string nameBytes(SetRef set) const override;
    std::string badgeText(SetRef set) const override;
    bool storedExpanded(SetRef folder) const override;
    void recordExpanded(SetRef folder, bool expanded) override;
    bool childrenHaveStatus(SetRef folder) const override;
    bool takesPartInLatestAll(SetRef set) const override;
    bool isComplete(SetRef set) const override;
    bool isFailed(SetRef set) const override;
    bool isUpdating(SetRef set) const override;
    // A copy of the set's update tracker's values, taken under the
    // tracker's lock; none without a tracker.
    std::optional<TrackerSnapshot> trackerSnapshot(SetRef set) const override;
    bool isDownloading(SetRef set) const override;
    void recalculateCounts(SetRef set) override;
    void rename(SetRef set, const std::string& name) override;
    void updateBadge() override;
    void sortBySortID() override;
    void commitChanges() override;

    // Gives an NZB set's source NZB file the set's new name ("<name>.nzb",
    // made file-safe, in the file's own folder); false when there is no
    // such file or the name is taken.
    static bool renameSourceNZB(CNZBSet& set, const std::string& name);
    // The download folder that follows a set's name: the folder holding
    // firstFile (or the one above it for a series folder) when its name is
    // the old name made file-safe; none otherwise.
    static std::optional<std::filesystem::path> downloadFolderNamedAfter(const std::filesystem::path& firstFile,
                                                                         const std::string& oldName,
                                                                         bool seriesFolder);
    // Gives folder the new name made file-safe, beside it, never replacing
    // an existing item; the new path, or none when it could not.
    static std::optional<std::filesystem::path> renameFolderNoReplace(const std::filesystem::path& folder,
                                                                      const std::string& newName);

private:
    CMessageSetList* list() const;
    // The download folder of set that is to take its new name (preference
    // 3413, subscriptions, searches and NZB sets with downloaded articles).
    static std::optional<std::filesystem::path> followingDownloadFolder(CMessageSet& set, const std::string& oldName);

    CMessageSetList* fList;
};

}  // namespace varn::ui::setpane
