// Offers a newer version found by the version check: "Get It" opens the
// product page, a ticked "Stop checking for updates" box turns the checks
// off.  A sheet on the browser window when that window is key, else modal.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"

#include <QString>

class QWidget;

namespace varn::ui {

class Workspace;

// The product's web page: the "ProductPageURL" setting, by default the
// build's (empty: none).
QString ProductPageURL(const UserDefaults& defaults);

// browserWindow: the browser window (null for none); it gets the sheet
// when it is the key window.  defaults and workspace must outlive a sheet.
void NewVersionAvailable(bool offerStop, bool major, QWidget* browserWindow, UserDefaults& defaults,
                         Workspace& workspace);

}  // namespace varn::ui
