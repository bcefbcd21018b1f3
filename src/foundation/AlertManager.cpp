/*
 * Decides by the calling thread how a numbered alert is shown: on the main thread the installed
 * presenter is called directly and its answer handed back, elsewhere a UIAlert record is filled in
 * and passed to DoUIAlert. The presenter is one process-wide atomic pointer, read once per alert
 * and never deleted here, so its lifetime stays with whoever installed it.
 */
#include "foundation/AlertManager.h"

#include "foundation/UIUpdate.h"
#include "foundation/UThreadUIUpdate.h"
#include "platform/MainThreadQueue.h"

#include <atomic>

namespace varn {

namespace {
std::atomic<AlertPresenter*> sPresenter{nullptr};
}

AlertPresenter::~AlertPresenter() = default;

void AlertPresenter::DisplayAlert(std::int16_t, std::int16_t, std::int16_t, bool) {}

AlertManager& AlertManager::sharedAlertManager()
{
    static AlertManager manager;
    return manager;
}

AlertPresenter* AlertManager::SetPresenter(AlertPresenter* presenter)
{
    return sPresenter.exchange(presenter);
}

bool AlertManager::displayAlertWithCancel(std::int16_t alert, std::int16_t buttonText)
{
    if (!platform::MainThreadQueue::InMainThread()) {
        UIAlert record;
        UThreadUIUpdate::InitUIAlertStruct(record);
        // Of the arguments only the alert number travels in the record; buttonText is not passed
        // on.
        record.alertNumber = alert;
        UThreadUIUpdate::DoUIAlert(record, 0);
        return false;
    }
    AlertPresenter* presenter = sPresenter.load();
    return presenter != nullptr && presenter->DisplayAlertWithCancel(alert, buttonText);
}

void AlertManager::displayAlert(std::int16_t alert, std::int16_t buttonText, std::int16_t style, bool useSheet)
{
    if (!platform::MainThreadQueue::InMainThread()) {
        UIAlert record;
        UThreadUIUpdate::InitUIAlertStruct(record);
        record.alertNumber = alert;
        record.style = style;
        UThreadUIUpdate::DoUIAlert(record, 0);
        return;
    }
    if (AlertPresenter* presenter = sPresenter.load())
        presenter->DisplayAlert(alert, buttonText, style, useSheet);
}

}  // namespace varn
