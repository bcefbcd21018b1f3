// The profile of the message pages (reader, article windows, composer
// body): off the record, scripts off in the page's own world (ours run in
// the application world), no file or remote access from local content, no
// windows, clipboard, plugins, PDF viewer, drop navigation, error pages or
// focus on navigation.  Only our scheme and about:blank are ever fetched:
// an interceptor blocks every other request.
#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class QObject;
class QWebEngineProfile;

namespace varn::ui::kit::web {

class SchemeHandler;

// Whether a message page may fetch the address at all.
bool messageRequestAllowed(const QUrl& url);

class MessageRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    int blockedCount() const { return fBlocked; }

private:
    int fBlocked = 0;
};

// A new message profile (with its scheme handler, interceptor and page
// scripts).
QWebEngineProfile* makeMessageProfile(QObject* parent = nullptr);

// The program's one message profile, made on first use and kept until the
// application ends.
QWebEngineProfile* messageProfile();

// The interceptor of a profile made here (null for another profile).
MessageRequestInterceptor* messageInterceptorOf(QWebEngineProfile* profile);

}  // namespace varn::ui::kit::web
