// The reader and its message view without Chromium: pages go to a
// recording sink that keeps them in a scheme handler of its own, so the
// rendered page, its tokens and the resources it serves are read directly.
// Articles are real stored articles of a test set.
#include "ui/display/ArticleStyle.h"
#include "ui/browser/EngineCommandWorld.h"
#include "ui/display/ArticleViewController.h"
#include "ui/display/DisplayTestSupport.h"
#include "ui/display/MessageWebView.h"
#include "ui/shell/EngineTextWindows.h"

#include "bodies/CArticleObject.h"
#include "bodies/MCOMessageParser.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "platform/NotificationCenter.h"
#include "sets/CMessageSet.h"
#include "sets/SetsFixture.h"
#include "ui/common/ColorExtensions.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/common/XFaceDecoder.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <fstream>

namespace varn::ui {
namespace {

// Shared by several tests, which rely on its details: the phrase "Thanks, see" occurs once, so
// counting it shows how often the body was inserted. The last line holds one bare address and one
// directly after =", so both sides of the linking rule are covered by the same text.
const char* kQuotedArticle =
    "From: Poster <poster@example.com>\r\n"
    "Subject: Re: The plan\r\n"
    "Date: Tue, 15 Dec 2026 10:00:00 +0000\r\n"
    "\r\n"
    "> first\r\n"
    "\r\n"
    ">> second\r\n"
    "Thanks, see http://example.com/a?b=1 and x=\"http://example.org/\"\r\n";

// Puts a recording sink under the fixture's reader before a test body runs, so pages the reader
// renders land in the sink and page() returns the newest one as HTML.
class ReaderTest : public DisplayReaderFixture {
protected:
    ReaderTest() { reader.articleView()->setPageSink(&sink); }
    ~ReaderTest() override
    {
        // The sink goes before the reader: nothing may reach it afterwards.
        reader.setArticleObject(nullptr);
        // The sink is a member of this class and the reader comes from the base, so the sink is
        // destroyed first. Detaching it here keeps the view from holding a pointer to a dead
        // object while the base is torn down.
        reader.articleView()->setPageSink(nullptr);
    }

    QString page() const { return sink.lastPage(); }

    DisplayRecordingSink sink;
};

// Checks the counters the sink keeps through four calls in a row: nil, a message, the same
// message, nil. Each call's effect is read as a difference from the call before, so their order
// matters.
TEST_F(ReaderTest, NilAfterAMessageEndsTheFindAndBlanksTheSameMessageAgainRendersAfresh)
{
    MCOMessageView& view = *reader.articleView();
    view.setMessage(nullptr);
    EXPECT_EQ(sink.findEnds, 0) << "a fresh view has no find to end";
    EXPECT_EQ(sink.blanks, 1);

    // The same shared pointer is given twice below. A view that compared pointers and returned
    // early would fail the checks on the page count and the new address.
    auto message = std::make_shared<const MCOMessageParser>(std::string(kQuotedArticle));
    view.setMessage(message);
    // Copied before the second call, because sink.shown then moves on to the new page's address.
    const QUrl first = sink.shown;
    const int stopsBefore = sink.stops;
    view.setMessage(message);
    EXPECT_EQ(sink.stops, stopsBefore + 1) << "a load in progress is stopped";
    // Blanks are counted apart from pages: the nil call above raised blanks to 1 and added nothing
    // here, so two pages means one for each time the message was set.
    EXPECT_EQ(sink.pages.size(), 2u) << "rendered again from scratch";
    EXPECT_NE(sink.shown, first) << "under a fresh token";
    EXPECT_FALSE(sink.serves(first.toString())) << "the replaced page is revoked";

    view.setMessage(nullptr);
    // The count was 0 after the first nil and three calls followed, yet it is 2. That fits one end
    // for each message that was replaced or removed, and none for the first message, which
    // followed an empty view.
    EXPECT_EQ(sink.findEnds, 2);
    EXPECT_EQ(sink.blanks, 2);
    EXPECT_FALSE(sink.handler.isPage(sink.shown));
}

// Two separate answers are checked for each row: the view's built-in rule, and what the reader
// adds as the view's delegate. A zip and an SVG get no from both, so neither rule may fall back to
// accepting unknown or merely image-like types.
TEST_F(ReaderTest, PreviewablePartsByTypeOrNameAndTheReadersOwnKinds)
{
    const struct {
        const char* type;
        const char* name;
        bool view;     // without asking the delegate
        bool reader;   // the reader's answer on top
    } cases[] = {
        {"IMAGE/PNG", "", true, false},         {"application/octet-stream", "x.JPEG", true, false},
        {"image/gif", "", true, false},          {"image/tiff", "", false, true},
        {"application/pdf", "", false, true},   {"application/octet-stream", "scan.TIF", false, true},
        {"application/zip", "a.zip", false, false}, {"image/svg+xml", "a.svg", false, false},
    };
    for (const auto& c : cases) {
        MessagePart part;
        part.mimeType = c.type;
        part.filename = c.name;
        part.attachment = true;
        EXPECT_EQ(viewCanPreviewPart(part), c.view) << c.type << " " << c.name;
        // The reader answers with an optional, and no opinion counts as no here. The rows the view
        // already accepts therefore expect false in this column.
        EXPECT_EQ(reader.canPreviewPart(reader.articleView(), part).value_or(false), c.reader) << c.type << " " << c.name;
    }
}

// The composer's view: addresses stay text.
class DisplayComposerLikeView final : public MCOMessageView {
public:
    using MCOMessageView::MCOMessageView;

protected:
    // This override is the one difference from the plain view, so the missing links in the test
    // below can be put down to it and not to the message.
    bool linkifiesText() const override { return false; }
};

TEST_F(ReaderTest, AddressesBecomeLinksInTheReaderOnlyAndAttributeValuesStay)
{
    reader.setArticleObject(storedArticle(kQuotedArticle));
    EXPECT_TRUE(page().contains(QStringLiteral("<a href=\"http://example.com/a?b=1\" class=\"linkified\">")));
    // The pattern looks for href= before the address, so the address may still appear as text.
    // Only turning it into a link would fail the check.
    EXPECT_FALSE(page().contains(QStringLiteral("href=\"http://example.org/")))
        << "text after =\" is left alone: " << page().toStdString();

    // The composer gets its own settings store, declared before the view that holds a pointer to
    // it so that it outlives the view.
    MemoryUserDefaults composerDefaults;
    DisplayComposerLikeView composer(nullptr, &composerDefaults);
    DisplayRecordingSink composerSink;
    composer.setPageSink(&composerSink);
    composer.setMessage(std::make_shared<const MCOMessageParser>(std::string(kQuotedArticle)));
    EXPECT_FALSE(composerSink.lastPage().contains(QStringLiteral("linkified")));
    // Without this check, an empty page would also satisfy the one above it.
    EXPECT_TRUE(composerSink.lastPage().contains(QStringLiteral("http://example.com/a?b=1")));
}

// Sets one article per row and compares its state afterwards with the exact list of notices
// posted, order included. Unread articles with a body become read. A row whose state stays the
// same must post nothing at all.
TEST_F(ReaderTest, ShowingAnArticleWithItsBodyMarksItRead)
{
    std::vector<std::string> posted;
    // The observer is registered with an empty name and no sender, and picks out the two names of
    // interest itself. It writes to a local vector by reference, so it has to be removed before
    // the test returns.
    const auto token = platform::NotificationCenter::Default().AddObserver("", nullptr, [&](const platform::Notification& note) {
        if (note.name == "HeaderNeedsRefresh" || note.name == "SetNeedsRefresh")
            posted.push_back(note.name);
    });
    const struct {
        HeaderReadState state;
        HeaderContentState content;
        bool articleWindow;
        bool sameSet;
        HeaderReadState after;
        std::vector<std::string> notes;
    } cases[] = {
        {kStateUnread, kContentBody, false, true, kStateRead, {"HeaderNeedsRefresh", "SetNeedsRefresh"}},
        {kStateUnread, kContentBody, true, false, kStateRead, {"SetNeedsRefresh"}},
        {kStateUnread, kContentBody, true, true, kStateRead, {"HeaderNeedsRefresh", "SetNeedsRefresh"}},
        {kStateMarked, kContentDecodedImage, false, true, kStateRead, {"HeaderNeedsRefresh", "SetNeedsRefresh"}},
        {kStateMarked, kContentComplete, false, true, kStateMarked, {}},
        {kStateRead, kContentBody, false, true, kStateRead, {}},
    };
    for (const auto& c : cases) {
        // Cleared for each row, since the comparison is with the whole list and leftovers from the
        // row before would count.
        posted.clear();
        if (c.articleWindow)
            reader.setSameSetDisplayedInBrowser([&c] { return c.sameSet; });
        else
            reader.setSameSetDisplayedInBrowser(nullptr);
        CArticleObject* article = storedArticle(kQuotedArticle, c.state, c.content);
        reader.setArticleObject(article);
        EXPECT_EQ(article->GetHeader()->GetState(), c.after) << int(c.state) << "/" << int(c.content);
        EXPECT_EQ(posted, c.notes) << int(c.state) << "/" << int(c.content) << " window " << c.articleWindow;
        EXPECT_EQ(article->GetArticleViewController(), reader.handle());
        // The article holds an opaque handle, not a typed pointer. Turning it back must give this
        // very reader, which is how code that has only the article gets to the reader showing it.
        EXPECT_EQ(ArticleViewController::fromHandle(article->GetArticleViewController()), &reader);
    }
    // The callback refers to a row of the local table, while the reader lives on into the
    // fixture's teardown. It has to be dropped before the table goes out of scope.
    reader.setSameSetDisplayedInBrowser(nullptr);
    platform::NotificationCenter::Default().RemoveObserver(token);
}

// Each row supplies a setting and the images on offer, then checks which header form and which
// image come out. Given both images, setting 2 shows the face, setting 0 shows the avatar, and
// settings 1 and 3 show neither.
TEST_F(ReaderTest, HeaderFormsFollowTheSettingAndTheSenderImages)
{
    QImage face(48, 48, QImage::Format_RGB32);
    face.fill(Qt::black);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    face.save(&buffer, "PNG");

    const struct {
        int shown;
        bool draft;
        bool avatar;
        bool xface;
        bool hasHeader;
        bool fullBlock;
        const char* padding;
        bool avatarShown;
        bool xfaceShown;
    } cases[] = {
        {2, true, false, false, true, false, "padding-bottom: 20px;", false, false},
        {2, false, true, true, true, true, "padding-bottom: 20px;", false, true},
        {0, false, true, true, true, false, "padding-bottom: 20px;", true, false},
        {1, false, true, true, false, false, "padding-bottom: 5px;", false, false},
        {3, false, true, true, true, false, "padding-bottom: 20px;", false, false},
    };
    for (const auto& c : cases) {
        defaults.setObjectForKey(QStringLiteral("HeadersShown"), c.shown);
        // The extra header shows up only when the full block is drawn, so finding its name tells
        // that form from the short one. Its value has the shape of a page key, to see whether
        // header text is mistaken for one.
        CArticleObject* article =
            storedArticle(std::string("X-Marker: {{BODY}}\r\n") + kQuotedArticle, kStateRead, kContentBody);
        if (c.draft)
            article->SetContent(9);
        reader.setArticleObject(article);
        // Both images are set in each row, empty ones included, so that nothing carries over from
        // the row before.
        reader.setAvatarImage(c.avatar ? png : QByteArray());
        reader.setXFaceImage(c.xface ? png : QByteArray());
        // The images arrive after the article has been set. This makes the reader apply them, and
        // page() below then reads the resulting page.
        reader.headersChanged();
        const QString html = page();
        const std::string label = "HeadersShown " + std::to_string(c.shown) + (c.draft ? " draft" : "");
        EXPECT_EQ(html.contains(QStringLiteral("class=\"message-header\"")), c.hasHeader) << label;
        EXPECT_EQ(html.contains(QStringLiteral("X-Marker")), c.fullBlock) << label;
        EXPECT_TRUE(html.contains(QString::fromLatin1(c.padding))) << label;
        EXPECT_EQ(html.contains(QStringLiteral("/avatar\" style=\"float:right\" height=\"48\" width=\"48\"")), c.avatarShown)
            << label;
        EXPECT_EQ(html.contains(QStringLiteral("/xface\"")), c.xfaceShown) << label;
        if (c.fullBlock) {
            EXPECT_TRUE(html.contains(QStringLiteral("X-Marker: {(BODY}}<br/>"))) << "the block is text, not a key";
            // The body's own phrase must occur once. Were the key in the marker's value expanded,
            // the body would be inserted a second time and the count would be 2.
            EXPECT_EQ(html.count(QStringLiteral("Thanks, see")), 1);
            EXPECT_TRUE(html.contains(QStringLiteral("&lt;poster@example.com&gt;")));
        }
        if (c.xfaceShown) {
            const QString url = reader.articleView()->faceURL(QStringLiteral("xface"));
            QByteArray type;
            // A link in the HTML is not enough: the address is also fetched through the sink's
            // handler, to show that the image is there and has the right type.
            EXPECT_TRUE(sink.serves(url, &type)) << label;
            EXPECT_EQ(type, QByteArray("image/png"));
        }
    }
}

TEST_F(ReaderTest, AnXFaceHeaderIsDrawnWhenTheSettingAsksForIt)
{
    XFaceBits bits;
    // Bits are stored row by row, so bit i * size + i is column i of row i. With the 48-pixel
    // X-Face, i = 10 sets bit 490.
    for (int i = 0; i < kXFaceSize; ++i)
        bits.set(std::size_t(i * kXFaceSize + i));   // a diagonal
    const std::optional<std::string> encoded = EncodeXFace(bits);
    ASSERT_TRUE(encoded.has_value());
    const std::string text = "From: a@b\r\nSubject: face\r\nX-Face: " + *encoded + "\r\n\r\nbody\r\n";
    defaults.setObjectForKey(QStringLiteral("HeadersShown"), 0);
    // The order matters: the loop ends with the setting on, so the page left in place carries the
    // face that is fetched after the loop.
    for (const bool display : {false, true}) {
        defaults.setObjectForKey(QStringLiteral("DisplayXFace"), display);
        reader.setArticleObject(storedArticle(text, kStateRead));
        EXPECT_EQ(page().contains(QStringLiteral("/xface\" style=\"float:right\"")), display);
    }
    QByteArray data;
    ASSERT_TRUE(sink.serves(reader.articleView()->faceURL(QStringLiteral("xface")), nullptr, &data));
    const QImage face = QImage::fromData(data, "PNG");
    ASSERT_EQ(face.size(), QSize(kXFaceSize, kXFaceSize));
    EXPECT_EQ(face.pixel(10, 10), qRgb(0, 0, 0));
    // pixel() takes x before y, so this is column 10 of row 11, one step below the diagonal. A set
    // bit is drawn black and a clear one white; checking both catches an inverted image as well as
    // a blank one.
    EXPECT_EQ(face.pixel(10, 11), qRgb(255, 255, 255));
}

// Runs a small sheet through the substitution with quote colouring off, on, and then in preview
// form, and afterwards checks which whitespace rule reaches the page for a selection with and
// without Alt.
TEST_F(ReaderTest, StyleSheetPlaceholdersTakeTheQuoteColoursAndFont)
{
    const std::string sheet =
        "body{font-family:[ARTICLE_FONT];font-size:[ARTICLE_FONT_SIZE]pt;margin: 8px}"
        "q1{border:[QUOTE_COLOR_1];color:[QUOTE_TEXT_COLOR_1]}q2{border:[QUOTE_COLOR_2];color:[QUOTE_TEXT_COLOR_2]}"
        "q3{border:[QUOTE_COLOR_3];color:[QUOTE_TEXT_COLOR_3]}";
    QFont font(QStringLiteral("DejaVu Serif"));
    // A fractional size, so a conversion to whole points on the way into the sheet would show up
    // as a failure.
    font.setPointSizeF(12.5);
    setFontForKey(defaults, font, QStringLiteral("ArticleFont"));
    // Only level 2 gets a stored colour. Levels 1 and 3 must therefore fall back to the built-in
    // defaults, which the checks read from defaultQuoteColorHex.
    setColorForKey(defaults, QColor(0x11, 0x22, 0x33), QStringLiteral("QuoteColor2"));

    defaults.setObjectForKey(QStringLiteral("ColorQuotedText"), false);
    std::string css = prepareArticleStyleSheet(sheet, defaults, false);
    const std::string level1 = defaultQuoteColorHex(1).toStdString();
    const std::string level3 = defaultQuoteColorHex(3).toStdString();
    EXPECT_EQ(level1, "#0c61c7");
    EXPECT_EQ(level3, "#680700");
    EXPECT_NE(css.find("font-family:\"DejaVu Serif\";font-size:12.5pt;margin: 8px"), std::string::npos) << css;
    EXPECT_NE(css.find("q1{border:" + level1 + ";color:#000}"), std::string::npos) << css;
    // With colouring off, the border still takes the quote colour #112233 and only the text turns
    // #000. The two placeholders of a level are therefore filled independently.
    EXPECT_NE(css.find("q2{border:#112233;color:#000}"), std::string::npos) << css;

    defaults.setObjectForKey(QStringLiteral("ColorQuotedText"), true);
    css = prepareArticleStyleSheet(sheet, defaults, false);
    EXPECT_NE(css.find("q2{border:#112233;color:#112233}"), std::string::npos) << css;
    EXPECT_NE(css.find("q3{border:" + level3 + ";color:" + level3 + "}"), std::string::npos) << css;

    css = prepareArticleStyleSheet(sheet, defaults, true);
    // The last argument asks for the preview form: the stored 12.5 points come out as 12pt, and
    // the sheet's 8px margin as 4px.
    EXPECT_NE(css.find("font-size:12pt;margin: 4px"), std::string::npos) << "the preview: " << css;

    // Alt held while selecting loads the collapsing sheet; selecting again
    // without it restores the plain one.
    CArticleObject* article = storedArticle(kQuotedArticle, kStateRead);
    option = true;
    reader.setArticleObject(article);
    EXPECT_TRUE(reader.isCollapsingWhitespace());
    EXPECT_TRUE(page().contains(QStringLiteral(".plain-text { white-space: normal; }")));
    option = false;
    // This is the article already on show. Setting it again must still render, or the page would
    // keep the collapsing rule from the selection before.
    reader.setArticleObject(article);
    EXPECT_FALSE(reader.isCollapsingWhitespace());
    EXPECT_TRUE(page().contains(QStringLiteral(".plain-text { white-space: pre-wrap; }")));
}

// Three files are attached in a fixed order, and that order gives them the indexes 0, 1 and 2 used
// in the page and in the addresses. The checks cover the blocks drawn, then what the handler
// serves, then what it refuses once another article is shown.
TEST_F(ReaderTest, DecodedFilesGiveBlocksExceptTheMessagesOwnAttachmentsAndOnlyItsFilesAreServed)
{
    const std::string mail =
        "From: a@example.com\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nSee the files.\r\n"
        "--b\r\nContent-Type: application/zip; name=\"pack.zip\"\r\nContent-Disposition: attachment; filename=\"pack.zip\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nUEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==\r\n--b--\r\n";
    CArticleObject* article = storedArticle(mail, kStateRead, kContentDecodedFile);
    // Twice as wide as it is high and larger than the thumbnail limit, so both the scaling and the
    // kept proportions can be checked.
    const QByteArray jpeg = jpegBytes(1200, 600);
    ASSERT_TRUE(article->AddFileURL(writeFile("photo.jpg", jpeg)));
    // Has the same name as the attachment inside the mail, which is how the decoded file and the
    // message's own part come to stand for the same thing.
    ASSERT_TRUE(article->AddFileURL(writeFile("pack.zip", "PK")));
    // The name would close an attribute and open an image tag if it were written into the page as
    // it stands. The checks want its escaped form present and the raw tag absent.
    ASSERT_TRUE(article->AddFileURL(writeFile("a\"><img src=x onerror=alert(1)>.txt", "hostile")));
    reader.setArticleObject(article);
    const QString html = page();

    EXPECT_EQ(html.count(QStringLiteral("data-vh-file=\"0\"")), 1);
    EXPECT_EQ(html.count(QStringLiteral("data-vh-file=\"2\"")), 1);
    EXPECT_TRUE(html.contains(QStringLiteral("style=\"max-width:100%\"")));
    EXPECT_EQ(html.count(QStringLiteral("class=\"attachment\"")), 1) << "the zip is drawn by its part";
    EXPECT_TRUE(html.contains(QStringLiteral("a&quot;&gt;&lt;img src=x onerror=alert(1)&gt;.txt"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<img src=x")));
    EXPECT_FALSE(html.contains(QStringLiteral("file://")));

    MCOMessageView& view = *reader.articleView();
    QByteArray type;
    QByteArray data;
    EXPECT_TRUE(sink.serves(view.fileURL(0), &type, &data));
    EXPECT_EQ(type, QByteArray("image/jpeg"));
    EXPECT_EQ(data, jpeg);
    ASSERT_TRUE(sink.serves(view.thumbURL(0), &type, &data));
    const QImage thumb = QImage::fromData(data, "JPEG");
    EXPECT_EQ(thumb.width(), 500) << "at most 500 pixels on the longer side";
    // 1200 by 600 is scaled by 500/1200, so the height becomes 600 * 500 / 1200 = 250.
    EXPECT_EQ(thumb.height(), 250);
    EXPECT_TRUE(sink.serves(view.fileURL(2), &type));
    EXPECT_EQ(type, QByteArray("application/octet-stream")) << "never served as a document";
    // Valid indexes run from 0 to 2, so 3 is the first one past the end; -1 below covers the other
    // side.
    EXPECT_FALSE(sink.serves(view.fileURL(3))) << "outside the article's files";
    EXPECT_FALSE(sink.serves(view.fileURL(-1)));

    // A replaced or destroyed page's addresses are refused.
    const QString oldPage = sink.shown.toString();
    const QString oldFile = view.fileURL(0);
    const QString oldThumb = view.thumbURL(0);
    // The three addresses had to be collected before this call, since sink.shown names the new
    // page afterwards. Setting another article is what must revoke them.
    reader.setArticleObject(storedArticle(kQuotedArticle, kStateRead));
    for (const QString& url : {oldPage, oldFile, oldThumb})
        EXPECT_FALSE(sink.serves(url)) << url.toStdString();
}

// Three views share one settings store and are made one after another, so each shows what a new
// view reads from the store when it is created: nothing stored, 1.1, and an unusable value.
TEST_F(ReaderTest, TextSizeIsRememberedForViewsMadeLater)
{
    MessageWebView first(nullptr, &defaults);
    EXPECT_DOUBLE_EQ(first.textSizeMultiplier(), 1.0);
    first.makeTextLarger();
    EXPECT_DOUBLE_EQ(first.textSizeMultiplier(), 1.1);
    // The new size has to be in the store at once, without any save step, because the next view
    // learns of it only from there.
    EXPECT_DOUBLE_EQ(defaults.objectForKey(QString::fromLatin1(MessageWebView::kTextSizeKey)).toDouble(), 1.1);
    MessageWebView next(nullptr, &defaults);
    EXPECT_DOUBLE_EQ(next.textSizeMultiplier(), 1.1);
    EXPECT_FALSE(next.hasWebView()) << "no Chromium until a page loads";
    defaults.setObjectForKey(QString::fromLatin1(MessageWebView::kTextSizeKey), -1.0);
    MessageWebView reset(nullptr, &defaults);
    EXPECT_DOUBLE_EQ(reset.textSizeMultiplier(), 1.0) << "0 or less is the default size";
}

// The scroll position is fed in directly, so the answers must come from the stored numbers and not
// from asking a page.
TEST_F(ReaderTest, ScrollQueriesAnswerFromTheCachedState)
{
    const struct {
        double top;
        double contents;
        double visible;
        bool up;
        bool down;
    } cases[] = {
        {0, 2000, 500, false, true},   {700, 2000, 500, true, true}, {1500, 2000, 500, true, false},
        {0, 400, 500, false, false},   // the page fits: no scroller
    };
    reader.setArticleObject(storedArticle(kQuotedArticle, kStateRead));
    for (const auto& c : cases) {
        reader.articleView()->getWebView()->setScrollState({0, c.top}, {800, c.contents}, c.visible);
        EXPECT_EQ(reader.canScrollUp(), c.up) << c.top;
        EXPECT_EQ(reader.canScrollDown(), c.down) << c.top;
    }
    reader.setArticleObject(nullptr);
    EXPECT_FALSE(reader.canScrollDown()) << "no article: no scrolling";
    EXPECT_FALSE(PageReaderForSpace(&reader, false));
}

TEST_F(ReaderTest, TheArticleReachesItsReadersSelectionAtOnce)
{
    ShellArticleServices services;
    // Installs a pointer to a local object and hands back the one it replaces. The old pointer is
    // put back at the end of the test, before the local is destroyed.
    StoredArticleServices* previous = SetStoredArticleServices(&services);
    CArticleObject* article = storedArticle(kQuotedArticle, kStateRead);
    reader.setArticleObject(article);
    reader.articleView()->getWebView()->setSelectionHTML(QStringLiteral("<blockquote>quoted</blockquote>my reply"));
    // The selection arrives as HTML and is read as quoted plain text: the blockquote becomes a
    // line starting with "> ", and what follows it starts a new line.
    EXPECT_EQ(article->GetTextSelectionInArticleView(), "> quoted\nmy reply");
    // The browser's reply and snippet commands quote that selection.
    browser::EngineCommandWorld commands;
    EXPECT_EQ(commands.selectedText(article->GetHeader()), std::optional<std::string>("> quoted\nmy reply"));
    reader.articleView()->getWebView()->setSelectionHTML(QString());
    // An empty selection must come out as no value, not as an empty string, so that a caller can
    // tell "nothing selected" from a selection and fall back to the body.
    EXPECT_EQ(commands.selectedText(article->GetHeader()), std::nullopt) << "no selection: the whole body is quoted";
    reader.setArticleObject(nullptr);
    // Letting go works in both directions: the article must drop its handle to the reader too, and
    // asking it for a selection then gives an empty string.
    EXPECT_EQ(article->GetArticleViewController(), nullptr);
    EXPECT_EQ(article->GetTextSelectionInArticleView(), "");
    SetStoredArticleServices(previous);
}

// A going-away notice names an article by address and serial number: one
// naming another article made in the same place leaves the reader as it is,
// whether it shows the article or has let go of it already.
TEST_F(ReaderTest, TheGoingAwayNoticeEmptiesTheReaderOnlyForItsOwnArticle)
{
    // Posts the notice by hand with a chosen serial number. The article itself stays alive, so it
    // can be used for both rounds and for the comparisons.
    auto post = [](const CArticleObject* article, std::uint64_t serial) {
        platform::UserInfo info;
        info[kArticlePointerKey] = static_cast<void*>(const_cast<CArticleObject*>(article));
        info[kArticleSerialKey] = serial;
        platform::NotificationCenter::Default().Post(kArticleGoingAwayNotification, nullptr, info);
    };
    CArticleObject* article = storedArticle(kQuotedArticle, kStateRead);
    for (const bool letGoFirst : {false, true}) {
        SCOPED_TRACE(letGoFirst ? "let go of first" : "shown");
        reader.setArticleObject(article);
        if (letGoFirst)
            reader.forgetArticle(article);
        // Same address, next serial number: this stands for another article created where the old
        // one was. Neither the message nor the article pointer may change.
        post(article, article->GetSerial() + 1);
        EXPECT_NE(reader.message(), nullptr);
        // After forgetArticle the reader no longer gives out the article but still has its
        // message. The two are therefore checked separately, and the matching notice below has to
        // clear the message in both rounds.
        EXPECT_EQ(reader.getArticleObject(), letGoFirst ? nullptr : article);
        post(article, article->GetSerial());
        EXPECT_EQ(reader.message(), nullptr);
        EXPECT_EQ(reader.getArticleObject(), nullptr);
    }
}

TEST_F(ReaderTest, HostileHeadersShowAsText)
{
    // One megabyte here; the web case shows ten.
    std::string subject(1024 * 1024, 'S');
    subject[5] = '\x01';
    // Placed near the start so that it falls within the part of the subject the page shows.
    // Further back it could be cut off, and the escaping check below would find nothing.
    subject.replace(100, 10, "<b>{{BODY}}");
    const std::string text = "From: \"<script>x</script>\" <a@b>\r\nSubject: " + subject + "\r\n\r\nbody text\r\n";
    reader.setArticleObject(storedArticle(text, kStateRead));
    const QString html = page();
    EXPECT_EQ(html.count(QStringLiteral("body text")), 1) << "a key in a value is never expanded";
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;{{BODY}}")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
    // Together with the check above, this shows that the sender's tag was escaped and not simply
    // removed.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;")));
    // The subject alone is over 1,048,576 characters, so a page under 65,536 can hold at most
    // about a sixteenth of it.
    EXPECT_LT(html.size(), 64 * 1024) << "the page shows a bounded part of a huge subject";
}

}  // namespace
}  // namespace varn::ui
