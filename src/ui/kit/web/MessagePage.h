// A message page with its policy: our own pages and about:blank load; a
// clicked http, https or ftp link goes to the desktop's browser and a
// mailto: link to a composer (both through onOpenLink); a clicked link to
// one of the shown page's own files ("file/<token>/<n>") is handed to
// onOpenFile and keeps the page; everything else is refused, redirects
// (meta refresh) included.  A page never opens another window.
#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

namespace varn::ui::kit::web {

class BridgeHost;

enum class MessageNavigationVerdict { kLoad, kOpenLink, kOpenFile, kRefuse };

// The policy itself; shownPage is the address of the page shown (its token
// names the files that may be opened).
MessageNavigationVerdict messageNavigationVerdict(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame,
                                                  const QUrl& shownPage);

class MessagePage final : public QWebEnginePage {
public:
    explicit MessagePage(QWebEngineProfile* profile, QObject* parent = nullptr);

    BridgeHost* host() const { return fHost; }

    // The page we loaded last (its token names the files).
    void setShownPage(const QUrl& page) { fShownPage = page; }
    const QUrl& shownPage() const { return fShownPage; }

    std::function<void(const QUrl&)> onOpenLink;
    std::function<void(int fileIndex)> onOpenFile;
    std::function<void(const QUrl&)> onRefused;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    BridgeHost* fHost;
    QUrl fShownPage;
};

}  // namespace varn::ui::kit::web
