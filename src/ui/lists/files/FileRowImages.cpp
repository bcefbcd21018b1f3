/*
 * Chooses and draws the small pictures for a row's status and type columns. A row's numbers run
 * through an ordered chain of tests that ends in an image name or an icon kind; a status name is
 * then painted here on a 16-point pixmap, while file icons come from the MIME database and the
 * icon theme. Finished icons stay in function-local statics that are looked up and filled without
 * a lock. Pixmaps and the application's style are used, so the icon functions need a running
 * QApplication and belong on its main thread.
 */
#include "ui/lists/files/FileRowImages.h"

#include <QApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace varn::ui {

namespace {

// The values of a row's status tested below. A row with status 1 matches none of them and is
// decided by its cache, content and state.
constexpr int kStatusQueued = 0;
constexpr int kStatusPaused = 2;
constexpr int kStatusStopped = 3;
constexpr int kStatusDownloading = 4;
constexpr int kStatusExpired = 5;
constexpr int kStatusExpiredOther = 6;
constexpr int kStatusComplete = 7;

// The suffix is how the selected form travels inside the name: "Paused" becomes "Paused_s" here
// and statusIcon splits it again.
QString Pick(const char* name, bool selectedForm)
{
    QString picked = QString::fromLatin1(name);
    if (selectedForm)
        picked += QStringLiteral("_s");
    return picked;
}

}  // namespace

// The first test that fits wins, so the order matters: a paused row with cache 2 still shows
// Paused. With cache and content 0 and state 7, status 1 falls through to Queued, while status 5
// gives Failed.
QString statusImageName(const FileRowState& row, bool selected, bool filesView)
{
    const bool selectedForm = selected && filesView;
    if (row.status == kStatusQueued)
        return Pick("Queued", selectedForm);
    if (row.status == kStatusPaused)
        return Pick("Paused", selectedForm);
    if (row.status == kStatusStopped)
        return selected && !filesView ? QStringLiteral("StopSelected") : QStringLiteral("Stop");
    // A cached file shows so even when it is complete; one downloading
    // again shows the download.
    if ((row.cache == 2 || row.cache == 3) && row.status != kStatusDownloading)
        return QStringLiteral("OrangeCircle");
    // A file assembled with gaps, or given up while wanted (expired while
    // queued): failed, never complete or waiting.
    if (row.status == kStatusExpiredOther || (row.status == kStatusExpired && row.state == 7))
        return Pick("Failed", selectedForm);
    // Content 3 is enough here but not in typeIconKind, so an uncached row with content 3 and
    // status 1 shows a check mark beside a generic document.
    if (row.content >= 3 || row.status == kStatusComplete)
        return Pick("Checkmark", selectedForm);
    if (row.status == kStatusDownloading)
        return Pick("Downloading", selectedForm);
    // States 1 and 7 are the ones queueing sets, so the row shows as waiting although its status
    // is not 0.
    if (row.state == 1 || row.state == 7)
        return Pick("Queued", selectedForm);
    return {};
}

TypeIconKind typeIconKind(const FileRowState& row, const std::string& suffix)
{
    // Being finished outranks being expired: content 5 with status 5 still gets its suffix icon.
    if ((row.content >= 4 && row.content <= 7) || row.status == kStatusComplete)
        return suffix.empty() ? TypeIconKind::kGenericDocument : TypeIconKind::kSuffix;
    if (row.status == kStatusExpired || row.status == kStatusExpiredOther)
        return TypeIconKind::kGenericError;
    return TypeIconKind::kGenericDocument;
}

QIcon iconForFileSuffix(const std::string& suffix)
{
    if (suffix.empty())
        return {};
    static QHash<QString, QIcon> cache;
    // Lower case lets "JPG" and "jpg" share one entry.
    const QString key = QString::fromStdString(suffix).toLower();
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // The type by name only: the MIME database never opens the file here,
    // so a file's own icon (a .desktop entry's, say) is never used.
    const QMimeDatabase database;
    // The database matches whole names, so "pdf" is asked for as "file.pdf".
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + key, QMimeDatabase::MatchExtension);
    QIcon icon;
    // An unknown extension gives the default type; the icon then stays null.
    if (type.isValid() && !type.isDefault()) {
        icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
    }
    // Null icons are stored too, so an unknown suffix is looked up once.
    cache.insert(key, icon);
    return icon;
}

QIcon genericDocumentIcon()
{
    static const QIcon icon = [] {
        QIcon themed = QIcon::fromTheme(QStringLiteral("text-x-generic"));
        if (!themed.isNull())
            return themed;
        return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    }();
    return icon;
}

QIcon genericErrorIcon()
{
    static const QIcon icon = [] {
        QPixmap badged(16, 16);
        badged.fill(Qt::transparent);
        QPainter painter(&badged);
        genericDocumentIcon().paint(&painter, QRect(0, 0, 16, 16));
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).paint(&painter, QRect(6, 6, 10, 10));
        // The painter must release the pixmap before the icon takes it.
        painter.end();
        return QIcon(badged);
    }();
    return icon;
}

// An empty name gives a null icon, but an unknown one gives a transparent picture, which is cached
// like the others.
QIcon statusIcon(const QString& name)
{
    static QHash<QString, QIcon> cache;
    if (name.isEmpty())
        return {};
    if (auto found = cache.constFind(name); found != cache.constEnd())
        return *found;
    // "StopSelected" has no "_s" ending, so it keeps its full name and its own branch.
    const bool selectedForm = name.endsWith(QStringLiteral("_s"));
    const QString base = selectedForm ? name.left(name.size() - 2) : name;
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = selectedForm ? QColor(Qt::white) : QColor(60, 60, 60);
    if (base == QLatin1String("Queued")) {
        painter.setPen(QPen(selectedForm ? ink : QColor(40, 110, 220), 1.5));
        painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        painter.drawLine(QPointF(8, 4.5), QPointF(8, 8));
        painter.drawLine(QPointF(8, 8), QPointF(10.5, 10));
    } else if (base == QLatin1String("Paused")) {
        painter.fillRect(QRectF(4, 3, 3, 10), ink);
        painter.fillRect(QRectF(9, 3, 3, 10), ink);
    } else if (base == QLatin1String("Stop") || base == QLatin1String("StopSelected")) {
        painter.setBrush(base == QLatin1String("StopSelected") ? QColor(200, 40, 40) : ink);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(2, 2, 12, 12));
        painter.setPen(QPen(Qt::white, 1.5));
        painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    } else if (base == QLatin1String("OrangeCircle")) {
        painter.setBrush(QColor(245, 150, 30));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(3, 3, 10, 10));
    } else if (base == QLatin1String("Failed")) {
        painter.setBrush(selectedForm ? ink : QColor(210, 40, 40));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(2, 2, 12, 12));
        // On the white disc of the selected form the mark turns red, or it would vanish.
        painter.setPen(QPen(selectedForm ? QColor(200, 40, 40) : QColor(Qt::white), 2));
        painter.drawLine(QPointF(8, 4.5), QPointF(8, 9));
        painter.drawPoint(QPointF(8, 11.5));
    } else if (base == QLatin1String("Checkmark")) {
        painter.setPen(QPen(selectedForm ? ink : QColor(30, 150, 60), 2));
        QPainterPath tick;
        tick.moveTo(3, 8.5);
        tick.lineTo(6.5, 12);
        tick.lineTo(13, 4);
        painter.drawPath(tick);
    } else if (base == QLatin1String("Downloading")) {
        painter.setPen(QPen(selectedForm ? ink : QColor(40, 110, 220), 2));
        painter.drawLine(QPointF(8, 2.5), QPointF(8, 12));
        painter.drawLine(QPointF(4, 8.5), QPointF(8, 12.5));
        painter.drawLine(QPointF(12, 8.5), QPointF(8, 12.5));
    }
    painter.end();
    const QIcon icon(picture);
    // The key is the full name, so both forms are kept apart.
    cache.insert(name, icon);
    return icon;
}

}  // namespace varn::ui
