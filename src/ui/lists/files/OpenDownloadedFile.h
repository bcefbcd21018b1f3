// Opening a downloaded file with its application.  Downloads come from
// strangers: a program, script or desktop launcher (judged by suffix,
// executable bit and content) is never opened; the user is asked whether
// to show it in the file manager instead.
#pragma once

#include <string>

class QWidget;

namespace varn::ui {

bool LooksRunnable(const std::string& path);
// Opens the file, or asks (as a sheet on window) to show a runnable one.
void OpenDownloadedFile(QWidget* window, const std::string& path);
// Says, as a warning sheet on window, that a downloaded file to open or
// show is no longer where it was put (numbered alert 72).
void AlertDownloadedFileGone(QWidget* window);

}  // namespace varn::ui
