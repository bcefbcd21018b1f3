// Private drag types: a set of row indexes travels as the MIME type
// "application/x-varnholt.<TypeName>".  The data carries a token made at
// start-up, so a drop accepts only drags this process started: rows named
// by another program (or an older run) are never read.  Every index read
// back is checked against the row count the receiver gives.
//
// Also the pasteboard helpers for files: file URLs and NZB files dropped on
// or pasted into the windows, over QMimeData.
#pragma once

#include "foundation/URLUtilities.h"
#include "ui/kit/IndexSet.h"

#include <QString>

#include <optional>
#include <vector>

class QMimeData;

namespace varn::ui::kit {

class DragTypes {
public:
    // "application/x-varnholt.<typeName>".
    static QString mimeType(const QString& typeName);

    // New mime data (owned by the caller, usually handed to a QDrag)
    // carrying rows under typeName.
    static QMimeData* newMimeData(const QString& typeName, const IndexSet& rows);
    // Adds rows under typeName to data (which may carry other types).
    static void writeIndexSet(QMimeData& data, const QString& typeName, const IndexSet& rows);

    // Whether data carries typeName from a drag of this process.
    static bool hasIndexSet(const QMimeData& data, const QString& typeName);
    // The rows under typeName: none when the type is absent, the data did
    // not come from this process, it is malformed, or any index lies
    // outside [0, rowCount).
    static std::optional<IndexSet> readIndexSet(const QMimeData& data, const QString& typeName, int rowCount);
};

// The types the pasteboard helpers read besides "text/uri-list": one URL
// ("text/x-moz-url": the URL, optionally followed by a line with a title)
// and a list of file names, one path a line ("~" names the home folder).
inline constexpr const char* kURLPasteboardType = "text/x-moz-url";
inline constexpr const char* kFilenamesPasteboardType = "application/x-varnholt.filenames";

// Whether data holds file URLs: a file URL in its URL list, or data of the
// URL or file-names type.
bool canReadURLFromPasteboard(const QMimeData& data);
// The URLs of data's URL list; when there are none, the single URL of the
// URL type, or else the file-name list (each path with "~" expanded) as
// file URLs.  Texts that are no URL are skipped.
std::vector<URL> readURLsFromPasteboard(const QMimeData& data);
// Whether any of those URLs is a file URL naming an NZB file.
bool canReadNZBFromPasteboard(const QMimeData& data);

}  // namespace varn::ui::kit
