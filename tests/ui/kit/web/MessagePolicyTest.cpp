// The message pages' rules without Chromium: which navigations load, go
// outside, open one of the page's files or are refused; which requests
// may be fetched at all; and the resource addresses of a page.
#include "ui/kit/web/MessagePage.h"
#include "ui/kit/web/MessageProfile.h"
#include "ui/kit/web/WebScheme.h"

#include <gtest/gtest.h>

namespace varn::ui::kit::web {
namespace {

// Puts the message page rules to the test with tables and with one page's life in a SchemeHandler.
// The first two tests feed addresses to messageNavigationVerdict and messageRequestAllowed and
// compare the answers. The third gives this provider to addPage and takes the page through serve,
// setPageHTML and revoke, so its steps depend on their order. The page's token ties it together:
// it stands in the page's address and in those of its resources.
class MessagePolicyResources final : public PageResources {
public:
    bool resource(const QString& kind, const QString& name, QByteArray& mimeType, QByteArray& data) override
    {
        if (kind != QLatin1String("file") || name != QLatin1String("0"))
            return false;
        // The outputs are filled only after kind and name have matched, so a refused name leaves
        // the caller's buffers as they were.
        mimeType = "image/png";
        data = "png";
        return true;
    }
};

TEST(MessageNavigationPolicy, OurLoadsLoadLinksGoOutsideOwnFilesOpenTheRestIsRefused)
{
    using V = MessageNavigationVerdict;
    using T = QWebEnginePage::NavigationType;
    SchemeHandler handler;
    const QUrl shown = handler.addPage("<p>x</p>");
    const QUrl other = handler.addPage("<p>y</p>");
    // Neither page was given resources, so kOpenFile follows from the address alone. The two file
    // addresses agree in kind and name and differ in the token, which is why one opens and the
    // other is refused.
    const QString file = pageResourceURL(shown, QStringLiteral("file"), QStringLiteral("2")).toString();
    const QString otherFile = pageResourceURL(other, QStringLiteral("file"), QStringLiteral("2")).toString();
    // Many rows differ from another in a single input. The shown page typed in the main frame
    // loads; the same address in a subframe, or as a clicked link, is refused.
    const struct {
        QString url;
        T type;
        bool mainFrame;
        V verdict;
    } cases[] = {
        {shown.toString(), T::NavigationTypeTyped, true, V::kLoad},
        {shown.toString(), T::NavigationTypeReload, true, V::kLoad},
        {shown.toString(), T::NavigationTypeLinkClicked, true, V::kRefuse},
        {other.toString(), T::NavigationTypeRedirect, true, V::kRefuse},
        {shown.toString(), T::NavigationTypeTyped, false, V::kRefuse},
        {QStringLiteral("about:blank"), T::NavigationTypeTyped, true, V::kLoad},
        {QStringLiteral("https://example.com/"), T::NavigationTypeLinkClicked, true, V::kOpenLink},
        {QStringLiteral("ftp://example.com/f"), T::NavigationTypeLinkClicked, true, V::kOpenLink},
        {QStringLiteral("mailto:a@example.com"), T::NavigationTypeLinkClicked, true, V::kOpenLink},
        {QStringLiteral("http://127.0.0.1/refresh"), T::NavigationTypeRedirect, true, V::kRefuse},
        {QStringLiteral("http://127.0.0.1/"), T::NavigationTypeTyped, true, V::kRefuse},
        {QStringLiteral("https://example.com/"), T::NavigationTypeLinkClicked, false, V::kRefuse},
        {QStringLiteral("file:///etc/passwd"), T::NavigationTypeLinkClicked, true, V::kRefuse},
        {QStringLiteral("javascript:alert(1)"), T::NavigationTypeLinkClicked, true, V::kRefuse},
        {QStringLiteral("data:text/html,x"), T::NavigationTypeLinkClicked, true, V::kRefuse},
        {QStringLiteral("news:alt.test"), T::NavigationTypeLinkClicked, true, V::kRefuse},
        {file, T::NavigationTypeLinkClicked, true, V::kOpenFile},
        {file, T::NavigationTypeTyped, true, V::kRefuse},
        {otherFile, T::NavigationTypeLinkClicked, true, V::kRefuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageNavigationVerdict(QUrl(c.url), c.type, c.mainFrame, shown), c.verdict)
            << c.url.toStdString() << " type " << int(c.type);
}

TEST(MessageRequests, OnlyOurSchemeAndBlankAreFetched)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"x-varnholt://page/00", true},   {"X-VARNHOLT://res/a.png", true}, {"about:blank", true},
        {"about:srcdoc", false},          {"http://127.0.0.1/", false},     {"https://example.com/x.png", false},
        {"file:///etc/passwd", false},    {"data:image/png;base64,AA", false}, {"blob:null/1", false},
        {"cid:a@b", false},               {"x-mailcore-image:1", false},    {"ws://127.0.0.1/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageRequestAllowed(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

TEST(PageResourceAddresses, ResourcesLiveAndDieWithTheirPage)
{
    SchemeHandler handler;
    const QUrl page = handler.addPage("<p>x</p>", std::make_shared<MessagePolicyResources>());
    const QUrl file = pageResourceURL(page, QStringLiteral("file"), QStringLiteral("0"));
    const PageResourceAddress address = pageResourceAddress(file);
    EXPECT_EQ(address.kind, QStringLiteral("file"));
    EXPECT_EQ(address.token, pageToken(page));
    EXPECT_EQ(address.name, QStringLiteral("0"));
    // An address without the name, or with the kind "other", parses to an empty kind, which is how
    // a caller tells that it names no resource.
    EXPECT_TRUE(pageResourceAddress(QUrl(QStringLiteral("x-varnholt://file/") + address.token)).kind.isEmpty());
    EXPECT_TRUE(pageResourceAddress(QUrl(QStringLiteral("x-varnholt://other/t/1"))).kind.isEmpty());

    QByteArray type;
    QByteArray data;
    EXPECT_TRUE(handler.serve(file, type, data));
    EXPECT_EQ(data, QByteArray("png"));
    EXPECT_FALSE(handler.serve(pageResourceURL(page, QStringLiteral("file"), QStringLiteral("1")), type, data));
    EXPECT_FALSE(handler.serve(QUrl(QStringLiteral("x-varnholt://file/") + QString(32, QLatin1Char('0')) + QStringLiteral("/0")),
                               type, data))
        << "a token nobody was given";
    EXPECT_TRUE(handler.setPageHTML(page, "<p>new</p>"));
    EXPECT_TRUE(handler.serve(page, type, data));
    EXPECT_EQ(data, QByteArray("<p>new</p>"));
    // Revoking ends the page and its resources together. The provider would still answer for file
    // "0", so the refusal has to come from the handler, and setPageHTML can't bring the page back.
    handler.revoke(page);
    EXPECT_FALSE(handler.serve(file, type, data));
    EXPECT_FALSE(handler.serve(page, type, data));
    EXPECT_FALSE(handler.setPageHTML(page, "<p>again</p>"));
}

}  // namespace
}  // namespace varn::ui::kit::web
