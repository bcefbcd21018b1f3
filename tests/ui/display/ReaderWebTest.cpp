// The reader with Chromium: a hostile article runs nothing, fetches
// nothing and shows its names as text; a quoted article scrolls past its
// quotes, answers the image and clean-up queries, and its page's
// addresses die with the view.  Each case starts Chromium: one page each,
// with a table of DOM checks read in the application world.
#include "ui/display/DisplayTestSupport.h"

#include "ui/kit/web/MessagePage.h"
#include "ui/kit/web/MessageProfile.h"
#include "ui/kit/web/SearchProfile.h"
#include "ui/support/FakeWorkspace.h"
#include "ui/support/WebTestServer.h"
#include "ui/support/WebTestSupport.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QWebEngineProfile>

namespace varn::ui {
namespace {

// Fixture for the cases below. It drives the reader inherited from DisplayReaderFixture, and the
// helpers look up the web page again on each call instead of keeping a pointer to it.
class ReaderWeb : public DisplayReaderFixture {
protected:
    // The view gets a fixed size and is shown before any article loads, because the cases depend
    // on real layout: scroll positions, hit tests at points and grabbed pictures all need a
    // laid-out viewport.
    ReaderWeb()
    {
        reader.articleView()->resize(800, 600);
        reader.articleView()->show();
    }

    // Shows the article and waits for its page.
    void showAndWait(CArticleObject* article)
    {
        // The address is read only after the article is set, since it belongs to the page made for
        // that article. The ASSERT macros return without a value, so this helper has to stay void.
        reader.setArticleObject(article);
        const QUrl page = reader.articleView()->pageURL();
        ASSERT_FALSE(page.isEmpty());
        ASSERT_TRUE(test::waitForPageURL(webPage(), page)) << "the page did not load";
    }

    QWebEnginePage* webPage() { return reader.articleView()->getWebView()->webView()->page(); }
    // Hands back the script's result as a QVariant. The scripts can reach the DOM and also the vh
    // object, whose hitTest and imageElementDepth the cases call directly.
    QVariant js(const QString& script) { return test::runScript(webPage(), script); }
};

TEST_F(ReaderWeb, HostileArticleRunsNothingFetchesNothingAndShowsNamesAsText)
{
    // The routes give real answers, so a fetch that slipped through would succeed and be recorded
    // in requests(), which the last check expects to be empty.
    test::WebTestServer server;
    server.route("/remote.png", {200, "image/png", "x", {}, -1});
    server.route("/frame.html", {200, "text/html", "<p>frame</p>", {}, -1});
    server.route("/refresh", {200, "text/html", "<p>refreshed</p>", {}, -1});
    // Written before the article text because its path is built into the img, object and link
    // addresses there. The article holds only the path, so finding the content in the page would
    // mean that the file had been read into it.
    const std::filesystem::path secret = writeFile("secret.txt", "SECRET-CONTENT-4711");
    // The address already ends in a slash, so the article text appends bare names such as
    // "refresh" or "remote.png" to it.
    const std::string remote = server.url("/").toString().toStdString();

    // A subject of 10 MiB puts size under test together with content: two control characters near
    // the start, then markup and a {{BODY}} key. All of these sit in the first 31 characters.
    std::string subject(10 * 1024 * 1024, 'S');
    subject[10] = '\x01';
    subject[11] = '\x1b';
    // The replacement is 11 characters long, 3 for "<b>" and 8 for "{{BODY}}", and it takes the
    // place of 11, so the subject keeps its full length.
    subject.replace(20, 11, "<b>{{BODY}}");
    const std::string text =
        "From: \"<img src=x onerror=alert(1)>\" <a@b>\r\nX-Template: {{BODY}}\r\nSubject: " + subject +
        "\r\nContent-Type: text/html\r\n\r\n"
        "<html><head><meta http-equiv=\"refresh\" content=\"0;url=" + remote + "refresh\"><base href=\"" + remote +
        "\"><link rel=stylesheet href=\"" + remote + "style.css\"></head><body>"
        "<script>document.documentElement.setAttribute('data-pwned','script')</script>"
        "<img src=\"nothing\" onerror=\"document.documentElement.setAttribute('data-pwned','onerror')\">"
        "<img src=\"" + remote + "remote.png\"><iframe src=\"" + remote + "frame.html\"></iframe>"
        "<img src=\"file://" + secret.string() + "\"><object data=\"file://" + secret.string() + "\"></object>"
        "<a id=\"js\" href=\"javascript:document.documentElement.setAttribute('data-pwned','link')\">j</a>"
        "<div class=\"attachment\" data-vh-file=\"0\" id=\"fake\"><a href=\"file://" + secret.string() +
        "\">fake attachment</a></div>"
        "<p id=\"text\">Body text</p></body></html>\r\n";
    defaults.setObjectForKey(QStringLiteral("HeadersShown"), 2);
    // The order of the two files fixes their numbers: the JPEG becomes file 0 and the text file
    // becomes file 1, and the checks select by those numbers. The quote and bracket in each name
    // would end an attribute and open a tag if the name went into the page unescaped.
    CArticleObject* article = storedArticle(text, kStateRead, kContentDecodedFile);
    ASSERT_TRUE(article->AddFileURL(writeFile("a\"><img src=x onerror=alert(1)>.jpg", jpegBytes(30, 20))));
    ASSERT_TRUE(article->AddFileURL(writeFile("b\"><img src=x onerror=alert(2)>.txt", "text file")));
    showAndWait(article);
    QTest::qWait(300);   // time for a refresh or a late fetch to show

    // Scripts that hit test scroll their element into view first, because hitTest takes viewport
    // coordinates. The body counts once when splitting at "Body text" gives two pieces, 2 - 1 = 1;
    // a {{BODY}} key filled in from a header would raise that. The fake block is looked up by id
    // and otherwise by its link text, so the check still finds it if the id has been dropped. The
    // width of 30 comes from jpegBytes(30, 20).
    const struct {
        const char* what;
        const char* script;
        // An invalid QVariant stands for "null or no value". Other values are compared as strings,
        // so a script number that arrives as the double 30 still equals the int 30.
        QVariant expected;
    } checks[] = {
        {"no script ran", "document.documentElement.getAttribute('data-pwned')", QVariant()},
        {"every src is ours",
         "Array.from(document.querySelectorAll('[src]')).every(function (e) { return e.getAttribute('src').indexOf('x-varnholt:') === 0; })",
         true},
        {"no frame, object, base, meta refresh or link",
         "document.querySelectorAll('iframe,object,embed,base,link,script,meta[http-equiv=refresh]').length", 0},
        {"the body once", "document.body.innerText.split('Body text').length - 1", 1},
        {"the test file's content is nowhere", "document.documentElement.outerHTML.indexOf('SECRET-CONTENT-4711')", -1},
        {"the attachment's name is text",
         "document.querySelector('[data-vh-file=\"1\"]').innerText.indexOf('b\"><img src=x onerror=alert(2)>.txt') >= 0", true},
        {"the sender is text", "document.body.innerText.indexOf('\"<img src=x onerror=alert(1)>\" <a@b>') >= 0", true},
        {"the header key is text", "document.body.innerText.indexOf('X-Template: {(BODY}}') >= 0", true},
        {"the subject's key is text", "document.body.innerText.indexOf('<b>{{BODY}}') >= 0", true},
        {"the image file shows", "document.querySelector('[data-vh-file=\"0\"] img').naturalWidth", 30},
        {"the page stays", "location.href.indexOf('x-varnholt://page/') === 0", true},
        // What the context menu acts on comes from our own blocks only.
        {"a page's own attachment block names no file",
         "(function(){var e=document.querySelector('#fake a')||Array.from(document.querySelectorAll('a')).find("
         "function(a){return a.innerText==='fake attachment';});e.scrollIntoView();var r=e.getBoundingClientRect();"
         "var h=vh.hitTest(r.left+2,r.top+r.height/2);return h.file+'/'+h.attachment;})()",
         QStringLiteral("-1/false")},
        {"our attachment block names its file, its icon no image",
         "(function(){var e=document.querySelector('[data-vh-file=\"1\"] img');e.scrollIntoView();"
         "var r=e.getBoundingClientRect();var h=vh.hitTest(r.left+r.width/2,r.top+r.height/2);"
         "return h.file+'/'+h.attachment+'/'+h.image;})()",
         QStringLiteral("1/true/false")},
        {"our inline image is an image of its file",
         "(function(){var e=document.querySelector('[data-vh-file=\"0\"] img');e.scrollIntoView();"
         "var r=e.getBoundingClientRect();var h=vh.hitTest(r.left+r.width/2,r.top+r.height/2);"
         "return h.file+'/'+h.attachment+'/'+h.image;})()",
         QStringLiteral("0/false/true")},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, so one page load
    // reports on the whole table.
    for (const auto& c : checks) {
        const QVariant value = js(QString::fromLatin1(c.script));
        if (!c.expected.isValid())
            EXPECT_TRUE(value.isNull() || !value.isValid()) << c.what << ": " << value.toString().toStdString();
        else
            EXPECT_EQ(value.toString(), c.expected.toString()) << c.what;
    }
    // A link without an href counts as an empty string, for which indexOf gives -1, so it passes.
    EXPECT_TRUE(js(QStringLiteral("Array.from(document.querySelectorAll('a')).every(function (a) {"
                                  " return (a.getAttribute('href') || '').indexOf('javascript') < 0; })"))
                    .toBool())
        << "the javascript: address was dropped";
    // Read last, so that requests set off while the checks scrolled the page would count too.
    EXPECT_TRUE(server.requests().isEmpty()) << "the server saw " << server.requests().size() << " requests";
}

TEST_F(ReaderWeb, QuotedArticleScrollsPastItsQuotesAndItsAddressesDieWithTheView)
{
    // The blank line after the third level splits the quoted text into two top-level quotes, with
    // the deeper levels nested in the first. The 60 lines push the reply below the first screen,
    // so reaching it needs a scroll. The 80 reply lines leave enough page beneath it; with a short
    // reply the scroll would stop at the page's end before the target reached the top.
    std::string text = "From: Poster <p@example.com>\r\nSubject: Quotes\r\n\r\n";
    for (int i = 0; i < 60; ++i)
        text += "> first level line " + std::to_string(i) + "\r\n";
    text += ">> second level\r\n>>> third level\r\n\r\n";
    for (int i = 0; i < 30; ++i)
        text += "> again " + std::to_string(i) + "\r\n";
    text += "Thanks\r\n";
    for (int i = 0; i < 80; ++i)
        text += "reply line " + std::to_string(i) + "\r\n";
    defaults.setObjectForKey(QStringLiteral("HeadersShown"), 1);
    defaults.setObjectForKey(QStringLiteral("AutoScrollQuotedText"), true);
    // With 0 lines kept, the element after the quotes should land at the very top of the view. The
    // later direct call asks for 3 instead.
    defaults.setObjectForKey(QStringLiteral("NumQuotedTextLinesScroll"), 0);
    CArticleObject* article = storedArticle(text, kStateRead, kContentDecodedImage);
    // These are the only images in the article, so document.images[2] is the third file, and file
    // number 3 is the first one out of range.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(article->AddFileURL(writeFile("pic" + std::to_string(i) + ".jpg", jpegBytes(40, 30))));
    showAndWait(article);
    MessageWebView* web = reader.articleView()->getWebView();

    // The target: the first element after the second top-level quote.
    const QString targetTop = QStringLiteral(
        "(function () { var quotes = Array.from(document.querySelector('.plain-text').children)"
        ".filter(function (e) { return e.tagName === 'BLOCKQUOTE'; });"
        " var t = quotes[1].nextElementSibling; return [t.getBoundingClientRect().top, t.getBoundingClientRect().height]; })()");
    // The scroll comes some time after the page has loaded, so it is polled for; a single read
    // here could still see 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return js(QStringLiteral("window.scrollY")).toDouble() > 0; }, test::kWebWait))
        << "the reader did not scroll past the quotes";
    // The script returns the target's top and height relative to the viewport, so a top of 0 means
    // the upper edge. The tolerance of 1.5 leaves room for fractional pixels.
    QVariantList target = js(targetTop).toList();
    ASSERT_EQ(target.size(), 2);
    EXPECT_NEAR(target[0].toDouble(), 0, 1.5) << "the element after the quotes is at the top";
    // The reader answers from a stored copy of the scroll state, which can lag behind the page's
    // own scrollY, hence a second wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.canScrollUp(); }, test::kWebWait)) << "from the cached scroll state";
    EXPECT_TRUE(reader.canScrollDown());

    // Two flags, so that a callback reporting false is told apart from one that has not come yet.
    bool scrolled = false;
    bool answered = false;
    web->scrollPastQuotedText(3, [&](bool done) {
        scrolled = done;
        answered = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, test::kWebWait));
    EXPECT_TRUE(scrolled);
    // Measured again because the scroll has moved the target. A target 18 pixels high should now
    // have its top at 3 * 18 = 54.
    target = js(targetTop).toList();
    EXPECT_NEAR(target[0].toDouble(), 3 * target[1].toDouble(), 1.5) << "three target heights stay above it";

    bool reported = false;
    // Back to the top before the picture is taken and before the image's place is measured below.
    js(QStringLiteral("window.scrollTo(0, 0)"));
    const QImage shot = test::grabWhenDrawn(web->webView(), &reported);
    EXPECT_FALSE(shot.isNull());
    test::saveSmokeScreenshot(reader.articleView(), "reader-quote-levels");

    // The third image of the page, at its place in the view.
    EXPECT_EQ(js(QStringLiteral("vh.imageElementDepth(document.images[2])")).toInt(), 2);
    // The middle of the image in viewport coordinates: at its full 40 by 30 pixels, 20 and 15 in
    // from its corner. The point holds only while the page stays put, so nothing may scroll
    // between here and the query.
    const QVariantList middle = js(QStringLiteral(
        "(function () { var r = document.images[2].getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()"))
                                    .toList();
    ASSERT_EQ(middle.size(), 2);
    // The start value only has to differ from any real answer; the wait ends as soon as the
    // callback overwrites it.
    int depth = -5;
    web->imageElementDepthAt(QPoint(int(middle[0].toDouble()), int(middle[1].toDouble())), [&](int d) { depth = d; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return depth != -5; }, test::kWebWait));
    EXPECT_EQ(depth, 2);

    // The empty header block is the first DIV: removed once, then the
    // first DIV has content and stays.
    std::optional<bool> removed;
    // The optional keeps "no answer yet" apart from an answer of false, which the second call is
    // expected to give.
    web->cleanUpEmptyDIV([&](bool done) { removed = done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.has_value(); }, test::kWebWait));
    EXPECT_TRUE(*removed);
    // Without this reset the next wait would end at once on the first call's true, and the check
    // after it would read that old answer.
    removed.reset();
    web->cleanUpEmptyDIV([&](bool done) { removed = done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.has_value(); }, test::kWebWait));
    EXPECT_FALSE(*removed);

    // The page and its files are served while shown, refused once the
    // reader (and its view) has gone.
    auto* handler = kit::web::schemeHandlerOf(webPage()->profile());
    ASSERT_NE(handler, nullptr);
    // A second reader is used so that it can be destroyed while the fixture's reader, its page and
    // the handler taken from that page's profile live on. The handler serves the second view's
    // addresses too.
    auto second = std::make_unique<ArticleViewController>(&defaults);
    second->articleView()->resize(400, 300);
    second->setArticleObject(article);
    const QUrl page = second->articleView()->pageURL();
    ASSERT_TRUE(test::waitForPageURL(second->articleView()->getWebView()->webView()->page(), page));
    // The addresses are copied out now, because they are asked for again after the controller that
    // supplies them is gone.
    const QUrl file(second->articleView()->fileURL(0));
    const QUrl thumb(second->articleView()->thumbURL(2));
    QByteArray type;
    QByteArray data;
    EXPECT_TRUE(handler->serve(file, type, data));
    EXPECT_TRUE(handler->serve(thumb, type, data));
    // The type is that of the thumbnail, the last address served.
    EXPECT_EQ(type, QByteArray("image/jpeg"));
    EXPECT_FALSE(handler->serve(QUrl(second->articleView()->fileURL(3)), type, data)) << "outside the files";
    // Destroying the controller is the step under test: the same handler must now refuse the
    // addresses that worked a moment ago.
    second.reset();
    for (const QUrl& url : {page, file, thumb})
        EXPECT_FALSE(handler->serve(url, type, data)) << url.toString().toStdString();
}

// The context menu on a real page: a right click reaches the page's hit
// test, and the menu fits what lies under the mouse; the attachment icon of
// a file block is the attachment (its menu, no copy-link item), and its
// Open opens that block's file only.
TEST_F(ReaderWeb, TheContextMenuFitsTheElementUnderTheMouse)
{
    DisplayApplicationDouble application;
    // Records what gets opened. It is never passed to the reader, so it has to exist before a menu
    // item is triggered and stay alive until openedURLs has been read.
    test::FakeWorkspace workspace;
    defaults.setObjectForKey(QStringLiteral("HeadersShown"), 1);
    CArticleObject* article = storedArticle(
        "From: Poster <p@example.com>\r\nSubject: Menu\r\n\r\nSome words to click on, far from any file.\r\n",
        kStateRead, kContentDecodedFile);
    // The picture becomes file 0 and the archive file 1; the table below expects these numbers.
    ASSERT_TRUE(article->AddFileURL(writeFile("pic.jpg", jpegBytes(120, 80))));
    ASSERT_TRUE(article->AddFileURL(writeFile("tool.zip", "zip bytes")));
    showAndWait(article);
    MessageWebView* web = reader.articleView()->getWebView();
    // QWebEngineView takes its mouse input in a child widget, which is its focus proxy. Events
    // sent to the view itself would not reach the page.
    QWidget* input = web->webView()->focusProxy();
    ASSERT_NE(input, nullptr);

    std::optional<ReaderElement> element;
    std::unique_ptr<QMenu> menu;
    // Keeps the element reported under the mouse and builds its menu without popping it up, so the
    // test can read and trigger the actions without a menu waiting for input.
    web->onContextMenu = [&](const QPoint&, const ReaderElement& at) {
        element = at;
        menu = reader.contextMenuFor(at);
    };
    // Despite its name, the point lies at most 8 pixels in from the left edge: a picture 120 wide
    // gives 8, an icon 10 wide gives 5. In a text block as wide as the page, the true middle could
    // fall beyond the end of a short line. A selector that matches nothing yields (-1, -1), which
    // the caller checks for.
    const auto centreOf = [&](const char* selector) {
        const QVariantList box =
            js(QStringLiteral("(function () { var r = document.querySelector('%1').getBoundingClientRect();"
                              " return [r.x + Math.min(r.width / 2, 8), r.y + r.height / 2]; })()")
                   .arg(QString::fromLatin1(selector)))
                .toList();
        return box.size() == 2 ? QPoint(int(box[0].toDouble()), int(box[1].toDouble())) : QPoint(-1, -1);
    };
    const auto rightClick = [&](const QPoint& at) {
        // The old results are cleared first, or the wait below would accept those of the previous
        // click.
        element.reset();
        menu.reset();
        QTest::mousePress(input, Qt::RightButton, {}, at);
        QTest::mouseRelease(input, Qt::RightButton, {}, at);
        // Where the simulated click brings no context menu event within three seconds, one is sent
        // directly with the same local and global position.
        if (!QTest::qWaitFor([&] { return element.has_value(); }, 3000)) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, input->mapToGlobal(at));
            QCoreApplication::sendEvent(input, &event);
        }
        return QTest::qWaitFor([&] { return element.has_value(); }, test::kWebWait);
    };
    const auto titles = [&] {
        QStringList list;
        // Without a menu the list stays empty; separators appear as "-".
        if (menu)
            for (const QAction* action : menu->actions())
                list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    };

    // "Open" and "Save As..." tell the file menu from the page menu: each row expects one and
    // rules out the other. A file number of -1 means that no file lies under the mouse.
    const struct {
        const char* what;
        const char* selector;
        bool attachment;
        bool image;
        int file;
        const char* programItem;   // the first item of the program's menu
        const char* absentItem;
    } cases[] = {
        {"the attachment icon", "div.attachment[data-vh-file] img", true, false, 1, "Open", "Save As..."},
        {"an inline image", "div[data-vh-file]:not(.attachment) img", false, true, 0, "Open", "Save As..."},
        {"plain text", ".plain-text", false, false, -1, "Save As...", "Open"},
    };
    for (const auto& c : cases) {
        const QPoint at = centreOf(c.selector);
        ASSERT_GE(at.x(), 0) << c.what;
        // This has to be an ASSERT, since the lines after it read through element, which is empty
        // if no answer came.
        ASSERT_TRUE(rightClick(at)) << c.what << ": no hit test answered";
        EXPECT_EQ(element->onAttachment, c.attachment) << c.what;
        EXPECT_EQ(element->onImage, c.image) << c.what;
        EXPECT_EQ(element->fileIndex, c.file) << c.what;
        ASSERT_NE(menu, nullptr) << c.what;
        const QStringList items = titles();
        // The list matches whole titles only, so a longer title that merely begins with "Open"
        // would not count.
        EXPECT_TRUE(items.contains(QString::fromLatin1(c.programItem))) << c.what << ": " << items.join(u'|').toStdString();
        EXPECT_FALSE(items.contains(QString::fromLatin1(c.absentItem))) << c.what << ": " << items.join(u'|').toStdString();
        for (const QAction* action : menu->actions())
            if (!action->isSeparator()) {
                // Compared by pointer with the page's own action, so the check does not depend on
                // the item's title or language.
                EXPECT_NE(action, web->webView()->pageAction(QWebEnginePage::CopyLinkToClipboard))
                    << c.what << ": the page's copy-link item is never offered on a file";
            }
    }

    // Open from the attachment icon's menu opens the block's own file.
    ASSERT_TRUE(rightClick(centreOf("div.attachment[data-vh-file] img")));
    ASSERT_NE(menu, nullptr);
    // The fresh click replaced the plain-text menu left by the last row, so the action triggered
    // here belongs to the archive's block.
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Open"))
            action->trigger();
    // Exactly one address shows that building the earlier menus opened nothing and that the
    // picture, file 0, was not opened along with the archive.
    ASSERT_EQ(workspace.openedURLs.size(), 1);
    EXPECT_TRUE(workspace.openedURLs[0].endsWith(QStringLiteral("/tool.zip"))) << workspace.openedURLs[0].toStdString();
}

}  // namespace
}  // namespace varn::ui
