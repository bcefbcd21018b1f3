// Keeps a list's table state in its set.  The set records the state only
// for the window it is shown in; while no window shows it, a stand-in
// window answers the state the list gathered for the moment of the save.
// The stand-in lives as long as the saver: a worker that met it in the
// meantime still finds it there.  Main thread only.
#pragma once

#include <memory>

namespace varn {
class CMessageSet;
class SetBrowser;
struct HeaderTableState;
}  // namespace varn

namespace varn::ui {

class SetTableStateSaver {
public:
    SetTableStateSaver();
    ~SetTableStateSaver();
    SetTableStateSaver(const SetTableStateSaver&) = delete;
    SetTableStateSaver& operator=(const SetTableStateSaver&) = delete;

    void save(CMessageSet* set, const HeaderTableState& state);

private:
    std::unique_ptr<SetBrowser> fStandIn;
};

}  // namespace varn::ui
