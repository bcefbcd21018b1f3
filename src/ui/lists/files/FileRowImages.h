// The pictures of the files table's status and type columns, chosen from
// a row's state.  Pure choices: the table turns the names into images.
#pragma once

#include "ui/lists/files/FilesPaneSource.h"

#include <QIcon>
#include <QString>

#include <string>

namespace varn::ui {

// The status column's image name for a row, empty for none.  selected is
// whether the row is selected; the "_s" forms are used only for selected
// rows of the files view.  The stop image is "Stop", or "StopSelected" (not
// a template) for a selected collection row.
QString statusImageName(const FileRowState& row, bool selected, bool filesView);

// What the type column shows.
enum class TypeIconKind { kSuffix, kGenericDocument, kGenericError };
TypeIconKind typeIconKind(const FileRowState& row, const std::string& suffix);

// The icon for a file suffix (without dot), from the MIME database by
// extension and the theme's icon names; a null icon when neither knows
// it.  Only the name is looked at: no file is read.
QIcon iconForFileSuffix(const std::string& suffix);
// The generic document icon (32 points) and the same badged with a
// warning sign (16 points).
QIcon genericDocumentIcon();
QIcon genericErrorIcon();

// Draws the named status image (its picture is ours).
QIcon statusIcon(const QString& name);

}  // namespace varn::ui
