// What the windows need from the desktop and cannot do headless: alerts and
// sounds (and, as the kit grows, dialogs and the workspace).  The program
// installs the real services at start-up; tests install silent or scripted
// ones.  Until something is installed, sounds are silent and alerts are
// shown with kit::Alert.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace varn::ui::kit {

class Sound {
public:
    virtual ~Sound() = default;
    // The desktop's warning sound (a refused key press, a refused entry).
    virtual void beep() = 0;
    // A named sound of the desktop's sound theme ("message-new-email").
    virtual void play(const std::string& name) = 0;
    // A sound file of the program's own.
    virtual void playFile(const std::string& /*path*/) {}
};

// The desktop's sounds through libcanberra ("bell" for the beep).  Without
// a sound device or theme nothing is heard and nothing fails.  Any thread.
class CanberraSound final : public Sound {
public:
    CanberraSound();
    ~CanberraSound() override;
    CanberraSound(const CanberraSound&) = delete;
    CanberraSound& operator=(const CanberraSound&) = delete;
    void beep() override;
    void play(const std::string& name) override;
    void playFile(const std::string& path) override;

private:
    // Plays with the property (event ID or file name) set to value.
    void playWith(const char* property, const std::string& value);

    struct Context;
    Context* fContext;
};

// The answers of an alert: the buttons in the order they were added answer
// 1000, 1001, 1002 and so on.
inline constexpr int kAlertFirstButtonReturn = 1000;
inline constexpr int kAlertSecondButtonReturn = 1001;
inline constexpr int kAlertThirdButtonReturn = 1002;

enum class AlertStyle { kWarning, kInformational, kCritical };

enum class AlertAccessory { kNone, kTextField, kSecureTextField };

// One alert, as the code asking for it describes it.
struct AlertRequest {
    std::string message;        // the bold summary
    std::string informative;    // the explanation below it (may be empty)
    AlertStyle style = AlertStyle::kWarning;
    std::vector<std::string> buttons;   // in order; none gives one "OK"
    // Non-empty: a "Do not show this message again" box is shown, and the
    // key names the setting the caller stores the answer under.
    std::string suppressionKey;
    // The box's title (empty: "Do not show this message again").
    std::string suppressionTitle;
    AlertAccessory accessory = AlertAccessory::kNone;
    std::string accessoryValue;   // the field's starting text
    // The field's fixed size in points (0: the layout's).
    int accessoryWidth = 0;
    int accessoryHeight = 0;
    // The first button stays disabled while the field is empty.
    bool firstButtonNeedsText = false;
};

struct AlertAnswer {
    int button = kAlertFirstButtonReturn;
    bool suppressed = false;       // the suppression box was ticked
    std::string accessoryValue;    // the field's text at the end
};

class Alerts {
public:
    virtual ~Alerts() = default;
    // Shows the alert application-modal and answers once it is dismissed.
    virtual AlertAnswer runModal(const AlertRequest& request) = 0;
    // Shows the alert as a sheet of window (window-modal) and returns at
    // once; completion (may be empty) runs when it is dismissed.  A window
    // already showing a sheet shows this one after it.
    virtual void beginSheet(QWidget* window, const AlertRequest& request,
                            std::function<void(const AlertAnswer&)> completion) = 0;
};

// The real alerts: kit::Alert dialogs, sheets through kit::Sheets.
class DialogAlerts final : public Alerts {
public:
    AlertAnswer runModal(const AlertRequest& request) override;
    void beginSheet(QWidget* window, const AlertRequest& request,
                    std::function<void(const AlertAnswer&)> completion) override;
};

class Services {
public:
    static Sound& sound();
    // Installs a sound service (not owned); null restores the silent one.
    static void setSound(Sound* sound);

    static Alerts& alerts();
    // Installs an alert service (not owned); null restores DialogAlerts.
    // Main thread.
    static void setAlerts(Alerts* alerts);
};

}  // namespace varn::ui::kit
