/*
 * Serves alerts from answers queued beforehand. The modal and the sheet path both record the
 * request first and then ask next(), which tries the queue, then the standing answer, and failing
 * both reports a test failure. Queued answers still left at destruction fail the test too.
 */
#include "ui/support/ScriptedAlerts.h"

#include <gtest/gtest.h>

namespace varn::test {

ScriptedAlerts::ScriptedAlerts() { ui::kit::Services::setAlerts(this); }

ScriptedAlerts::~ScriptedAlerts()
{
    ui::kit::Services::setAlerts(nullptr);
    EXPECT_TRUE(fScript.empty()) << fScript.size() << " scripted alert answers were not used";
}

void ScriptedAlerts::answer(int button, bool suppressed, std::string accessoryValue)
{
    fScript.push_back({button, suppressed, std::move(accessoryValue)});
}

void ScriptedAlerts::answerEvery(int button) { fEvery = button; }

const ScriptedAlerts::Shown& ScriptedAlerts::last() const
{
    // Static, because ADD_FAILURE lets the test run on and the caller still needs a valid
    // reference.
    static const Shown kNone;
    if (fShown.empty()) {
        ADD_FAILURE() << "no alert was shown";
        return kNone;
    }
    return fShown.back();
}

ui::kit::AlertAnswer ScriptedAlerts::next(const ui::kit::AlertRequest& request)
{
    if (!fScript.empty()) {
        ui::kit::AlertAnswer answer = fScript.front();
        fScript.pop_front();
        return answer;
    }
    if (fEvery)
        return {*fEvery, false, request.accessoryValue};
    ADD_FAILURE() << "unexpected alert: \"" << request.message << "\"";
    return {ui::kit::kAlertFirstButtonReturn, false, request.accessoryValue};
}

ui::kit::AlertAnswer ScriptedAlerts::runModal(const ui::kit::AlertRequest& request)
{
    fShown.push_back({request, false, nullptr});
    return next(request);
}

void ScriptedAlerts::beginSheet(QWidget* window, const ui::kit::AlertRequest& request,
                                std::function<void(const ui::kit::AlertAnswer&)> completion)
{
    // Recorded before the completion runs, so an alert raised from inside it comes later in
    // shown().
    fShown.push_back({request, true, window});
    const ui::kit::AlertAnswer answer = next(request);
    if (completion)
        completion(answer);
}

}  // namespace varn::test
