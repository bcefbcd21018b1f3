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
// Alert 72 ("ALERTS_AliasNotResolved": a file is no longer where it was)
// with default button text 1 ("OK").
inline constexpr std::int16_t kFileNotFoundAlert = 72;
inline constexpr std::int16_t kOKButtonText = 1;

class AlertPresenter {
public:
    virtual ~AlertPresenter();
    // Shows the alert modally with a default button of the given text
    // number and a Cancel button; true when the default button was chosen.
    virtual bool DisplayAlertWithCancel(std::int16_t alert, std::int16_t buttonText) = 0;
    // Shows a plain numbered alert with one button of the given text
    // number, in a style (0 warning, 1 informational, 2 critical), as a sheet of the
    // front window when allowed.  Nothing here.
    virtual void DisplayAlert(std::int16_t alert, std::int16_t buttonText, std::int16_t style, bool useSheet);
};

class AlertManager {
public:
    static AlertManager& sharedAlertManager();

    // Installs the presenter (null removes it) and answers the one before.
    AlertPresenter* SetPresenter(AlertPresenter* presenter);

    // On the main thread: the presenter's answer (false without one).  On
    // any other thread: posts the alert as "DoUIAlert" and answers false.
    bool displayAlertWithCancel(std::int16_t alert, std::int16_t buttonText);
    // The plain numbered alert: on the main thread through the presenter;
    // from any other thread posted as "DoUIAlert" (with its style), so the
    // worker goes on at once.
    void displayAlert(std::int16_t alert, std::int16_t buttonText, std::int16_t style, bool useSheet);

private:
    AlertManager() = default;
};

}  // namespace varn
