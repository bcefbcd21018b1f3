/*
 * Turns stored values into what a settings view can show, with an empty optional for a missing
 * path or an unreadable font. The two path transformers expand the tilde first, so the file system
 * is asked about real paths. Icons come from the desktop's provider, then from the application's
 * style, and are finally cut to one small size.
 */
#include "ui/shell/ValueTransformers.h"

#include "ui/common/UserDefaultsExtensions.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStyle>

namespace varn::ui {

// Only the user's own home is handled; a form such as "~name/x" comes back unchanged.
QString expandTildeInPath(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

namespace {

QIcon sized(const QIcon& icon)
{
    const int size = FolderPathToIconTransformer::kIconSize;
    QIcon result;
    result.addPixmap(icon.pixmap(size, size));
    return result;
}

// One archived value under one key, to read it with the user-defaults
// helpers that know the archive.
class OneValue final : public UserDefaults {
public:
    explicit OneValue(const QByteArray& data) : fData(data) {}
    // Answers the same data for whatever key is asked, so the key passed by the caller has no
    // effect on the result.
    QVariant objectForKey(const QString&) const override { return fData; }
    void setObjectForKey(const QString&, const QVariant&) override {}
    void removeObjectForKey(const QString&) override {}

private:
    QByteArray fData;
};

}  // namespace

std::optional<QString> FontToDisplayNameTransformer::transformedValue(const QByteArray& data)
{
    const std::optional<QFont> font = fontForKey(OneValue(data), QStringLiteral("font"));
    if (!font)
        return std::nullopt;
    QString name = font->family();
    if (font->bold())
        name += QStringLiteral(" Bold");
    if (font->italic())
        name += QStringLiteral(" Italic");
    // Qt answers -1 for the point size of a font set in pixels; the pixel size is shown then.
    const double size = font->pointSizeF() > 0 ? font->pointSizeF() : font->pixelSize();
    return QStringLiteral("%1 %2").arg(name, QString::number(size));
}

QIcon FolderPathToIconTransformer::folderIcon()
{
    QIcon icon = QFileIconProvider().icon(QFileIconProvider::Folder);
    // The style belongs to the application object, so without one a null icon is left as it is.
    if (icon.isNull() && qApp != nullptr)
        icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    return sized(icon);
}

std::optional<QIcon> FolderPathToIconTransformer::transformedValue(const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    const QFileInfo info(expandTildeInPath(*path));
    // For paths where nothing exists, "~/News" takes the folder icon here, while "~/list.txt" goes
    // on to be looked up by its ending.
    if (info.suffix().isEmpty() && !info.exists())
        return folderIcon();
    QIcon icon = QFileIconProvider().icon(info);
    if (icon.isNull() && qApp != nullptr)
        icon = QApplication::style()->standardIcon(info.isDir() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    return sized(icon);
}

std::optional<QString> FolderPathToPathTransformer::transformedValue(const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    QString expanded = expandTildeInPath(*path);
    // A trailing slash would make fileName() empty, so "/data/News//" is cut to "/data/News" and
    // shows "News". The size check keeps the root's only slash.
    while (expanded.size() > 1 && expanded.endsWith(QLatin1Char('/')))
        expanded.chop(1);
    if (expanded == QLatin1String("/"))
        return expanded;
    return QFileInfo(expanded).fileName();
}

}  // namespace varn::ui
