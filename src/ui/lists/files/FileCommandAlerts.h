// The questions the lists' file commands ask: assembling from the parts
// there are (alert 65), fetching missing cached files again (alerts 98 and
// 99) and the archive password sheet.  Shared by the files pane, the
// article list and the image gallery.
#pragma once

#include "ui/kit/Alert.h"

#include <QString>

#include <string>

namespace varn::ui {

inline constexpr int kAlertForceAssembleParts = 65;
inline constexpr int kAlertMissingCachedFiles = 98;
inline constexpr int kAlertMissingCachedFile = 99;
// The longest archive password the extraction takes, in bytes of UTF-8.
inline constexpr std::size_t kArchivePasswordBytes = 255;

// A numbered alert's text from the alert tables (empty when absent).
std::string FileAlertText(int list, int number);
// Alert 65 with the assemble button and Cancel.
kit::AlertRequest AssemblePartsAlert();
// Alert 98 or 99 with Download and Cancel.
kit::AlertRequest MissingCachedFilesAlert(int number);
// The masked 200 x 24 password sheet ("ALERTS_EnterRARPassword").
kit::AlertRequest ArchivePasswordAlert();
// The sheet's text as the extraction takes it: UTF-8, at most 255 bytes,
// never cut inside a character.
std::string ArchivePasswordFromField(const QString& text);

}  // namespace varn::ui
