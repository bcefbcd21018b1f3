// Alerts for tests: installed as the kit's alert service while it lives,
// records every alert (its texts, style, buttons, suppression key, and
// the window it was a sheet of) and answers from a script.  An alert the
// script did not expect fails the test (and is answered with its first
// button).  Sheets are answered at once.
#pragma once

#include "ui/kit/Services.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <optional>
#include <vector>

namespace varn::test {

class ScriptedAlerts final : public ui::kit::Alerts {
public:
    struct Shown {
        ui::kit::AlertRequest request;
        bool sheet = false;
        QPointer<QWidget> window;   // the sheet's window
    };

    ScriptedAlerts();
    ~ScriptedAlerts() override;
    ScriptedAlerts(const ScriptedAlerts&) = delete;
    ScriptedAlerts& operator=(const ScriptedAlerts&) = delete;

    // The answer to the next alert (button 1000 for the first).
    void answer(int button, bool suppressed = false, std::string accessoryValue = {});
    // The answer to every alert the queued answers do not cover.
    void answerEvery(int button);

    const std::vector<Shown>& shown() const { return fShown; }
    const Shown& last() const;
    void clear() { fShown.clear(); }

    ui::kit::AlertAnswer runModal(const ui::kit::AlertRequest& request) override;
    void beginSheet(QWidget* window, const ui::kit::AlertRequest& request,
                    std::function<void(const ui::kit::AlertAnswer&)> completion) override;

private:
    ui::kit::AlertAnswer next(const ui::kit::AlertRequest& request);

    std::vector<Shown> fShown;
    std::deque<ui::kit::AlertAnswer> fScript;
    std::optional<int> fEvery;
};

}  // namespace varn::test
