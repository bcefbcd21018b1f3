// The view every article, mail and draft is shown in: it renders the
// message it is given (through the message renderer, asking its delegate
// for templates and decisions) into a page of its own under a fresh token,
// and serves that page's parts and decoded files.  Image types a page shows
// are previewable without asking; addresses in the text become links
// except in the composer's view.  Content reaches the page only through the
// renderer, which escapes text and makes HTML parts safe.
#pragma once

#include "bodies/MessageHTMLRenderer.h"
#include "bodies/MessageParts.h"

#include <QByteArray>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace varn {
class MCOMessageParser;
}

namespace varn::ui {

class MCOMessageView;
class MessagePageSink;
class MessageWebView;
class UserDefaults;

// What the view asks of its delegate.  An empty answer means the delegate
// has nothing to say and the default holds.
class MCOMessageViewDelegate {
public:
    virtual ~MCOMessageViewDelegate();
    virtual std::optional<bool> canPreviewPart(MCOMessageView* view, const MessagePart& part);
    virtual std::optional<bool> shouldShowPart(MCOMessageView* view, const MessagePart& part);
    virtual void templateValuesForHeader(MCOMessageView* view, TemplateValues& values);
    virtual void templateValuesForPart(MCOMessageView* view, const MessagePart& part, TemplateValues& values);
    virtual std::optional<std::string> templateForMainHeader(MCOMessageView* view);
    virtual std::optional<std::string> templateForImage(MCOMessageView* view, const MessagePart& part);
    virtual std::optional<std::string> templateForAttachment(MCOMessageView* view, const MessagePart& part);
    virtual std::optional<std::string> templateForMessage(MCOMessageView* view);
    // Values of the page template besides HEADER and BODY.
    virtual void templateValuesForMessage(MCOMessageView* view, TemplateValues& values);
    virtual std::optional<std::string> templateForAttachmentSeparator(MCOMessageView* view);
    virtual std::optional<std::string> filteredHTMLForPart(MCOMessageView* view, const std::string& html);
    virtual std::optional<std::string> filteredHTMLForMessage(MCOMessageView* view, const std::string& html);
    // The bytes of a part (default: its decoded data).
    virtual QByteArray dataForPart(MCOMessageView* view, const MessagePart& part);
    // The bytes to serve for a part: the data itself for an image the HTML
    // names, else a thumbnail (empty: nothing is served).
    virtual QByteArray previewForData(MCOMessageView* view, const QByteArray& data, bool isHTMLInlineImage) = 0;
    // A sender image of the page ("face/<token>/<name>"), PNG bytes.
    virtual QByteArray senderImage(MCOMessageView* view, const QString& name);
    // The decoded file at an index of the page's files ("file/" and
    // "thumb/" addresses); none outside them.
    virtual std::optional<std::filesystem::path> fileAtIndex(MCOMessageView* view, int index);
};

// Whether the view itself counts a part as previewable: its MIME type is
// image/png, gif, jpg or jpeg, or its file name ends in .png, .gif, .jpg or
// .jpeg (any case).
bool viewCanPreviewPart(const MessagePart& part);

// The page with our content security policy ahead of it: nothing but our
// scheme's images and styles (and inline styles).
std::string withContentSecurityPolicy(const std::string& html);
inline constexpr const char* kMessageContentSecurityPolicy =
    "default-src 'none'; img-src x-varnholt:; style-src x-varnholt: 'unsafe-inline'";

// A thumbnail of image bytes (orientation applied) as JPEG, at most
// maxSide pixels on its longer side; empty when the bytes are no image.
QByteArray jpegThumbnail(const QByteArray& data, int maxSide = 500);

class MCOMessageView : public QWidget {
public:
    // defaults: where the web view keeps its text size (the program's store
    // when null).
    explicit MCOMessageView(QWidget* parent = nullptr, UserDefaults* defaults = nullptr);
    ~MCOMessageView() override;

    MessageWebView* getWebView() const { return fWebView; }
    // Tests send the pages elsewhere (no Chromium); null restores the web view.
    void setPageSink(MessagePageSink* sink);

    // Shows a message (none shows a blank page); the same one again
    // renders it again from scratch.
    void setMessage(std::shared_ptr<const MCOMessageParser> message);
    const std::shared_ptr<const MCOMessageParser>& message() const { return fMessage; }
    // Shows a page of the program's own (the empty and expired pages): no
    // message, no resources.
    void showProgramPage(const std::string& html);
    // The parts of the message shown (none without one).
    const ParsedMessageParts* messageParts() const { return fParts.get(); }

    void setDelegate(MCOMessageViewDelegate* delegate) { fDelegate = delegate; }
    MCOMessageViewDelegate* delegate() const { return fDelegate; }

    // The address of the shown page (empty for none) and of its resources.
    const QUrl& pageURL() const { return fPage; }
    QString partURL(const MessagePart& part, bool inlineImage) const;
    QString fileURL(int index) const;
    QString thumbURL(int index) const;
    QString faceURL(const QString& name) const;
    // The last page rendered (for tests and printing).
    const std::string& renderedHTML() const { return fRendered; }

protected:
    // The composer's view keeps addresses in its text as they are.
    virtual bool linkifiesText() const { return true; }

private:
    class Renderer;
    class Resources;
    void refresh();
    MessagePageSink* sink() const;

    MessageWebView* fWebView;
    MessagePageSink* fSink = nullptr;
    MCOMessageViewDelegate* fDelegate = nullptr;
    std::shared_ptr<const MCOMessageParser> fMessage;
    std::shared_ptr<const ParsedMessageParts> fParts;
    std::shared_ptr<Resources> fResources;
    QUrl fPage;
    std::string fRendered;
};

}  // namespace varn::ui
