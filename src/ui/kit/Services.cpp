/*
 * Supplies the program-wide sound and alert services, each behind a pointer that can be replaced.
 * While none is set, or after null is set, sounds go to a silent object and alerts to real
 * dialogs. The setters store only the pointer, so an installed object must outlive its use. The
 * sound pointer is atomic; the alerts pointer is not.
 */
#include "ui/kit/Services.h"

#include "ui/kit/Alert.h"
#include "ui/kit/Sheets.h"

#include <canberra.h>

#include <atomic>
#include <mutex>

namespace varn::ui::kit {

namespace {

class SilentSound final : public Sound {
public:
    void beep() override {}
    void play(const std::string&) override {}
};

SilentSound gSilent;
std::atomic<Sound*> gSound{nullptr};

DialogAlerts gDialogAlerts;
Alerts* gAlerts = nullptr;

}  // namespace

// ---- CanberraSound ----

struct CanberraSound::Context {
    // Held through creation and playing, so two threads cannot both create the context.
    std::mutex mutex;
    ca_context* context = nullptr;
    bool failed = false;
};

CanberraSound::CanberraSound() : fContext(new Context) {}

CanberraSound::~CanberraSound()
{
    // Still null when nothing was ever played or creation failed. The mutex is not taken, so no
    // other thread may be playing by now.
    if (fContext->context != nullptr)
        ca_context_destroy(fContext->context);
    delete fContext;
}

void CanberraSound::beep() { play("bell"); }

void CanberraSound::play(const std::string& name) { playWith(CA_PROP_EVENT_ID, name); }

void CanberraSound::playFile(const std::string& path) { playWith(CA_PROP_MEDIA_FILENAME, path); }

void CanberraSound::playWith(const char* property, const std::string& value)
{
    if (value.empty())
        return;
    std::lock_guard lock(fContext->mutex);
    // Made on first use: a program that never sounds never opens the
    // sound system.  A failure is remembered, so it is tried once.
    if (fContext->context == nullptr && !fContext->failed) {
        if (ca_context_create(&fContext->context) != CA_SUCCESS) {
            // Null is what the test before playing and the destructor go by.
            fContext->context = nullptr;
            fContext->failed = true;
        } else {
            ca_context_change_props(fContext->context, CA_PROP_APPLICATION_NAME, "Varnholt",
                                    CA_PROP_APPLICATION_ID, "varnholt", nullptr);
        }
    }
    // The result is ignored: a sound that cannot be played is dropped without a report.
    if (fContext->context != nullptr)
        ca_context_play(fContext->context, 0, property, value.c_str(), nullptr);
}

// ---- DialogAlerts ----

AlertAnswer DialogAlerts::runModal(const AlertRequest& request)
{
    Alert alert(request);
    alert.runModal();
    return alert.answer();
}

void DialogAlerts::beginSheet(QWidget* window, const AlertRequest& request,
                              std::function<void(const AlertAnswer&)> completion)
{
    // Created on the heap because the callback reads the answer from it when the sheet ends, so it
    // cannot be a local as in runModal.
    auto* alert = new Alert(request);
    alert->beginSheetModalForWindow(window, [alert, completion = std::move(completion)](int) {
        if (completion)
            completion(alert->answer());
    });
}

// ---- Services ----

Sound& Services::sound()
{
    // Loaded once, so the test and the use see the same pointer. Acquire pairs with the release in
    // setSound, making the object's setup visible to the reading thread.
    Sound* sound = gSound.load(std::memory_order_acquire);
    return sound ? *sound : gSilent;
}

void Services::setSound(Sound* sound) { gSound.store(sound, std::memory_order_release); }

Alerts& Services::alerts() { return gAlerts != nullptr ? *gAlerts : gDialogAlerts; }

void Services::setAlerts(Alerts* alerts) { gAlerts = alerts; }

}  // namespace varn::ui::kit
