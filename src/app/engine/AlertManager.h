// Numbered alerts asked for by model code.  The interface installs the
// presenter that shows them (message and explanation from the "Alerts"
// table); the model only names the alert and the title of its default
// button.
//
// A modal alert may only be shown on the main thread.  Asked from any other
// thread, the alert is posted to the main thread as a "DoUIAlert" record and
// the answer is Cancel, so no worker ever waits for the user.
#pragma once

#include <cstdint>

namespace varn {

// Alert 1 (missing server settings) with its default button text 4
// ("Setup").
inline constexpr std::int16_t kMissingServerSettingsAlert = 1;
inline constexpr std::int16_t kSetupButtonText = 4;

class AlertPresenter {
public:
    virtual ~AlertPresenter();
    // Shows the alert modally with a default button of the given text
    // number and a Cancel button; true when the default button was chosen.
    virtual bool DisplayAlertWithCancel(std::int16_t alert, std::int16_t buttonText) = 0;
};

class AlertManager {
public:
    static AlertManager& sharedAlertManager();

    // Installs the presenter (null removes it) and answers the one before.
    AlertPresenter* SetPresenter(AlertPresenter* presenter);

    // On the main thread: the presenter's answer (false without one).  On
    // any other thread: posts the alert as "DoUIAlert" and answers false.
    bool displayAlertWithCancel(std::int16_t alert, std::int16_t buttonText);

private:
    AlertManager() = default;
};

}  // namespace varn
