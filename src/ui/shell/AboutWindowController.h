// The about box: the program's name, "Version x (build)" and the credits
// (an HTML file in the resource folder, shown without following links or
// loading anything).  One instance, centred when it loads, released when
// its window closes.
#pragma once

#include "ui/kit/WindowController.h"

class QLabel;
class QTextBrowser;

namespace varn::ui {

class AboutWindowController : public kit::WindowController {
public:
    // The single controller, made on first use.
    static AboutWindowController& aboutController();

    AboutWindowController(const QString& shortVersion, const QString& buildVersion);

    QLabel* nameField() const { return fName; }
    QLabel* versionField() const { return fVersion; }
    QTextBrowser* creditsField() const { return fCredits; }

    // Shows the box centred on its screen.
    void showCentred();

private:
    QLabel* fName;
    QLabel* fVersion;
    QTextBrowser* fCredits;
};

}  // namespace varn::ui
