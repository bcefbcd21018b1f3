// The one reader of the clipboard for composing: what a paste into the
// body means, and the clipboard's text for snippets.  Files come first
// (copied in a file manager), then an image (a screenshot), then HTML
// (flattened to its text, quotations shown with "> " marks), then rich
// text (left to the editor), then plain text.
//
// Only local files become attachments: remote addresses are never fetched,
// and folders are refused.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

class QMimeData;

namespace varn::ui {

struct ClipboardContent {
    enum class Kind { kNone, kFiles, kImage, kHTML, kRTF, kText };
    Kind kind = Kind::kNone;
    QStringList files;   // kFiles: local, existing, no folders
    QImage image;        // kImage
    QString text;        // kHTML (flattened) and kText
};

class ComposerClipboard {
public:
    static ClipboardContent read(const QMimeData* data);
    // The clipboard's text: plain text, else HTML flattened with its
    // quotations shown; empty without either.
    static QString text(const QMimeData* data);
    // The same for the program's clipboard.
    static QString text();
    // The local files named by the data's addresses.
    static QStringList localFiles(const QMimeData* data);
};

}  // namespace varn::ui
