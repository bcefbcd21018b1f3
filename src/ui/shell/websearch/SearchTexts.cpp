/*
 * Decides what the search browser says and names: texts for failed loads, what typed input means,
 * the home address, file names for downloads and the wording of the download strip. The functions
 * work on their arguments alone, apart from translation and one module-wide preset override that
 * setSearchPresets writes and searchPresets reads. A download's name passes through
 * safeDownloadName first and uniqueFilePath second, since the latter does no cleaning of its own.
 * PageLoadState is a small state machine fed by apply and asked by mayReload.
 */
#include "ui/shell/websearch/SearchTexts.h"

#include "headers/HeaderFileNames.h"

#include <QCoreApplication>

namespace varn::ui {

namespace fs = std::filesystem;

namespace {

QString SearchText(const char* text) { return QCoreApplication::translate("SearchController", text); }

std::optional<SearchPresets> gPresetOverride;

}  // namespace

// Two codes each have their own message and four share "Couldn't connect to server."; a code
// outside the list gives nullopt, which tells the caller to show no page.
std::optional<ErrorPageText> loadErrorText(int code)
{
    switch (code) {
    case kNetErrorInternetDisconnected:
        return ErrorPageText{SearchText("Error"), SearchText("You are not connected to the internet.")};
    case kNetErrorTooManyRedirects:
        return ErrorPageText{SearchText("Error"), SearchText("Couldn't load page.")};
    case kNetErrorNameNotResolved:
    case kNetErrorNameResolutionFailed:
    case kNetErrorTimedOut:
    case kNetErrorConnectionTimedOut:
        return ErrorPageText{SearchText("Error"), SearchText("Couldn't connect to server.")};
    default:
        return std::nullopt;
    }
}

ErrorPageText certificateErrorText(const QString& host, const QString& reason)
{
    // Both values go into one arg call, so a "%2" inside the host is not taken for a placeholder.
    return ErrorPageText{SearchText("Certificate Error"),
                         SearchText("The certificate of %1 was rejected: %2").arg(host, reason)};
}

ErrorPageText fileNotFoundText() { return ErrorPageText{SearchText("File Not Found"), SearchText("No file exists at the address entered.")}; }

QByteArray fillErrorPage(const QByteArray& pageTemplate, const ErrorPageText& text)
{
    QByteArray page = pageTemplate;
    // Escaping matters because the message can carry a host name and a reason from outside;
    // unescaped, a "<" in them would become markup in the page.
    page.replace("error-title", text.title.toHtmlEscaped().toUtf8());
    page.replace("error-message", text.message.toHtmlEscaped().toUtf8());
    return page;
}

TypedAddress classifyTypedAddress(const QString& typed)
{
    if (typed.trimmed().isEmpty())
        return {};
    if (typed.startsWith(QLatin1String("javascript:")))
        return {TypedKind::kScript, typed.mid(11)};
    if (typed.startsWith(QLatin1String("file://")))
        return {TypedKind::kFile, QUrl::fromPercentEncoding(typed.mid(7).toUtf8())};
    return {TypedKind::kLoad, typed};
}

// The reference points at the override or at the built-in list, so don't keep it across a call to
// setSearchPresets. Passing nullopt there brings the built-in list back.
const SearchPresets& searchPresets()
{
    // The index sites this build offers; preset 1 is also the home page
    // whenever the settings name none.
    static const SearchPresets builtIn = {
        QStringLiteral("https://www.binsearch.info/"),
        QStringLiteral("https://www.nzbindex.com/"),
        QStringLiteral("https://www.nzbking.com/"),
        QStringLiteral("https://nzbfinder.ws/"),
    };
    return gPresetOverride ? *gPresetOverride : builtIn;
}

void setSearchPresets(const std::optional<SearchPresets>& presets) { gPresetOverride = presets; }

QString homeURL(int searchIndex, const QString& customURL, const SearchPresets& presets)
{
    // Numbers run from 1 while the array runs from 0, so preset 4 reads presets[3]. The address
    // goes through translation, which lets a language supply another site; an empty result falls
    // back to the first preset, untranslated.
    const auto preset = [&](int number) {
        const QString address = SearchText(presets[std::size_t(number - 1)].toUtf8().constData());
        return address.isEmpty() ? presets[0] : address;
    };
    if (searchIndex == 0 && !customURL.trimmed().isEmpty())
        return customURL;
    if (searchIndex >= 1 && searchIndex <= 4)
        return preset(searchIndex);
    return preset(1);
}

std::optional<std::string> safeDownloadName(const std::string& suggested)
{
    std::string name = suggested;
    // Only the last component counts ("\\" too: some servers send Windows
    // paths).
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    std::string kept;
    kept.reserve(name.size());
    // The byte is read as unsigned so that UTF-8 bytes from 0x80 up are kept; as signed values
    // they would compare below 0x20 and be dropped.
    for (unsigned char c : name)
        if (c >= 0x20 && c != 0x7f)
            kept.push_back(char(c));
    // Dots and blanks go together, so " ..a.nzb" becomes "a.nzb" and ".." becomes empty. This runs
    // after control characters are removed, or one of those in front could shield a leading dot.
    std::size_t dots = 0;
    while (dots < kept.size() && (kept[dots] == '.' || kept[dots] == ' '))
        ++dots;
    kept.erase(0, dots);
    while (!kept.empty() && kept.back() == ' ')
        kept.pop_back();
    kept = MakeSafeFileComponent(kept);
    // A bare "_" counts as no name, just like an empty result.
    if (kept.empty() || kept == "_")
        return std::nullopt;
    return kept;
}

// The number goes before the last extension only: "a.nzb" becomes "a-1.nzb", "b.tar.gz" becomes
// "b.tar-1.gz". The exists callback decides what is taken, and nothing is created here.
std::optional<fs::path> uniqueFilePath(const fs::path& path, const std::function<bool(const fs::path&)>& exists)
{
    if (!exists(path))
        return path;
    const fs::path folder = path.parent_path();
    const std::string base = path.stem().string();
    const std::string extension = path.extension().string();   // with its dot
    for (int number = 1; number <= 998; ++number) {
        const fs::path candidate = folder / (base + "-" + std::to_string(number) + extension);
        if (!exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Decoding comes before the split, so an escaped "/" also separates components. A path ending in
// "/" gives an empty name, and one without any "/" is returned whole, because -1 + 1 is 0.
QString fileNameOfURL(const QUrl& url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString downloadStatusText(DownloadStatus status, const QString& displayName, int running, const QString& failure)
{
    switch (status) {
    case DownloadStatus::kNew:
    case DownloadStatus::kDownloading:
        if (running <= 1)
            return QStringLiteral("Downloading %1...").arg(displayName);
        if (running == 2)
            return QStringLiteral("Downloading %1 (plus 1 other)...").arg(displayName);
        // The running count includes the download named, so 3 running reads "plus 2 others".
        return QStringLiteral("Downloading %1 (plus %2 others)...").arg(displayName).arg(running - 1);
    case DownloadStatus::kCancelled:
        return QString();
    case DownloadStatus::kDone:
        return displayName;
    case DownloadStatus::kFailed:
        return SearchText("%1 failed: %2").arg(displayName, failure);
    }
    return QString();
}

bool progressIsDeterminate(qint64 expectedLength) { return expectedLength >= 3000000; }

int percentComplete(qint64 loaded, qint64 expectedLength)
{
    if (expectedLength <= 0)
        return 0;
    // The division rounds down: 1,500,000 of 4,000,000 bytes gives 37. The clamp holds the result
    // at 100 when more arrives than was announced.
    const qint64 percent = loaded * 100 / expectedLength;
    return int(std::clamp<qint64>(percent, 0, 100));
}

// A start and an end set the three flags to opposite values, and all four kinds of ending are
// treated alike. finishedOnce is set by the first ending and a later start leaves it set.
void PageLoadState::apply(PageEvent event)
{
    switch (event) {
    case PageEvent::kStarted:
        progressEnabled = true;
        stopEnabled = true;
        reloadEnabled = false;
        return;
    case PageEvent::kFinished:
    case PageEvent::kFailed:
    case PageEvent::kRedirectCancelled:
    case PageEvent::kTurnedIntoDownload:
        progressEnabled = false;
        stopEnabled = false;
        reloadEnabled = true;
        finishedOnce = true;
        return;
    }
}

bool PageLoadState::mayReload(bool showingErrorPage) const { return reloadEnabled && finishedOnce && !showingErrorPage; }

}  // namespace varn::ui
