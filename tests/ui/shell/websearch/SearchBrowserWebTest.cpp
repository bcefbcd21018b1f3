// The web search browser with Chromium, against a loopback HTTP server of
// the test's own: the page shows, the profile keeps its cookies, NZB
// downloads land in the search folder and open, other downloads ask first,
// typed addresses and links follow the policy, failed loads show our page.
// Each test starts Chromium: one table of checks per page.
#include "ui/shell/websearch/SearchController.h"

#include "platform/NotificationCenter.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/kit/web/SearchPage.h"
#include "ui/kit/web/SearchProfile.h"
#include "ui/shell/websearch/SearchURLField.h"
#include "ui/support/FakeWorkspace.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"
#include "ui/support/WebTestServer.h"
#include "ui/support/WebTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <fstream>

namespace varn::ui {
namespace {

namespace fs = std::filesystem;

// The tests look for parts of this page: the title, the word "Index", and the background colour
// 3060c0 in a screenshot.
const QByteArray kSearchPage =
    "<!DOCTYPE html><html><head><title>Search here</title></head>"
    "<body style='background:#3060c0;color:white'><h1>Index</h1>"
    "<a id='nzb' href='/files/show.nzb'>nzb</a></body></html>";

// Like the real list it may hold untitled entries; rows are not checked against the size.
class WebTestBookmarks final : public SearchBookmarks {
public:
    std::vector<std::pair<QString, QString>> entries;   // title, address
    int count() const override { return int(entries.size()); }
    QString titleAt(int row) const override { return entries[std::size_t(row)].first; }
    QString urlAt(int row) const override { return entries[std::size_t(row)].second; }
    void add(const QString& title, const QString& url) override { entries.emplace_back(title, url); }
};

// A browser on a fresh profile of its own, home at the server's "/".
class SearchBrowserWeb : public ::testing::Test {
protected:
    // Presets, index and folder are set before makeBrowser, so the controller finds them from its
    // first moment.
    void SetUp() override
    {
        // Max-Age makes this a persistent cookie. A session cookie would not outlive the profile,
        // and the cookie test needs it to.
        fServer.route("/", {200, "text/html; charset=utf-8", kSearchPage, {{"Set-Cookie", "vh=kept; Max-Age=3600; Path=/"}}});
        const QString home = fServer.url("/").toString();
        // All four presets are the same address, so home is the local server whichever one is
        // chosen, and no test goes out to the network for it.
        setSearchPresets(SearchPresets{home, home, home, home});
        PlatformUserDefaults().setObjectForKey(QStringLiteral("SearchIndex"), 1);
        // A folder for each test keeps file names apart; otherwise a leftover "show.nzb" would
        // change the numbered names the download test expects.
        fSearchFolder = test::TestRoot() / ("nzbs-" + std::string(name()));
        fs::create_directories(fSearchFolder);
        PlatformUserDefaults().setObjectForKey(QStringLiteral("SearchFolder"), QString::fromStdString(fSearchFolder.string()));
        // Records the path that would be opened. The tests compare the size and last entry of
        // fOpened to see which downloads reached the opener.
        fToken = platform::NotificationCenter::Default().AddObserver(
            "OpenDownloadedNZBFile", nullptr, [this](const platform::Notification& note) {
                fOpened.push_back(std::any_cast<std::string>(note.userInfo.at("FilePath")));
            });
        makeBrowser();
    }

    void TearDown() override
    {
        // The observer captures this fixture, so it is removed before anything else is taken down.
        platform::NotificationCenter::Default().RemoveObserver(fToken);
        dropBrowser();
        setSearchPresets(std::nullopt);
        PlatformUserDefaults().removeObjectForKey(QStringLiteral("SearchFolder"));
    }

    // Valid only while a test is running, since current_test_info() is null outside one.
    static const char* name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    void makeBrowser()
    {
        // The folders depend only on the test's name, so a second call within one test finds what
        // the first profile stored there.
        fProfile = kit::web::makeSearchProfile(test::WebDataFolder(name()), test::WebCacheFolder(name()));
        fBrowser = std::make_unique<SearchController>(fProfile);
        fBrowser->resize(800, 600);
    }

    void dropBrowser()
    {
        // The order matters: the browser's page uses the profile, and Qt wants pages deleted
        // before their profile. Calling this twice does no harm, as both pointers are null after
        // the first time.
        fBrowser.reset();
        delete fProfile;
        fProfile = nullptr;
    }

    // Shows the browser (which loads its home page) and waits for it.
    void showHome()
    {
        // A failed ASSERT in here leaves only this helper; the calling test goes on.
        fBrowser->show();
        ASSERT_TRUE(test::waitForPageURL(fBrowser->page(), fServer.url("/"))) << "home page did not load";
    }

    // Loads an address as typed and waits until the page settles.
    void typeAndWait(const QString& text, const QUrl& waitFor)
    {
        fBrowser->setURLText(text);
        fBrowser->loadURL();
        EXPECT_TRUE(test::waitForPageURL(fBrowser->page(), waitFor)) << text.toStdString();
    }

    test::WebTestServer fServer;
    // Owned by the fixture and deleted in dropBrowser, never while fBrowser still exists.
    QWebEngineProfile* fProfile = nullptr;
    std::unique_ptr<SearchController> fBrowser;
    fs::path fSearchFolder;
    std::vector<std::string> fOpened;
    platform::ObserverToken fToken = 0;
};

TEST_F(SearchBrowserWeb, LocalPageShowsAndTheProfileKeepsItsCookies)
{
    // SetUp has made and sized the browser but not shown it; the web view comes only with the
    // first load.
    EXPECT_FALSE(fBrowser->hasWebView()) << "made before it was needed";
    showHome();
    // The page's address can be in place before loading ends, and the title and button checks
    // below need the finished state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fBrowser->loadState().loading(); }, test::kWebWait));

    const QList<test::WebTestRequest> requests = fServer.requestsFor("/");
    ASSERT_FALSE(requests.isEmpty());
    // Only the end of the user agent is compared, because the part before it changes with the
    // Chromium version in use.
    EXPECT_TRUE(requests.front().headers.value("user-agent").endsWith(
        "Varnholt/" + kit::web::programVersion().toUtf8()))
        << requests.front().headers.value("user-agent").constData();
    // The browser is 800 wide, so the field must be 612.
    EXPECT_EQ(fBrowser->urlField()->width(), fBrowser->width() - 188);
    EXPECT_EQ(fBrowser->URLText(), fServer.url("/").toString());
    EXPECT_EQ(fBrowser->titleText(), QStringLiteral("Search here"));
    EXPECT_TRUE(test::pageText(fBrowser->page()).contains(QStringLiteral("Index")));
    EXPECT_TRUE(fBrowser->urlField()->reloadButton()->isEnabled());
    EXPECT_FALSE(fBrowser->urlField()->loadingNow());

    bool reported = false;
    // The reported flag is set apart from the image: a page may be drawn although its script never
    // reached the host object.
    const QImage shot = test::grabWhenDrawn(fBrowser->getWebView(), &reported);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(reported) << "the page's script did not reach host.frameReady";
    // The sample is taken in the middle, 20 pixels above the bottom, well below the short text, so
    // only the background colour can be there.
    EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, shot.height() - 20)), QColor(0x30, 0x60, 0xc0)) << "page not drawn";
    test::saveSmokeScreenshot(fBrowser.get(), "web-search-home");

    // A new profile on the same folder, made after this one is gone, sends
    // the cookie the page set.
    dropBrowser();
    fServer.route("/again", {200, "text/html", "<html><body>again</body></html>", {}});
    makeBrowser();
    // This browser is never shown, so the home page is not loaded again and cannot set the cookie
    // anew. What "/again" receives comes from the folder.
    fBrowser->loadURLString(fServer.url("/again").toString());
    ASSERT_TRUE(test::waitForPageURL(fBrowser->page(), fServer.url("/again")));
    ASSERT_FALSE(fServer.requestsFor("/again").isEmpty());
    EXPECT_TRUE(fServer.requestsFor("/again").front().headers.value("cookie").contains("vh=kept"))
        << fServer.requestsFor("/again").front().headers.value("cookie").constData();
}

// One body is served under several types and names, so differences in handling come from those and
// not from the content.
const QByteArray kNZBBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">"
    "<file poster=\"a\" date=\"1\" subject=\"s\"><groups><group>alt.test</group></groups><segments>"
    "<segment bytes=\"10\" number=\"1\">a@b</segment></segments></file></nzb>\n";

// Waits until the browser's download list holds count records and none runs.
::testing::AssertionResult WaitForSearchDownloads(SearchController& browser, std::size_t count)
{
    // Both conditions are needed. Right after a load begins nothing may be running yet, and the
    // earlier, finished records would pass for the new one. On failure the message lists every
    // record with its status and its loaded and expected bytes.
    auto& list = browser.downloads();
    if (QTest::qWaitFor([&] { return list.downloadsInHistory() >= count && list.downloadsInProgress() == 0; }, test::kWebWait))
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << list.downloadsInHistory() << " records, " << list.downloadsInProgress() << " running:";
    for (std::size_t i = 0; i < list.downloadsInHistory(); ++i)
        failure << " [" << list.downloadAtIndex(i).displayName.toStdString() << " " << int(list.downloadAtIndex(i).status) << " "
                << list.downloadAtIndex(i).loaded << "/" << list.downloadAtIndex(i).expected << "]";
    return failure;
}

// The error_code overloads do not throw. A folder that does not exist holds nothing, while one
// that cannot be read counts as holding files, so a check for "no files" fails instead of passing
// by accident.
bool FolderHoldsFiles(const fs::path& folder)
{
    std::error_code error;
    return fs::exists(folder, error) && !fs::is_empty(folder, error);
}

// The order of the rows counts: the second "/files/show.nzb" gets its numbered name only because
// the first left show.nzb in the folder.
TEST_F(SearchBrowserWeb, NZBResponsesDownloadAndOpenOthersAreShownOrAskedAbout)
{
    fServer.route("/files/show.nzb", {200, "application/octet-stream", kNZBBody, {}});
    // The suggested name tries to climb out of the folder; the table below expects only its last
    // part, evil.nzb, inside the search folder.
    fServer.route("/get", {200, "application/x-nzb", kNZBBody, {{"Content-Disposition", "attachment; filename=\"../evil.nzb\""}}});
    fServer.route("/feed.xml", {200, "application/xml", kNZBBody, {}});
    fServer.route("/plain", {200, "text/plain", kNZBBody, {}});
    fServer.route("/page.html", {200, "text/html", "<html><body>an html page</body></html>", {}});
    fServer.route("/archive.zip", {200, "application/zip", "PK-not-really", {}});
    fServer.route("/redirect", {302, "text/html", "", {{"Location", "/files/final.nzb"}}});
    fServer.route("/files/final.nzb", {200, "application/x-nzb", kNZBBody, {}});
    fServer.route("/broken.nzb", {200, "application/x-nzb", kNZBBody, {}, 5000000});
    // No answer is queued during the downloads in the table, and the list of shown alerts must
    // still be empty after them.
    test::ScriptedAlerts alerts;
    test::FakeWorkspace workspace;
    showHome();

    const struct {
        const char* path;
        const char* savedAs;   // null: nothing kept
        bool opened;
    } downloads[] = {
        {"/files/show.nzb", "show.nzb", true},          // an ".nzb" link
        {"/get", "evil.nzb", true},                     // NZB type; the name cut to a safe one
        {"/files/show.nzb", "show-1.nzb", true},        // the name taken: the next free one
        {"/feed.xml", "feed.xml.nzb", true},            // shown as XML: fetched again
        {"/redirect", "final.nzb", true},               // named from the final address
    };
    std::size_t records = 0;
    for (const auto& d : downloads) {
        const std::size_t opened = fOpened.size();
        fBrowser->loadURLString(fServer.url(d.path).toString());
        // Each row adds exactly one record, even "/feed.xml", which is requested once as a page
        // and again as a file.
        ASSERT_TRUE(WaitForSearchDownloads(*fBrowser, ++records)) << d.path;
        const fs::path expected = fSearchFolder / d.savedAs;
        EXPECT_TRUE(fs::exists(expected)) << d.path << " -> " << expected;
        // The count is compared with the one taken before this row, so a file announced twice
        // fails as surely as one not announced.
        EXPECT_EQ(fOpened.size(), opened + (d.opened ? 1 : 0)) << d.path;
        if (d.opened && fOpened.size() > opened) {
            EXPECT_EQ(fOpened.back(), expected.string()) << d.path;
        }
        // A load that turns into a download must still end the loading state, or the spinner would
        // go on beside the page that stays.
        EXPECT_FALSE(fBrowser->loadState().loading()) << d.path;
    }
    // The field names the latest download, here the last row of the table.
    EXPECT_EQ(fBrowser->downloadField()->text(), QStringLiteral("final.nzb"));
    EXPECT_TRUE(alerts.shown().empty()) << "NZB files are taken without asking";

    // Shown, not downloaded: plain text (even of an NZB) and ".html" pages.
    for (const char* path : {"/plain", "/page.html"}) {
        fBrowser->loadURLString(fServer.url(path).toString());
        ASSERT_TRUE(test::waitForPageURL(fBrowser->page(), fServer.url(path))) << path;
        // The record count has not moved since the table, so the page was shown without a download
        // beside it.
        EXPECT_EQ(fBrowser->downloads().downloadsInHistory(), records) << path;
    }

    // Anything else asks first: "Cancel" keeps nothing, not even a partial
    // file; accepting keeps the file away from the opener.
    const std::size_t opened = fOpened.size();
    // The answer is queued before the load, because the question comes up while the response is
    // being handled.
    alerts.answer(kit::kAlertSecondButtonReturn);
    fBrowser->loadURLString(fServer.url("/archive.zip").toString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.shown().size() == 1; }, test::kWebWait));
    // There is no event to wait for when nothing should happen, so a fixed pause gives an unwanted
    // download time to appear.
    QTest::qWait(300);
    // A refused download leaves no record either, so the next expected count goes up by one only.
    EXPECT_EQ(fBrowser->downloads().downloadsInHistory(), records);
    EXPECT_FALSE(fs::exists(fSearchFolder / "archive.zip"));
    EXPECT_FALSE(FolderHoldsFiles(fBrowser->downloads().receivingFolder())) << "a temporary file was left";

    alerts.answer(kit::kAlertFirstButtonReturn);
    fBrowser->loadURLString(fServer.url("/archive.zip").toString());
    ASSERT_TRUE(WaitForSearchDownloads(*fBrowser, ++records));
    EXPECT_TRUE(fs::exists(fSearchFolder / "archive.zip"));
    EXPECT_EQ(fOpened.size(), opened) << "only NZB files are opened";

    // A transfer the server breaks off ends failed without its file.
    fBrowser->loadURLString(fServer.url("/broken.nzb").toString());
    ASSERT_TRUE(WaitForSearchDownloads(*fBrowser, ++records));
    // New records go to the end. Five from the table, one archive and this one make seven, so the
    // index is 6.
    const SearchDownloadNZB& broken = fBrowser->downloads().downloadAtIndex(records - 1);
    EXPECT_EQ(broken.status, DownloadStatus::kFailed);
    // Neither the partial file in the receiving place nor the final name may remain.
    EXPECT_FALSE(fs::exists(broken.receivedPath));
    EXPECT_FALSE(fs::exists(fSearchFolder / "broken.nzb"));
    EXPECT_EQ(fOpened.size(), opened);
}

TEST_F(SearchBrowserWeb, TypedAddressesAndLinksFollowThePolicy)
{
    fServer.route("/links", {200, "text/html",
                             "<html><body><a id='mail' href='mailto:someone@example.com'>m</a>"
                             "<a id='smb' href='smb://127.0.0.1/share'>s</a><a id='file' href='file:///etc/passwd'>f</a>"
                             "<a id='popup' href='/popup' target='_blank'>p</a></body></html>",
                             {}});
    fServer.route("/popup", {200, "text/html", "<html><body>popup page</body></html>", {}});
    // Stands in for the desktop and keeps two lists: items revealed and addresses opened. The
    // checks below read both.
    test::FakeWorkspace workspace;
    showHome();
    const QUrl links = fServer.url("/links");
    fBrowser->loadURLString(links.toString());
    ASSERT_TRUE(test::waitForPageURL(fBrowser->page(), links));
    QWebEnginePage* page = fBrowser->page();
    // Baseline for the checks below: neither a typed script nor a revealed file may add a history
    // entry.
    const int historyCount = page->history()->count();
    const QString field = fBrowser->URLText();

    // A typed script runs in the page's own world only.
    fBrowser->setURLText(QStringLiteral("javascript:document.body.dataset.typed = 'yes'; document.body.dataset.qt = typeof qt"));
    fBrowser->loadURL();
    // loadURL does not wait for the script, so the mark is polled for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::runScript(page, QStringLiteral("document.body.dataset.typed || ''")).toString() == QStringLiteral("yes"); }, test::kWebWait));
    EXPECT_EQ(test::runScript(page, QStringLiteral("document.body.dataset.qt")).toString(), QStringLiteral("undefined"))
        << "our channel is out of the page's reach";
    // The test's own scripts run where qt does exist. Without this line the "undefined" above
    // could simply mean that there is no channel at all.
    EXPECT_EQ(test::runScript(page, QStringLiteral("typeof qt")).toString(), QStringLiteral("object"));
    EXPECT_EQ(page->history()->count(), historyCount);
    {
        // Another search view is untouched; its bookmarks menu item opens
        // the bookmark whose title it shows (an untitled one is left out).
        WebTestBookmarks bookmarks;
        // The untitled entry is row 0 here but missing from bookmarkList(), so choosing 0 must
        // open row 1, "Links". Taking the index as a row would load the home page.
        bookmarks.entries = {{QString(), fServer.url("/").toString()}, {QStringLiteral("Links"), links.toString()}};
        // It shares the profile with fBrowser, so the block also sees to it that this page is gone
        // before TearDown deletes the profile.
        SearchController other(fProfile, &bookmarks);
        ASSERT_EQ(other.bookmarkList(), QStringList{QStringLiteral("Links")});
        other.chooseBookmark(0);
        ASSERT_TRUE(test::waitForPageURL(other.page(), links));
        EXPECT_EQ(test::runScript(other.page(), QStringLiteral("document.body.dataset.typed || 'none'")).toString(), QStringLiteral("none"));
    }

    // Blank text loads nothing; "file://" of an existing item reveals it.
    const qsizetype requests = fServer.requests().size();
    // The space in the name is deliberate: the table types it once as %20 and once as it is, and
    // both must lead to the same path.
    const fs::path folder = test::TestRoot() / "a folder";
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is used.
    std::ofstream(folder / "x.nzb") << "x";
    const struct {
        QString typed;
        QStringList revealed;
    } typed[] = {
        {QString(), {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("file://") + QString::fromStdString(test::TestRoot().string()) + QStringLiteral("/a%20folder"),
         {QString::fromStdString(folder.string())}},
        {QStringLiteral("file://") + QString::fromStdString((folder / "x.nzb").string()),
         {QString::fromStdString((folder / "x.nzb").string())}},
    };
    for (const auto& t : typed) {
        // Cleared for each row, so a blank text is seen to reveal nothing rather than to leave the
        // last result standing.
        workspace.revealed.clear();
        fBrowser->setURLText(t.typed);
        fBrowser->loadURL();
        QTest::qWait(100);
        EXPECT_EQ(workspace.revealed, t.revealed) << t.typed.toStdString();
        EXPECT_EQ(page->url(), links) << t.typed.toStdString();
    }
    // Counted over the whole table: none of the typed texts may have reached the server.
    EXPECT_EQ(fServer.requests().size(), requests);
    EXPECT_EQ(page->history()->count(), historyCount);

    // Links the page cannot load: only what the desktop may open leaves.
    fBrowser->setURLText(field);
    // All three links are clicked, but only the mail address may reach the workspace; the smb and
    // file links end here without a trace.
    for (const char* id : {"mail", "smb", "file"}) {
        ASSERT_TRUE(test::clickElement(fBrowser->getWebView(), QLatin1String(id))) << id;
        QTest::qWait(300);
        EXPECT_EQ(page->url(), links) << id;
        EXPECT_FALSE(fBrowser->loadState().loading()) << id;
        EXPECT_TRUE(fBrowser->urlField()->reloadButton()->isEnabled()) << id;
        EXPECT_EQ(fBrowser->URLText(), field) << id;
    }
    // The whole list is compared, so an extra entry from the other two links would fail as well.
    EXPECT_EQ(workspace.openedURLs, QStringList{QStringLiteral("mailto:someone@example.com")});

    // A missing file shows "File Not Found"; a new window opens in place.
    fBrowser->setURLText(QStringLiteral("file:///no/such/file.nzb"));
    fBrowser->loadURL();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fBrowser->showingErrorPage() && !fBrowser->loadState().loading(); }, test::kWebWait));
    // showingErrorPage() can be true before the text is in the document, so the text is polled for
    // separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::pageText(page).contains(QStringLiteral("No file exists at the address entered.")); }, test::kWebWait));
    EXPECT_EQ(test::runScript(page, QStringLiteral("document.title")).toString(), QStringLiteral("File Not Found"));

    fBrowser->loadURLString(links.toString());
    ASSERT_TRUE(test::waitForPageURL(page, links));
    ASSERT_TRUE(test::clickElement(fBrowser->getWebView(), QStringLiteral("popup")));
    EXPECT_TRUE(test::waitForPageURL(page, fServer.url("/popup")));
    // A link with target "_blank" must load in the same page object, not in one made for a new
    // window.
    EXPECT_EQ(fBrowser->page(), page);
}

TEST_F(SearchBrowserWeb, FailedLoadsShowOurPageOnlyForTheirCodes)
{
    // Redirects to itself, so Chromium gives up after too many hops and the load fails with an
    // error of its own.
    fServer.route("/loop", {302, "text/html", "", {{"Location", "/loop"}}});
    showHome();
    QWebEnginePage* page = fBrowser->page();

    const struct {
        QUrl url;
        // The two rows are the two kinds of failure: the endless redirect gets our page, the
        // refused connection on an unused port does not.
        QString shown;   // empty: no error page
    } cases[] = {
        {fServer.url("/loop"), QStringLiteral("Couldn't load page.")},
        {QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(test::unusedLoopbackPort())), QString()},
    };
    for (const auto& c : cases) {
        // Each case begins on the working home page, so an error page left by the case before
        // cannot satisfy the checks.
        fBrowser->loadURLString(fServer.url("/").toString());
        ASSERT_TRUE(test::waitForPageURL(page, fServer.url("/")));
        fBrowser->setURLText(c.url.toString());
        fBrowser->loadURL();
        // The page takes on the failed address too, so this wait succeeds although nothing was
        // loaded from it.
        ASSERT_TRUE(test::waitForPageURL(page, c.url)) << c.url.toString().toStdString();
        if (c.shown.isEmpty()) {
            // A fixed pause, since an error page that should not come gives nothing to wait for.
            QTest::qWait(500);
            EXPECT_FALSE(fBrowser->showingErrorPage()) << c.url.toString().toStdString();
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return fBrowser->showingErrorPage() && !fBrowser->loadState().loading(); }, test::kWebWait));
            EXPECT_TRUE(QTest::qWaitFor([&] { return test::pageText(page).contains(c.shown); }, test::kWebWait)) << test::pageText(page).toStdString();
            EXPECT_EQ(fBrowser->URLText(), c.url.toString()) << "the field keeps the address";
            // Reloading the error page does nothing.
            const qsizetype requests = fServer.requests().size();
            // Reloading here must not ask the server again, which the unchanged request count
            // shows.
            fBrowser->reload();
            QTest::qWait(300);
            EXPECT_EQ(fServer.requests().size(), requests);
            EXPECT_TRUE(fBrowser->showingErrorPage());
        }
        EXPECT_FALSE(fBrowser->loadState().loading());
    }
}

// The test needs the openssl program on the path; without it the wait below fails.
TEST_F(SearchBrowserWeb, RejectedCertificateShowsTheHostAndReasonWithoutAPrompt)
{
    // A self-signed certificate made for this run.
    const fs::path folder = test::TestRoot() / "tls";
    fs::create_directories(folder);
    const QString certificate = QString::fromStdString((folder / "cert.pem").string());
    const QString key = QString::fromStdString((folder / "key.pem").string());
    QProcess openssl;
    // "-nodes" leaves the key without a passphrase, so the server can read it unattended. Chromium
    // has no reason to accept the certificate, as it is signed by nobody but itself.
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                               QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                                               QStringLiteral("-out"), certificate, QStringLiteral("-days"), QStringLiteral("1"),
                                               QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
    // Returns false both when a minute has passed and when the program could not be started.
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
    // A second server beside fServer: the home page still loads over plain HTTP, and only
    // "/secret" meets the certificate.
    test::WebTestServer tls(certificate, key);
    tls.route("/secret", {200, "text/html", "<html><body>should not load</body></html>", {}});

    test::ScriptedAlerts alerts;   // any prompt fails the test
    showHome();
    QWebEnginePage* page = fBrowser->page();
    const QUrl address = tls.url("/secret");
    fBrowser->setURLText(address.toString());
    fBrowser->loadURL();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fBrowser->showingErrorPage() && !fBrowser->loadState().loading(); }, test::kWebWait));
    QString text;
    // The lambda stores each text it reads, so the checks after this use the text that matched,
    // and a failure prints the last one seen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (text = test::pageText(page)).contains(QStringLiteral("127.0.0.1")); }, test::kWebWait)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("certificate"), Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("should not load")));
    // The connection ends during the handshake, before any request is sent, so the server's list
    // stays empty.
    EXPECT_TRUE(tls.requests().isEmpty()) << "nothing was fetched over the rejected connection";
    EXPECT_TRUE(alerts.shown().empty());

    // Reloading must not try the address again: no request arrives and the error page stays.
    fBrowser->reload();
    QTest::qWait(300);
    EXPECT_TRUE(tls.requests().isEmpty());
    EXPECT_TRUE(fBrowser->showingErrorPage());
}

}  // namespace
}  // namespace varn::ui
