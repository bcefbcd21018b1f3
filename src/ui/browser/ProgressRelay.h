// The browser window's forwarding of progress to the progress areas: the
// set pane's always, the compact sidebar's while it is shown.  Starting,
// establishing and ending progress also keep the system from napping while
// transfers run, and quit or sleep when the user asked for that once the
// work is done.
#pragma once

#include <cstdint>
#include <vector>

namespace varn::ui::browser {

class GlobalRemainingFeeder;
class ProgressWorld;
class SetProgressAreaController;

class ProgressRelay {
public:
    // feeder, when given, records the remaining-time estimate while
    // downloads run.
    explicit ProgressRelay(ProgressWorld& world, GlobalRemainingFeeder* feeder = nullptr);
    // The program's relay over the engine (the set pane and the sidebar
    // give it their areas).
    static ProgressRelay& shared();

    // The set pane's area (null: none yet) and the sidebar's (null while
    // the sidebar is not shown).
    void setSetPaneArea(SetProgressAreaController* area) { fSetPane = area; }
    void setSidebarArea(SetProgressAreaController* area) { fSidebar = area; }
    // An area going away is forgotten wherever it was given.
    void forgetArea(const SetProgressAreaController* area);

    // A set's progress starts: the connection counts and, while downloads
    // run, the speed go to the areas; napping is held off.
    void startProgress();
    // Progress is (re)established: the same with the speed always asked
    // for; with no active connection napping is allowed again and the
    // program quits or sleeps when that was asked for.
    void establishProgress();
    void downloadStarting(std::int32_t files, std::int64_t queued, std::int64_t complete);
    void uploadStarting();
    // To the set pane's area only.
    void showNoNewNews(bool latest);

private:
    std::vector<SetProgressAreaController*> areas() const;
    std::int32_t forwardConnections(bool speedAlways);

    ProgressWorld& fWorld;
    GlobalRemainingFeeder* fFeeder;
    SetProgressAreaController* fSetPane = nullptr;
    SetProgressAreaController* fSidebar = nullptr;
};

}  // namespace varn::ui::browser
