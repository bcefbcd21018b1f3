#include "ui/shell/NewVersionOffer.h"

#include "foundation/LocalizedStrings.h"
#include "ui/kit/Services.h"
#include "ui/shell/Workspace.h"

#include <QApplication>
#include <QWidget>

#ifndef VARNHOLT_PRODUCT_URL
#define VARNHOLT_PRODUCT_URL "https://varnholt.org/download"
#endif

namespace varn::ui {

namespace {

std::string alertText(const char* key) { return LocalizedString(key, kAlertsStringTable); }

}  // namespace

QString ProductPageURL() { return QStringLiteral(VARNHOLT_PRODUCT_URL); }

void NewVersionAvailable(bool offerStop, bool major, QWidget* browserWindow, UserDefaults& defaults,
                         Workspace& workspace)
{
    kit::AlertRequest request;
    request.message = alertText(major ? "ALERTS_PellmoorMajorRelease" : "ALERTS_PellmoorUpdated");
    request.informative = alertText(major ? "ALERTE_PellmoorMajorRelease" : "ALERTE_PellmoorUpdated");
    request.style = kit::AlertStyle::kInformational;
    request.buttons = {"Get It", "Cancel"};
    if (offerStop)
        request.suppressionKey = "CheckForUpdates";
    // The answer is handled the same way for a sheet and a modal alert.
    auto finish = [&defaults, &workspace](const kit::AlertAnswer& answer) {
        if (answer.suppressed)
            defaults.setObjectForKey(QStringLiteral("CheckForUpdates"), false);
        if (answer.button == kit::kAlertFirstButtonReturn)
            workspace.openURL(ProductPageURL());
    };
    if (browserWindow != nullptr && QApplication::activeWindow() == browserWindow) {
        kit::Services::alerts().beginSheet(browserWindow, request, finish);
        return;
    }
    finish(kit::Services::alerts().runModal(request));
}

}  // namespace varn::ui
