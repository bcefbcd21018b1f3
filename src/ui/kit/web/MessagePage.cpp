/*
 * Decides what happens to a navigation asked for in a message page. messageNavigationVerdict
 * judges the address, the kind of navigation, the frame and the page now shown, and changes
 * nothing itself; acceptNavigationRequest carries the verdict out, letting the engine go on only
 * for kLoad and otherwise calling the matching callback if one is set. setShownPage has to be
 * given the loaded page before its file links can open.
 */
#include "ui/kit/web/MessagePage.h"

#include "ui/kit/web/ScriptBridge.h"
#include "ui/kit/web/WebScheme.h"

namespace varn::ui::kit::web {

MessageNavigationVerdict messageNavigationVerdict(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame,
                                                  const QUrl& shownPage)
{
    using V = MessageNavigationVerdict;
    const QString scheme = url.scheme().toLower();
    const bool clicked = type == QWebEnginePage::NavigationTypeLinkClicked;
    if (scheme == QLatin1String(kSchemeName)) {
        if (const PageResourceAddress address = pageResourceAddress(url); address.kind == QLatin1String("file")) {
            bool number = false;
            address.name.toInt(&number);
            // With a shown page whose token is T, a main-frame click on the file address with
            // token T and name 2 opens file 2; a name that is no number, another token or an empty
            // shownPage is refused.
            return clicked && number && isMainFrame && !shownPage.isEmpty() && address.token == pageToken(shownPage)
                       ? V::kOpenFile
                       : V::kRefuse;
        }
        // Our own loads of our pages; a page never navigates itself.
        return !pageToken(url).isEmpty() && isMainFrame && !clicked && type != QWebEnginePage::NavigationTypeRedirect
                   ? V::kLoad
                   : V::kRefuse;
    }
    // Unlike our own pages, about:blank may load in a subframe too.
    if (scheme == QLatin1String("about") && url.path() == QLatin1String("blank"))
        return type == QWebEnginePage::NavigationTypeRedirect ? V::kRefuse : V::kLoad;
    if (clicked && isMainFrame &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp") ||
         scheme == QLatin1String("mailto")))
        return V::kOpenLink;
    return V::kRefuse;
}

MessagePage::MessagePage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), fHost(attachBridge(this))
{
}

bool MessagePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    switch (messageNavigationVerdict(url, type, isMainFrame, fShownPage)) {
    case MessageNavigationVerdict::kLoad:
        return true;
    case MessageNavigationVerdict::kOpenLink:
        if (onOpenLink)
            onOpenLink(url);
        return false;
    case MessageNavigationVerdict::kOpenFile:
        // The verdict has already checked that the name converts to an int.
        if (onOpenFile)
            onOpenFile(pageResourceAddress(url).name.toInt());
        return false;
    case MessageNavigationVerdict::kRefuse:
        break;
    }
    if (onRefused)
        onRefused(url);
    return false;
}

QWebEnginePage* MessagePage::createWindow(WebWindowType)
{
    // Null tells the engine that no window was made, so the request is dropped.
    return nullptr;
}

}  // namespace varn::ui::kit::web
