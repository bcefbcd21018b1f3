// The web search's rules without Chromium: error texts, typed addresses,
// the home page, download names, strip texts and the page-load state.
#include "ui/shell/websearch/SearchTexts.h"

#include <gtest/gtest.h>

#include <set>

namespace varn::ui {
namespace {

namespace fs = std::filesystem;

// A nullopt in the table means that loadErrorText has no page for that code, so the caller gets
// nothing to show. Refused connections (-102) and aborted loads (-3) are among those, as are 0 and
// the HTTP status 404.
TEST(SearchLoadErrors, CodesGiveTheirPageAndOthersNone)
{
    const QString connect = QStringLiteral("Couldn't connect to server.");
    const struct {
        int code;
        std::optional<QString> message;
    } cases[] = {
        {kNetErrorNameNotResolved, connect},
        {kNetErrorNameResolutionFailed, connect},
        {kNetErrorTimedOut, connect},
        {kNetErrorConnectionTimedOut, connect},
        {kNetErrorTooManyRedirects, QStringLiteral("Couldn't load page.")},
        {kNetErrorInternetDisconnected, QStringLiteral("You are not connected to the internet.")},
        {-102, std::nullopt},   // connection refused (a closed loopback port)
        {-3, std::nullopt},     // aborted (a load turned into a download)
        {0, std::nullopt},
        {404, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto text = loadErrorText(c.code);
        // Both optionals must agree before either is read: the ASSERT leaves the test on a
        // mismatch, so *c.message below is dereferenced only when it holds a value.
        ASSERT_EQ(text.has_value(), c.message.has_value()) << c.code;
        if (text) {
            EXPECT_EQ(text->message, *c.message) << c.code;
            EXPECT_EQ(text->title, QStringLiteral("Error")) << c.code;
        }
    }
}

TEST(SearchLoadErrors, ErrorPageEscapesItsTexts)
{
    // The template names error-message twice, so replacing just the first occurrence would fail
    // the check below. The host and the reason carry markup characters because both end up inside
    // HTML.
    const QByteArray page = fillErrorPage("<title>error-title</title><p>error-message</p><i>error-message</i>",
                                          certificateErrorText(QStringLiteral("evil<b>.test"), QStringLiteral("bad & \"old\"")));
    EXPECT_TRUE(page.contains("evil&lt;b&gt;.test")) << page.constData();
    EXPECT_TRUE(page.contains("bad &amp; &quot;old&quot;")) << page.constData();
    // The template has no bold tag of its own, so a hit here could come only from the host name
    // inserted unescaped.
    EXPECT_FALSE(page.contains("<b>"));
    EXPECT_FALSE(page.contains("error-message"));
    EXPECT_EQ(fillErrorPage("error-title", fileNotFoundText()), QByteArray("File Not Found"));
}

TEST(SearchTypedAddress, KindsOfTypedText)
{
    // The scheme is cut from script and file addresses, and percent escapes in a file path are
    // decoded: a%20b becomes "a b". A tilde stays in the path unexpanded. Text for loading passes
    // through unchanged, with or without a scheme.
    const struct {
        const char* typed;
        TypedKind kind;
        const char* text;
    } cases[] = {
        {"", TypedKind::kNothing, ""},
        {"   \t", TypedKind::kNothing, ""},
        {"javascript:document.title='x'", TypedKind::kScript, "document.title='x'"},
        {"file:///tmp/a%20b/c", TypedKind::kFile, "/tmp/a b/c"},
        {"file://~/x", TypedKind::kFile, "~/x"},
        {"example.com/search?q=1", TypedKind::kLoad, "example.com/search?q=1"},
        {"https://example.com/", TypedKind::kLoad, "https://example.com/"},
    };
    for (const auto& c : cases) {
        const TypedAddress address = classifyTypedAddress(QString::fromUtf8(c.typed));
        EXPECT_EQ(address.kind, c.kind) << c.typed;
        // For kNothing only the kind is checked; what the text holds then is left open.
        if (c.kind != TypedKind::kNothing) {
            EXPECT_EQ(address.text, QString::fromUtf8(c.text)) << c.typed;
        }
    }
}

TEST(SearchHomePage, SearchIndexChoosesTheHome)
{
    // Indexes 1 to 4 choose presets[index - 1], so 4 gives the fourth address. Index 0 takes the
    // custom address unless it is empty or blank. Values outside the range, such as 5 and -1, fall
    // back to the first preset, as a blank custom address does.
    const SearchPresets presets = {QStringLiteral("http://one.test/"), QStringLiteral("http://two.test/"),
                                   QStringLiteral("http://three.test/"), QStringLiteral("http://four.test/")};
    const QString custom = QStringLiteral("http://mine.test/");
    const struct {
        int index;
        QString custom;
        QString expected;
    } cases[] = {
        {0, custom, custom},
        {0, QString(), presets[0]},
        {0, QStringLiteral("  "), presets[0]},
        {1, custom, presets[0]},
        {2, QString(), presets[1]},
        {3, QString(), presets[2]},
        {4, custom, presets[3]},
        {5, custom, presets[0]},
        {-1, QString(), presets[0]},
    };
    for (const auto& c : cases)
        EXPECT_EQ(homeURL(c.index, c.custom, presets), c.expected) << c.index << " " << c.custom.toStdString();
}

TEST(SearchDownloadNames, SuggestedNamesStayOneSafeComponent)
{
    // Slash and backslash both separate folders, and only what follows the last one counts, so
    // "dir/" leaves nothing and is refused. Leading dots go, which keeps ".." and hidden names
    // out. Control characters, 0x7f included, are dropped: the 11-character sample comes out as
    // "evil.nzb".
    const struct {
        std::string suggested;
        std::optional<std::string> safe;
    } cases[] = {
        {"name.nzb", "name.nzb"},
        {"../x.nzb", "x.nzb"},
        {"../../etc/passwd", "passwd"},
        {"a/b.nzb", "b.nzb"},
        {"a\\b.nzb", "b.nzb"},
        {".x.nzb", "x.nzb"},
        {"...nzb", "nzb"},
        {std::string("ev\x01il\x1b.n\x7fzb", 11), "evil.nzb"},
        {"", std::nullopt},
        {"..", std::nullopt},
        {"dir/", std::nullopt},
        {std::string("\x01\x02", 2), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeDownloadName(c.suggested), c.safe) << c.suggested;
}

TEST(SearchDownloadNames, TakenNamesCountUpTo998)
{
    std::set<fs::path> taken;
    // The check for existing files is passed in, so no real files are needed. It captures the set
    // by reference and therefore sees the names inserted later.
    const auto exists = [&](const fs::path& p) { return taken.count(p) > 0; };
    const fs::path folder = "/s";
    EXPECT_EQ(uniqueFilePath(folder / "name.nzb", exists), folder / "name.nzb");
    taken.insert(folder / "name.nzb");
    EXPECT_EQ(uniqueFilePath(folder / "name.nzb", exists), folder / "name-1.nzb");
    taken.insert(folder / "name-1.nzb");
    EXPECT_EQ(uniqueFilePath(folder / "name.nzb", exists), folder / "name-2.nzb");
    // With name.nzb and name-1.nzb already taken, filling 2 to 997 leaves 998 as the one number
    // still free. Once that is taken too, the result is nullopt rather than a name that would
    // overwrite a file.
    for (int n = 2; n <= 997; ++n)
        taken.insert(folder / ("name-" + std::to_string(n) + ".nzb"));
    EXPECT_EQ(uniqueFilePath(folder / "name.nzb", exists), folder / "name-998.nzb");
    taken.insert(folder / "name-998.nzb");
    EXPECT_EQ(uniqueFilePath(folder / "name.nzb", exists), std::nullopt);
    // Without an extension the number goes at the very end.
    taken = {folder / "noext"};
    EXPECT_EQ(uniqueFilePath(folder / "noext", exists), folder / "noext-1");
}

TEST(SearchDownloadStrip, TextsAndBars)
{
    const QString name = QStringLiteral("a.nzb");
    // The running count includes the download that is named, so 3 running reads "plus 2 others". A
    // count of 0 for a new download must not produce a negative number of others.
    const struct {
        DownloadStatus status;
        int running;
        QString text;
    } cases[] = {
        {DownloadStatus::kDownloading, 1, QStringLiteral("Downloading a.nzb...")},
        {DownloadStatus::kNew, 0, QStringLiteral("Downloading a.nzb...")},
        {DownloadStatus::kDownloading, 2, QStringLiteral("Downloading a.nzb (plus 1 other)...")},
        {DownloadStatus::kDownloading, 3, QStringLiteral("Downloading a.nzb (plus 2 others)...")},
        {DownloadStatus::kCancelled, 0, QString()},
        {DownloadStatus::kDone, 0, name},
    };
    for (const auto& c : cases)
        EXPECT_EQ(downloadStatusText(c.status, name, c.running), c.text) << int(c.status) << " " << c.running;
    // An expected size of 3000000 is the smallest that gives a determinate bar; a negative one
    // counts as unknown.
    EXPECT_FALSE(progressIsDeterminate(-1));
    EXPECT_FALSE(progressIsDeterminate(2999999));
    EXPECT_TRUE(progressIsDeterminate(3000000));
    EXPECT_EQ(percentComplete(1500000, 3000000), 50);
    // An unknown total yields 0 instead of a negative share, and more data than expected stops at
    // 100, where 5000 of 3000 would otherwise come to 166.
    EXPECT_EQ(percentComplete(10, -1), 0);
    EXPECT_EQ(percentComplete(5000, 3000), 100);
}

TEST(SearchPageLoadState, EventsMoveBetweenIdleAndLoading)
{
    struct Flags {
        bool progress, stop, reload;
    };
    // A start precedes each of the four ways a load can end, so each ending has to switch the
    // flags back itself. Stop and reload are never enabled together.
    const struct {
        PageEvent event;
        Flags after;
    } steps[] = {
        {PageEvent::kStarted, {true, true, false}},
        {PageEvent::kFinished, {false, false, true}},
        {PageEvent::kStarted, {true, true, false}},
        {PageEvent::kFailed, {false, false, true}},
        {PageEvent::kStarted, {true, true, false}},
        {PageEvent::kRedirectCancelled, {false, false, true}},
        {PageEvent::kStarted, {true, true, false}},
        {PageEvent::kTurnedIntoDownload, {false, false, true}},
    };
    // One state object lives through the whole table, so each step starts from what the previous
    // one left.
    PageLoadState state;
    EXPECT_FALSE(state.mayReload(false)) << "before any page finished";
    for (const auto& step : steps) {
        state.apply(step.event);
        EXPECT_EQ(state.progressEnabled, step.after.progress) << int(step.event);
        EXPECT_EQ(state.stopEnabled, step.after.stop) << int(step.event);
        EXPECT_EQ(state.reloadEnabled, step.after.reload) << int(step.event);
    }
    // The last step left the page idle, so the argument alone decides here: true stands for the
    // error page, which must not be reloaded.
    EXPECT_TRUE(state.mayReload(false));
    EXPECT_FALSE(state.mayReload(true)) << "on the error page";
    state.apply(PageEvent::kStarted);
    EXPECT_FALSE(state.mayReload(false)) << "while loading";
}

}  // namespace
}  // namespace varn::ui
