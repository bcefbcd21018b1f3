// Value transformers used by bindings: a folder path to its 16 × 16 icon,
// a path to its display name, an archived font to its name and size.  No
// reverse transformations.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>

#include <optional>

namespace varn::ui {

class FolderPathToIconTransformer {
public:
    static constexpr int kIconSize = 16;
    // "~" is expanded.  A path with no extension where nothing exists yet
    // shows the generic folder icon; any other path the desktop's icon for
    // it.  No path gives no icon.
    static std::optional<QIcon> transformedValue(const std::optional<QString>& path);
    // The generic folder icon.
    static QIcon folderIcon();
};

class FolderPathToPathTransformer {
public:
    // The file system's display name for the path: its last component ("/"
    // for the root), "~" expanded.
    static std::optional<QString> transformedValue(const std::optional<QString>& path);
};

class FontToDisplayNameTransformer {
public:
    // Archived font data (as the user defaults keep fonts) → "<display
    // name> <point size>", such as "DejaVu Sans Bold 12.5"; no text when the
    // data does not unarchive.
    static std::optional<QString> transformedValue(const QByteArray& data);
};

// "~" and "~/…" become the home folder.
QString expandTildeInPath(const QString& path);

}  // namespace varn::ui
