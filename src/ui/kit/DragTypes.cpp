/*
 * Packs sets of row indexes into drag data and unpacks them again, and reads URLs from drops and
 * pastes. The writer puts the process token in front of the ranges, and the reader compares that
 * token with its own before it looks at a range. The pasteboard helpers share none of this: one
 * reader tries the URL list, then the URL type, then the file names, and the NZB test goes through
 * its result.
 */
#include "ui/kit/DragTypes.h"

#include <QDir>
#include <QMimeData>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrl>

#include <array>
#include <cstdint>

namespace varn::ui::kit {

namespace {

using DragToken = std::array<quint32, 4>;

// Made once per process from the system's random source: data carrying
// it was written by this process.
const DragToken& ProcessDragToken()
{
    // Filled on the first call, whether that call writes or checks data; later calls return the
    // same four words.
    static const DragToken token = [] {
        DragToken t;
        QRandomGenerator::system()->fillRange(t.data(), static_cast<qsizetype>(t.size()));
        return t;
    }();
    return token;
}

// The token is four 32-bit words; a range is two, its first index and its count.
constexpr int kTokenBytes = 16;
constexpr int kRangeBytes = 8;

// Writes the least significant byte first, whatever the host's byte order: 258 becomes 02 01 00
// 00.
void AppendUint32(QByteArray& bytes, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(static_cast<char>((value >> shift) & 0xff));
}

quint32 ReadUint32(const char* p)
{
    // Plain char may be signed, and a byte such as 0xff would then widen to a negative number and
    // spoil the higher bits.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

// The rows 2, 3, 4 and 8 give 32 bytes: 16 of token, then the pairs (2, 3) and (8, 1).
QByteArray EncodeIndexSet(const IndexSet& rows)
{
    QByteArray bytes;
    bytes.reserve(kTokenBytes + kRangeBytes * static_cast<int>(rows.ranges().size()));
    for (quint32 word : ProcessDragToken())
        AppendUint32(bytes, word);
    for (const IndexSet::Range& range : rows.ranges()) {
        AppendUint32(bytes, static_cast<quint32>(range.first));
        AppendUint32(bytes, static_cast<quint32>(range.count));
    }
    return bytes;
}

bool CarriesProcessToken(const QByteArray& bytes)
{
    // Tested first so that the four reads below stay inside the data.
    if (bytes.size() < kTokenBytes)
        return false;
    const DragToken& token = ProcessDragToken();
    for (int i = 0; i < 4; ++i)
        if (ReadUint32(bytes.constData() + 4 * i) != token[static_cast<std::size_t>(i)])
            return false;
    return true;
}

std::optional<URL> URLOfQUrl(const QUrl& url)
{
    if (!url.isValid())
        return std::nullopt;
    return URL::FromString(url.toString(QUrl::FullyEncoded).toStdString());
}

// "~/a.nzb" keeps its slash when the tilde is cut off; a path such as "~name/a.nzb" comes back
// unchanged.
QString ExpandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// The lines of a text type's data, blank lines dropped.
QStringList TextLines(const QMimeData& data, const char* type)
{
    const QByteArray bytes = data.data(QString::fromLatin1(type));
    QString text;
    // text/x-moz-url is UTF-16 (with a byte-order mark, or little-endian);
    // other writers use UTF-8.
    if (bytes.size() >= 2 && bytes.size() % 2 == 0 && (bytes.at(1) == 0 || bytes.startsWith("\xff\xfe") ||
                                                         bytes.startsWith("\xfe\xff"))) {
        // Text without a byte-order mark gets here when its second byte is zero, as in
        // little-endian text that starts with an ASCII character ('h' is 68 00).
        QStringDecoder decoder(bytes.startsWith("\xfe\xff") ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
        text = decoder(bytes);
        if (text.startsWith(QChar(0xfeff)))
            text.remove(0, 1);
    } else {
        text = QString::fromUtf8(bytes);
    }
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return of a line that ends in CR LF.
        line = line.trimmed();
        line.remove(QChar(0));
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

}  // namespace

QString DragTypes::mimeType(const QString& typeName)
{
    return QStringLiteral("application/x-varnholt.") + typeName;
}

QMimeData* DragTypes::newMimeData(const QString& typeName, const IndexSet& rows)
{
    auto* data = new QMimeData;
    writeIndexSet(*data, typeName, rows);
    return data;
}

void DragTypes::writeIndexSet(QMimeData& data, const QString& typeName, const IndexSet& rows)
{
    data.setData(mimeType(typeName), EncodeIndexSet(rows));
}

// Looks at the token only, not at the ranges, so readIndexSet can still refuse data accepted here.
bool DragTypes::hasIndexSet(const QMimeData& data, const QString& typeName)
{
    const QString type = mimeType(typeName);
    return data.hasFormat(type) && CarriesProcessToken(data.data(type));
}

std::optional<IndexSet> DragTypes::readIndexSet(const QMimeData& data, const QString& typeName, int rowCount)
{
    const QString type = mimeType(typeName);
    if (!data.hasFormat(type))
        return std::nullopt;
    const QByteArray bytes = data.data(type);
    // What follows the token must be whole pairs: 32 bytes pass and 36 do not. The token alone, 16
    // bytes, reads as an empty set.
    if (!CarriesProcessToken(bytes) || (bytes.size() - kTokenBytes) % kRangeBytes != 0)
        return std::nullopt;
    IndexSet rows;
    for (qsizetype at = kTokenBytes; at < bytes.size(); at += kRangeBytes) {
        // Held in 64 bits because the sum of two 32-bit values may not fit in 32. With a rowCount
        // of 10, the pair (8, 2) passes and (8, 3) makes the whole read fail.
        const std::int64_t first = ReadUint32(bytes.constData() + at);
        const std::int64_t count = ReadUint32(bytes.constData() + at + 4);
        if (count <= 0 || first + count > rowCount)
            return std::nullopt;
        rows.addRange(static_cast<int>(first), static_cast<int>(count));
    }
    return rows;
}

bool canReadURLFromPasteboard(const QMimeData& data)
{
    if (data.hasUrls())
        for (const QUrl& url : data.urls())
            if (url.isLocalFile())
                return true;
    // Only the presence of these types is tested, not their text, so readURLsFromPasteboard may
    // still return nothing.
    return data.hasFormat(QString::fromLatin1(kURLPasteboardType)) ||
           data.hasFormat(QString::fromLatin1(kFilenamesPasteboardType));
}

std::vector<URL> readURLsFromPasteboard(const QMimeData& data)
{
    std::vector<URL> urls;
    if (data.hasUrls())
        for (const QUrl& url : data.urls())
            if (std::optional<URL> converted = URLOfQUrl(url))
                urls.push_back(std::move(*converted));
    // The other types are consulted only when the URL list gave no usable URL.
    if (!urls.empty())
        return urls;
    if (data.hasFormat(QString::fromLatin1(kURLPasteboardType))) {
        // The first line is the URL; a second one is its title.
        const QStringList lines = TextLines(data, kURLPasteboardType);
        if (!lines.isEmpty())
            if (std::optional<URL> url = URLOfQUrl(QUrl(lines.front(), QUrl::StrictMode)))
                urls.push_back(std::move(*url));
        // Returns even when the line was no URL: file names are not tried once the URL type is
        // present.
        return urls;
    }
    if (data.hasFormat(QString::fromLatin1(kFilenamesPasteboardType)))
        for (const QString& name : TextLines(data, kFilenamesPasteboardType))
            urls.push_back(URL::FileURLWithPath(ExpandTilde(name).toStdString()));
    return urls;
}

bool canReadNZBFromPasteboard(const QMimeData& data)
{
    for (const URL& url : readURLsFromPasteboard(data))
        if (url.IsFileURL() && isNZBFileURL(url))
            return true;
    return false;
}

}  // namespace varn::ui::kit
