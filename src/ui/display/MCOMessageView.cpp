/*
 * Turns a parsed message into an HTML page and feeds that page the images it asks for. refresh
 * parses the parts, reserves a page token bound to a Resources object, renders the HTML through
 * Renderer, and loads the result into the sink, which is the web view unless another was set. The
 * URLs written into the HTML carry the token, so the page must be reserved before rendering.
 * Requests for those URLs come back to Resources, which gets the bytes from the delegate.
 * Replacing fResources cuts off the previous page, since a Resources object that is no longer the
 * view's current one refuses to answer.
 */
#include "ui/display/MCOMessageView.h"

#include "bodies/MCOMessageParser.h"
#include "foundation/StringExtensions.h"
#include "ui/display/MessageWebView.h"
#include "ui/kit/web/WebScheme.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace varn::ui {

MCOMessageViewDelegate::~MCOMessageViewDelegate() = default;
// Nullopt in these defaults means "no opinion" and leaves the decision to Renderer: here it ends
// as false for a part the view itself cannot preview, while for shouldShowPart it ends as true.
std::optional<bool> MCOMessageViewDelegate::canPreviewPart(MCOMessageView*, const MessagePart&) { return std::nullopt; }
std::optional<bool> MCOMessageViewDelegate::shouldShowPart(MCOMessageView*, const MessagePart&) { return std::nullopt; }
void MCOMessageViewDelegate::templateValuesForHeader(MCOMessageView*, TemplateValues&) {}
void MCOMessageViewDelegate::templateValuesForPart(MCOMessageView*, const MessagePart&, TemplateValues&) {}
std::optional<std::string> MCOMessageViewDelegate::templateForMainHeader(MCOMessageView*) { return std::nullopt; }
std::optional<std::string> MCOMessageViewDelegate::templateForImage(MCOMessageView*, const MessagePart&) { return std::nullopt; }
std::optional<std::string> MCOMessageViewDelegate::templateForAttachment(MCOMessageView*, const MessagePart&)
{
    return std::nullopt;
}
std::optional<std::string> MCOMessageViewDelegate::templateForMessage(MCOMessageView*) { return std::nullopt; }
void MCOMessageViewDelegate::templateValuesForMessage(MCOMessageView*, TemplateValues&) {}
// Empty data makes Resources refuse the face request.
QByteArray MCOMessageViewDelegate::senderImage(MCOMessageView*, const QString&) { return {}; }
std::optional<std::string> MCOMessageViewDelegate::templateForAttachmentSeparator(MCOMessageView*) { return std::nullopt; }
std::optional<std::string> MCOMessageViewDelegate::filteredHTMLForPart(MCOMessageView*, const std::string&)
{
    return std::nullopt;
}
std::optional<std::string> MCOMessageViewDelegate::filteredHTMLForMessage(MCOMessageView*, const std::string&)
{
    return std::nullopt;
}
QByteArray MCOMessageViewDelegate::dataForPart(MCOMessageView*, const MessagePart& part)
{
    // Copies by length, so zero bytes inside binary parts survive.
    return QByteArray::fromStdString(part.data);
}
// With nullopt both file and thumb requests are refused.
std::optional<std::filesystem::path> MCOMessageViewDelegate::fileAtIndex(MCOMessageView*, int) { return std::nullopt; }

namespace {

std::string ViewLower(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Takes what follows the last dot, in lower case: "a.TAR.GZ" gives "gz", while "name" and "name."
// both give an empty string.
std::string Extension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : ViewLower(name.substr(dot + 1));
}

// The type an image file is served with; anything else is served as bytes,
// so the page can never take it for a document.
QByteArray ServedType(const std::string& name)
{
    // The name alone decides; the content is not examined.
    const std::string extension = Extension(name);
    if (extension == "png")
        return "image/png";
    if (extension == "gif")
        return "image/gif";
    if (extension == "jpg" || extension == "jpeg")
        return "image/jpeg";
    return "application/octet-stream";
}

// Returns JPEG bytes whose longer side is at most maxSide, or an empty array if reading or
// encoding fails. Images are only ever shrunk: with maxSide 500, 2000 by 1000 becomes 500 by 250,
// and 400 by 300 keeps its size.
QByteArray ThumbnailFrom(QImageReader& reader, int maxSide)
{
    // Has to precede read(): the pixels are turned by the orientation stored in the file, which
    // the re-encoded JPEG would otherwise lose.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // JPEG has no transparency, so the image is painted onto white first; otherwise the colour of
    // transparent areas would be left to the encoder.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 85))
        return {};
    return jpeg;
}

}  // namespace

bool viewCanPreviewPart(const MessagePart& part)
{
    static const std::array<const char*, 4> kTypes = {"image/png", "image/gif", "image/jpg", "image/jpeg"};
    static const std::array<const char*, 4> kExtensions = {"png", "gif", "jpg", "jpeg"};
    const std::string type = ViewLower(part.mimeType);
    const std::string extension = Extension(part.filename);
    // Either match is enough, because mail often labels images loosely: a part typed
    // application/octet-stream but named "photo.JPG" passes by its extension.
    return std::any_of(kTypes.begin(), kTypes.end(), [&](const char* entry) { return type == entry; }) ||
           std::any_of(kExtensions.begin(), kExtensions.end(), [&](const char* entry) { return extension == entry; });
}

std::string withContentSecurityPolicy(const std::string& html)
{
    // A policy in a meta element covers only what follows it, so it has to stand before the
    // message's own markup. The doctype comes first to keep the page out of quirks mode. The
    // policy text sits inside double quotes and so must not contain one.
    return std::string("<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" content=\"") +
           kMessageContentSecurityPolicy + "\">" + html;
}

QByteArray jpegThumbnail(const QByteArray& data, int maxSide)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // No format is given, so the reader recognises it from the data.
    QImageReader reader(&buffer);
    return ThumbnailFrom(reader, maxSide);
}

// The renderer's questions, answered by the view's rules and its delegate.
class MCOMessageView::Renderer final : public HTMLRendererDelegate {
public:
    // Copies the delegate pointer, so a Renderer is meant for a single rendering, as in refresh; a
    // delegate set later would not be noticed.
    Renderer(MCOMessageView* view) : fView(view), fDelegate(view->fDelegate) {}

    bool canPreviewPart(const MessagePart& part) override
    {
        // The view's own rule comes first, so a delegate can add previewable types but cannot veto
        // these.
        if (viewCanPreviewPart(part))
            return true;
        return fDelegate != nullptr && fDelegate->canPreviewPart(fView, part).value_or(false);
    }
    bool shouldShowPart(const MessagePart& part) override
    {
        // Parts are shown unless the delegate explicitly answers false.
        return fDelegate == nullptr || fDelegate->shouldShowPart(fView, part).value_or(true);
    }
    void templateValuesForHeader(TemplateValues& values) override
    {
        if (fDelegate != nullptr)
            fDelegate->templateValuesForHeader(fView, values);
    }
    void templateValuesForPart(const MessagePart& part, TemplateValues& values) override
    {
        if (fDelegate != nullptr)
            fDelegate->templateValuesForPart(fView, part, values);
    }
    std::optional<std::string> templateForMainHeader() override
    {
        return fDelegate == nullptr ? std::nullopt : fDelegate->templateForMainHeader(fView);
    }
    std::optional<std::string> templateForImage(const MessagePart& part) override
    {
        std::optional<std::string> inner = fDelegate == nullptr ? std::nullopt : fDelegate->templateForImage(fView, part);
        // The delegate's template replaces just the inside. The outer div with the part's content
        // ID stays in either case, so the image's place in the page can be found by that ID.
        return "<div id=\"{{CONTENTID}}\">" + inner.value_or("<img src=\"{{URL}}\"/>") + "</div>";
    }
    std::optional<std::string> templateForAttachment(const MessagePart& part) override
    {
        std::optional<std::string> inner =
            fDelegate == nullptr ? std::nullopt : fDelegate->templateForAttachment(fView, part);
        // Unlike images, attachments have no fallback here; nullopt is passed on unwrapped so that
        // it still reads as "no template".
        if (!inner)
            return std::nullopt;
        return "<div id=\"{{CONTENTID}}\">" + *inner + "</div>";
    }
    std::optional<std::string> templateForMessage() override
    {
        return fDelegate == nullptr ? std::nullopt : fDelegate->templateForMessage(fView);
    }
    void templateValuesForMessage(TemplateValues& values) override
    {
        if (fDelegate != nullptr)
            fDelegate->templateValuesForMessage(fView, values);
    }
    std::optional<std::string> templateForAttachmentSeparator() override
    {
        return fDelegate == nullptr ? std::nullopt : fDelegate->templateForAttachmentSeparator(fView);
    }
    std::string filteredHTMLForPart(std::string html) override
    {
        if (fDelegate == nullptr)
            return html;
        std::optional<std::string> filtered = fDelegate->filteredHTMLForPart(fView, html);
        return filtered ? std::move(*filtered) : std::move(html);
    }
    std::string filteredHTMLForMessage(std::string html) override
    {
        // Links are made before the delegate filters, so its filter sees the linked markup and
        // whatever it adds is not linkified.
        if (fView->linkifiesText())
            html = TransformHTMLText(html, &stringByLinkifyingURLsAlt);
        if (fDelegate == nullptr)
            return html;
        std::optional<std::string> filtered = fDelegate->filteredHTMLForMessage(fView, html);
        return filtered ? std::move(*filtered) : std::move(html);
    }
    // Only an attachment without a content ID gets the thumbnail form of the URL; an attachment
    // that has a content ID is requested as an inline image.
    std::string urlForPart(const MessagePart& part) override
    {
        // Images an HTML part names are served as they are; attachment
        // previews as thumbnails.
        return fView->partURL(part, !part.attachment || !part.contentID.empty()).toStdString();
    }

private:
    MCOMessageView* fView;
    MCOMessageViewDelegate* fDelegate;
};

// What the shown page's token serves: the message's parts and the files
// the delegate names.  It outlives neither the token nor the view.
class MCOMessageView::Resources final : public kit::web::PageResources {
public:
    Resources(MCOMessageView* view, std::shared_ptr<const ParsedMessageParts> parts)
        : fView(view), fParts(std::move(parts))
    {
    }

    // False refuses the request. The part and face kinds are handled by name; whatever is left
    // must have a number as its name, and any such kind other than thumb is answered as a file. A
    // new kind therefore needs its own test before the number is parsed.
    bool resource(const QString& kind, const QString& name, QByteArray& mimeType, QByteArray& data) override
    {
        // A late request from an earlier page ends here: refresh and showProgramPage drop or
        // replace fResources, after which this object is no longer the current one.
        if (!fView || fView->fResources.get() != this)
            return false;
        MCOMessageViewDelegate* delegate = fView->fDelegate;
        if (delegate == nullptr)
            return false;
        if (kind == QLatin1String("part")) {
            // The name is one letter followed by the unique ID, as partURL builds it: "i12" asks
            // for part "12" as an inline image. A shorter name holds no ID.
            if (name.size() < 2 || !fParts)
                return false;
            const MessagePart* part = fParts->partForUniqueID(name.mid(1).toStdString());
            if (part == nullptr)
                return false;
            const bool inlineImage = name.startsWith(QLatin1Char('i'));
            data = delegate->previewForData(fView, delegate->dataForPart(fView, *part), inlineImage);
            if (data.isEmpty())
                return false;
            // Without a filename one is made up from the MIME type: "image/png" gives "x.png" and
            // is served as image/png. A type with no slash is used whole, since npos + 1 wraps to
            // 0. Previews that are not inline are declared as JPEG, so previewForData has to
            // return JPEG data for them.
            mimeType = inlineImage ? ServedType(part->filename.empty() ? "x." + part->mimeType.substr(part->mimeType.find('/') + 1)
                                                                        : part->filename)
                                   : QByteArray("image/jpeg");
            return true;
        }
        if (kind == QLatin1String("face")) {
            data = delegate->senderImage(fView, name);
            // Declared as PNG whatever the delegate returns, so senderImage has to supply PNG
            // data.
            mimeType = "image/png";
            return !data.isEmpty();
        }
        bool number = false;
        const int index = name.toInt(&number);
        // Rejects names such as "abc" and "-1" before the delegate is asked for a file.
        if (!number || index < 0)
            return false;
        const std::optional<std::filesystem::path> file = delegate->fileAtIndex(fView, index);
        if (!file)
            return false;
        if (kind == QLatin1String("thumb")) {
            QImageReader reader(QString::fromStdString(file->string()));
            // Limits the longer side to 500 pixels.
            data = ThumbnailFrom(reader, 500);
            mimeType = "image/jpeg";
            return !data.isEmpty();
        }
        QFile opened(QString::fromStdString(file->string()));
        if (!opened.open(QIODevice::ReadOnly))
            return false;
        // The whole file is read into memory and served unchanged, with a type taken from its
        // name.
        data = opened.readAll();
        mimeType = ServedType(file->filename().string());
        return true;
    }

private:
    // The sink shares ownership of this object and may ask after the widget is gone; QPointer then
    // reads as null and the request is refused.
    QPointer<MCOMessageView> fView;
    std::shared_ptr<const ParsedMessageParts> fParts;
};

MCOMessageView::MCOMessageView(QWidget* parent, UserDefaults* defaults)
    : QWidget(parent), fWebView(new MessageWebView(this, defaults))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fWebView);
}

MCOMessageView::~MCOMessageView() = default;

// The sink is not owned and must outlive its use here; null goes back to the web view. A page
// already shown is not moved: the new sink gets the next one loaded.
void MCOMessageView::setPageSink(MessagePageSink* sink)
{
    fSink = sink;
}

MessagePageSink* MCOMessageView::sink() const
{
    return fSink != nullptr ? fSink : static_cast<MessagePageSink*>(fWebView);
}

void MCOMessageView::setMessage(std::shared_ptr<const MCOMessageParser> message)
{
    // Ends a find in the old page while that page is still loaded; without a message there was
    // none to search.
    if (fMessage)
        sink()->findEnd();
    fMessage = std::move(message);
    sink()->stopLoading();
    // A null message is allowed and leads to the blank page.
    refresh();
}

// Empty while no page is reserved, since the URL needs the page token. The leading letter is what
// Resources reads back: unique ID "7" becomes "i7" inline and "p7" as a thumbnail.
QString MCOMessageView::partURL(const MessagePart& part, bool inlineImage) const
{
    if (fPage.isEmpty())
        return {};
    return kit::web::pageResourceURL(fPage, QStringLiteral("part"),
                                     (inlineImage ? QStringLiteral("i") : QStringLiteral("p")) +
                                         QString::fromStdString(part.uniqueID))
        .toString(QUrl::FullyEncoded);
}

// The index returns unchanged to the delegate's fileAtIndex, as it does for thumbURL, so the
// delegate must keep its numbering while the page is shown.
QString MCOMessageView::fileURL(int index) const
{
    if (fPage.isEmpty())
        return {};
    return kit::web::pageResourceURL(fPage, QStringLiteral("file"), QString::number(index)).toString(QUrl::FullyEncoded);
}

QString MCOMessageView::thumbURL(int index) const
{
    if (fPage.isEmpty())
        return {};
    return kit::web::pageResourceURL(fPage, QStringLiteral("thumb"), QString::number(index)).toString(QUrl::FullyEncoded);
}

QString MCOMessageView::faceURL(const QString& name) const
{
    if (fPage.isEmpty())
        return {};
    return kit::web::pageResourceURL(fPage, QStringLiteral("face"), name).toString(QUrl::FullyEncoded);
}

// Shows HTML that belongs to no message. The message state is dropped and the page is reserved
// without resources, so a later refresh finds no message and loads a blank page instead of this
// one.
void MCOMessageView::showProgramPage(const std::string& html)
{
    if (fMessage)
        sink()->findEnd();
    sink()->stopLoading();
    fMessage.reset();
    fParts.reset();
    fResources.reset();
    fPage = sink()->reservePage(nullptr);
    fRendered = withContentSecurityPolicy(html);
    sink()->loadReservedPage(fPage, QByteArray::fromStdString(fRendered));
}

void MCOMessageView::refresh()
{
    fRendered.clear();
    // Cleared before anything new is built, so the old page can no longer fetch resources and the
    // URL methods return empty strings until a page is reserved.
    fResources.reset();
    fPage.clear();
    if (!fMessage) {
        fParts.reset();
        sink()->loadBlankPage();
        return;
    }
    fParts = std::make_shared<const ParsedMessageParts>(ParseMessageParts(fMessage->data()));
    // The order of the next steps is fixed: the resources are needed to reserve the page, and
    // rendering calls partURL, which would return empty image addresses without fPage. The parts
    // are shared, so the HTML and the later requests refer to the same unique IDs.
    fResources = std::make_shared<Resources>(this, fParts);
    fPage = sink()->reservePage(fResources);
    Renderer renderer(this);
    fRendered = withContentSecurityPolicy(RenderMessageHTML(*fParts, renderer));
    sink()->loadReservedPage(fPage, QByteArray::fromStdString(fRendered));
}

}  // namespace varn::ui
