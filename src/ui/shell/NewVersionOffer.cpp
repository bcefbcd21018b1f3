#include "ui/shell/NewVersionOffer.h"

#include "foundation/LocalizedStrings.h"
#include "ui/base/Workspace.h"
#include "ui/kit/Services.h"

#include <QApplication>
#include <QWidget>

// The default product page is a setting of the build, as the version
// page is; a build without one opens nothing.
#ifndef VARNHOLT_PRODUCT_PAGE_URL
#define VARNHOLT_PRODUCT_PAGE_URL ""
#endif

namespace varn::ui {

namespace {

std::string alertText(const char* key) { return LocalizedString(key, kAlertsStringTable); }

}  // namespace

QString ProductPageURL(const UserDefaults& defaults)
{
    const QVariant page = defaults.objectForKey(QStringLiteral("ProductPageURL"));
    return page.isValid() ? page.toString() : QStringLiteral(VARNHOLT_PRODUCT_PAGE_URL);
}

void NewVersionAvailable(bool offerStop, bool major, QWidget* browserWindow, UserDefaults& defaults,
                         Workspace& workspace)
{
    kit::AlertRequest request;
    request.message = alertText(major ? "ALERTS_PellmoorMajorRelease" : "ALERTS_PellmoorUpdated");
    request.informative = alertText(major ? "ALERTE_PellmoorMajorRelease" : "ALERTE_PellmoorUpdated");
    request.style = kit::AlertStyle::kInformational;
    request.buttons = {"Get It", "Cancel"};
    if (offerStop) {
        request.suppressionKey = "CheckForUpdates";
        request.suppressionTitle = "Stop checking for updates";
    }
    // The answer is handled the same way for a sheet and a modal alert.
    auto finish = [&defaults, &workspace](const kit::AlertAnswer& answer) {
        if (answer.suppressed)
            defaults.setObjectForKey(QStringLiteral("CheckForUpdates"), false);
        const QString page = ProductPageURL(defaults);
        if (answer.button == kit::kAlertFirstButtonReturn && !page.isEmpty())
            workspace.openURL(page);
    };
    if (browserWindow != nullptr && QApplication::activeWindow() == browserWindow) {
        kit::Services::alerts().beginSheet(browserWindow, request, finish);
        return;
    }
    finish(kit::Services::alerts().runModal(request));
}

}  // namespace varn::ui
