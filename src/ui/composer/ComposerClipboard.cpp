/*
 * Sorts clipboard data into one kind of content for a paste, or reduces it to text. read tests the
 * formats in a fixed order and stops at the first that applies, while text prefers plain text over
 * HTML. Both accept null data and share one HTML flattening helper.
 */
#include "ui/composer/ComposerClipboard.h"

#include "bodies/HTMLFlatten.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace varn::ui {

namespace {

QString ComposerFlattenHTML(const QString& html)
{
    const QByteArray bytes = html.toUtf8();
    return QString::fromStdString(FlattenHTMLShowingQuotes(std::string_view(bytes.constData(), bytes.size())));
}

bool ComposerHasRTF(const QMimeData* data)
{
    return data->hasFormat(QStringLiteral("text/rtf")) || data->hasFormat(QStringLiteral("application/rtf")) ||
           data->hasFormat(QStringLiteral("text/richtext"));
}

}  // namespace

QStringList ComposerClipboard::localFiles(const QMimeData* data)
{
    QStringList files;
    if (data == nullptr || !data->hasUrls())
        return files;
    // Entries that are not existing local files are skipped one by one, so a mixed list still
    // yields its usable files.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.exists() && info.isFile())
            files.push_back(info.absoluteFilePath());
    }
    return files;
}

ClipboardContent ComposerClipboard::read(const QMimeData* data)
{
    ClipboardContent content;
    if (data == nullptr)
        return content;
    if (data->hasUrls()) {
        // Addresses are never pasted as text: only local files count, and
        // a paste of remote addresses or folders adds nothing.
        content.kind = ClipboardContent::Kind::kFiles;
        // The list may be empty while the kind is still kFiles, so callers must not take the kind
        // to mean there is a file.
        content.files = localFiles(data);
        return content;
    }
    if (data->hasImage()) {
        content.image = qvariant_cast<QImage>(data->imageData());
        // An image that can't be converted falls through to the formats below.
        if (!content.image.isNull()) {
            content.kind = ClipboardContent::Kind::kImage;
            return content;
        }
    }
    if (data->hasHtml()) {
        content.kind = ClipboardContent::Kind::kHTML;
        content.text = ComposerFlattenHTML(data->html());
        return content;
    }
    if (ComposerHasRTF(data)) {
        // Only the kind is reported; text stays empty.
        content.kind = ClipboardContent::Kind::kRTF;
        return content;
    }
    if (data->hasText()) {
        content.kind = ClipboardContent::Kind::kText;
        content.text = data->text();
    }
    return content;
}

QString ComposerClipboard::text(const QMimeData* data)
{
    if (data == nullptr)
        return {};
    // Plain text wins here, the reverse of read, so HTML is flattened only when nothing plainer is
    // offered.
    if (data->hasText())
        return data->text();
    if (data->hasHtml())
        return ComposerFlattenHTML(data->html());
    return {};
}

QString ComposerClipboard::text() { return text(QGuiApplication::clipboard()->mimeData()); }

}  // namespace varn::ui
