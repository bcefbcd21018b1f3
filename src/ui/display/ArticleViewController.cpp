/*
 * Turns a stored article into a page: setArticleObject registers this reader on the article,
 * prepares the sender pictures and the style sheet, then hands a message parser to the view. As
 * the view's delegate the class then answers with templates, header text and files drawn from that
 * shared state, so the state has to be ready before the parser is handed over. Setting changes
 * arrive as notifications and show the kept parser again or fetch another one. The article is held
 * as a plain pointer, so its end is tracked by address and serial number, without reading the
 * article. The view itself is made on first need by loadView.
 */
#include "ui/display/ArticleViewController.h"

#include "ui/display/ReaderApplication.h"

#include "app/engine/AvatarCache.h"
#include "app/engine/URLManager.h"
#include "bodies/CArticleObject.h"
#include "bodies/MCOMessageParser.h"
#include "foundation/StringExtensions.h"
#include "headers/CArticleHeader.h"
#include "headers/HeaderMessageSet.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgramResources.h"
#include "sets/CMessageSetBase.h"
#include "subjects/MimeTypes.h"
#include "subjects/UMessageUtils.h"
#include "ui/base/ActionRouter.h"
#include "ui/base/Workspace.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/common/UEventUtils.h"
#include "ui/common/XFaceDecoder.h"
#include "ui/display/ArticleStyle.h"
#include "ui/display/ArticleViewCommands.h"
#include "ui/display/MessageWebView.h"
#include "ui/display/ReaderAvatars.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace varn::ui {

ArticleView::~ArticleView() = default;

namespace {

// Readers now alive, entered by the constructor and taken out by the destructor. fromHandle
// searches this set, so a handle whose reader is gone is found missing instead of being followed.
std::set<ArticleViewController*>& LiveReaders()
{
    static std::set<ArticleViewController*> readers;
    return readers;
}

// One store shared by the readers that were constructed without one, made at the first such
// construction.
UserDefaults& ReaderProgramDefaults()
{
    static PlatformUserDefaults defaults;
    return defaults;
}

// Turns CR LF pairs into HTML breaks and copies everything else, a lone CR or LF included:
// "a\r\nb\n" becomes "a<br/>b\n".
std::string ReplaceLineEnds(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound is tested before the next character is read, so a CR at the very end is copied
        // as it is. The extra step in the branch passes over the LF of the pair.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "<br/>";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Goes by the file name alone; the content is not read. A name without an entry in the type table
// counts as no image.
bool IsWebImageName(const std::string& name)
{
    const MimeEntry* entry = FindByFileName(name);
    return entry != nullptr && IsHTMLImageType(entry->subtype);
}

}  // namespace

// Sets up the default hooks, which the owner may replace, and makes no view yet. A null store
// selects the shared one, so fDefaults can be used without a test everywhere else.
ArticleViewController::ArticleViewController(UserDefaults* defaults)
    : fDefaults(defaults != nullptr ? defaults : &ReaderProgramDefaults()),
      fCommands(std::make_unique<ArticleViewCommands>(*this))
{
    optionKeyIsDown = &UEventUtils::OptionKeyIsDown;
    // The application controller's menus and composer (none registered:
    // no program menu, and mailto: opens nothing).
    programMenus = [](ReaderProgramMenu kind) -> const std::vector<MainMenuItem>* {
        // The application is looked up at each call, not kept, so a reader made before the
        // application registers still finds it later.
        const ReaderApplication* application = readerApplication();
        if (application == nullptr)
            return nullptr;
        return kind == ReaderProgramMenu::kAttachment ? &application->attachmentContextualMenu()
                                                      : &application->articleViewContextualMenu();
    };
    composeMailTo = [](const QUrl& url) {
        if (ReaderApplication* application = readerApplication())
            application->composeMailTo(url);
    };
    LiveReaders().insert(this);
}

// Cuts the links from outside to this reader before its members go: the live set, the
// notifications, the article's handle, the responder entry and the view's delegate.
ArticleViewController::~ArticleViewController()
{
    LiveReaders().erase(this);
    fObservers.removeAll();
    // The article may since have been given to another reader, whose registration must stay; the
    // handle is cleared only while it is still ours.
    if (fArticle != nullptr && fArticle->GetArticleViewController() == handle())
        fArticle->SetArticleViewController(nullptr);
    fArticle = nullptr;
    if (fView) {
        fView->getWebView()->endProgress();
        ActionRouter::registerResponder(fView.get(), nullptr);
        fView->setMessage(nullptr);
        fView->setDelegate(nullptr);
    }
}

// Compares handles instead of casting back. A handle is the address of the ArticleReader part,
// which with two base classes need not be the address of the controller, so casting the void
// pointer straight to the controller would be wrong.
ArticleViewController* ArticleViewController::fromHandle(void* handle)
{
    for (ArticleViewController* reader : LiveReaders())
        if (reader->handle() == handle)
            return reader;
    return nullptr;
}

// Makes the view once and wires it; later calls return at once, so methods may call it freely and
// the observers are not added twice.
void ArticleViewController::loadView()
{
    if (fView)
        return;
    fView = std::make_unique<ArticleView>(nullptr, fDefaults);
    fView->setDelegate(this);
    MessageWebView* web = fView->getWebView();
    web->onPageLoaded = [this] { articleFinishedLoading(); };
    web->onOpenLink = [this](const QUrl& url) { openLink(url); };
    web->onKeyDown = [this](int key, Qt::KeyboardModifiers) { return handleKeyDown(key); };
    web->onContextMenu = [this](const QPoint& position, const ReaderElement& element) {
        showContextMenu(position, element);
    };
    // A link to one of the page's own files opens that file (a program or
    // launcher from a stranger is never opened).
    web->onOpenFile = [this](int index) {
        // The index comes from the page, so it is checked against the shown article's files at the
        // time of the click, and a click with no article does nothing.
        if (index >= 0 && fArticle != nullptr && index < fArticle->GetFileCount())
            openAttachment(index);
    };
    ActionRouter::registerResponder(fView.get(), fCommands.get(), ResponderRole::ArticleView);
    // awakeFromNib
    fObservers.add("ShownHeadersChanged", nullptr, [this](const platform::Notification&) { headersChanged(); });
    fObservers.add("WrapTextChanged", nullptr, [this](const platform::Notification&) { wrapChanged(); });
    fObservers.add("FontsColorsChanged", nullptr, [this](const platform::Notification&) { fontsColorsChanged(); });
    fObservers.add(kArticleGoingAwayNotification, nullptr,
                   [this](const platform::Notification& note) { articleGoingAway(note.userInfo); });
    fCollapsingWhitespace = false;
    // The sheet is loaded before any message is shown, because templateValuesForMessage takes it
    // from fCSS.
    loadCSSString();
}

// Makes the view when there is none yet. Methods that must not cause that test fView instead.
ArticleView* ArticleViewController::articleView()
{
    loadView();
    return fView.get();
}

CMessageSet* ArticleViewController::getMessageSet() const
{
    return fArticle == nullptr ? nullptr : fArticle->GetMessageSet();
}

bool ArticleViewController::wrapText() const
{
    return fDefaults->objectForKey(QStringLiteral("WrapText")).toBool();
}

// Keeps a share of the parser so that the same message can be shown again after a setting changed.
// Null empties the view.
void ArticleViewController::setMessage(std::shared_ptr<const MCOMessageParser> message)
{
    fMessage = std::move(message);
    articleView()->setMessage(fMessage);
}

// The order matters: the old article is let go of, the pictures and sheet are prepared, then the
// message is set, and only after that are the read state, the overlay and the thread tree brought
// up to date. Null takes the short way out, clearing pictures and overlay without telling the
// thread tree.
void ArticleViewController::setArticleObject(CArticleObject* article)
{
    loadView();
    fForgottenArticle = nullptr;
    fForgottenSerial = 0;
    // Copied while the article is certainly there: articleGoingAway needs the number when the
    // article may no longer be read.
    fArticleSerial = article != nullptr ? article->GetSerial() : 0;
    if (fArticle != nullptr) {
        // Another reader may have registered itself on the old article in the meantime; its handle
        // is left alone.
        if (fArticle->GetArticleViewController() == handle())
            fArticle->SetArticleViewController(nullptr);
        fArticle = nullptr;
    }
    if (article == nullptr) {
        setMessage(nullptr);
        fXFace.clear();
        if (fDefaults->objectForKey(QStringLiteral("AvatarEnabled")).toBool())
            releaseAvatar();
        fAvatar.clear();
        endDownloadOverlay();
        return;
    }
    const bool wrap = wrapText();
    fArticle = article;
    article->SetArticleViewController(handle());
    // Both pictures are settled before the message is set, since templateForMainHeader decides by
    // fXFace and fAvatar what the header shows.
    establishXFace();
    if (fDefaults->objectForKey(QStringLiteral("AvatarEnabled")).toBool())
        establishAvatar();
    else
        fAvatar.clear();

    // The sheet is read again only when the wanted kind differs from the loaded one. Selecting
    // with Alt held loads the collapsing sheet; the next selection without Alt finds the
    // difference and goes back to the plain one.
    if (wantsCollapsingSheet() != fCollapsingWhitespace)
        loadCSSString();

    std::unique_ptr<MCOMessageParser> parser = wrap ? article->GetWrappedMessageParser() : article->GetMessageParser();
    // Noted before the parser is moved into the shared pointer, after which the local one is null
    // in either case.
    const bool hasParser = parser != nullptr;
    setMessage(std::shared_ptr<const MCOMessageParser>(std::move(parser)));

    CArticleHeader* header = article->GetHeader();
    // Only an unread or marked article whose body is there becomes read; one with headers alone
    // keeps its state. The state is set before the notices go out, so whoever redraws on them
    // finds the new value.
    if (header != nullptr && (header->GetState() == kStateUnread || header->GetState() == kStateMarked) &&
        header->GetContent() >= kContentBody) {
        header->SetState(kStateRead);
        if (sameSetDisplayedInBrowser())
            platform::NotificationCenter::Default().Post("HeaderNeedsRefresh", nullptr,
                                                         {{"HeaderPointer", static_cast<void*>(header)}});
        // The set pane knows sets by their set-list part: the header's set
        // is passed as that part, never as its header-set address.
        if (auto* set = dynamic_cast<CMessageSetBase*>(header->GetMessageSet()); set != nullptr)
            platform::NotificationCenter::Default().Post("SetNeedsRefresh", nullptr,
                                                         {{"SetPointer", static_cast<const void*>(set)}});
    }
    // Comes after setMessage, which has just emptied the view, so that the expired page is what
    // stays visible.
    if (!hasParser && header != nullptr && header->GetState() > kStateDeleted)
        loadExpiredHTML();
    // While the download runs the overlay is left in place, unless the header's content is already
    // beyond kContentComplete.
    if (!article->IsDownloadingNow() || (header != nullptr && header->GetContent() > kContentComplete))
        endDownloadOverlay();
    if (updateThreadTree)
        updateThreadTree(article, this);
}

// Without the answer function inArticleWindow() turns false and sameSetDisplayedInBrowser() true,
// so from here on the reader behaves like one outside an article window, and going-away notices
// are no longer passed over.
void ArticleViewController::windowControllerGoingAway()
{
    fSameSetDisplayed = {};
    windowKeyDown = {};
}

void ArticleViewController::showProgress(CArticleHeader* header)
{
    if (!makeProgressOverlay)
        return;
    MessageWebView* web = articleView()->getWebView();
    // Tested before the maker is called, so a second request neither builds an overlay nor
    // replaces the one shown.
    if (web->progressOverlay() != nullptr)
        return;
    web->showProgress(makeProgressOverlay(header));
}

// Does not make a view merely to end an overlay in it. The owner's hook is called even when there
// was no view.
void ArticleViewController::endDownloadOverlay()
{
    if (fView)
        fView->getWebView()->endProgress();
    if (endProgress)
        endProgress();
}

bool ArticleViewController::handleKeyDown(int key)
{
    if (key != Qt::Key_Left && key != Qt::Key_Right)
        return false;
    // Both conditions are needed: the key hook may be set by an owner that is not an article
    // window, and then the page keeps its arrows.
    if (!inArticleWindow() || !windowKeyDown)
        return false;
    return windowKeyDown(key);
}

// Works from a list of accepted schemes; a link with another one, such as file:, is dropped
// without a message. A mailto: link ends here even when there is no composer.
void ArticleViewController::openLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) {
        if (composeMailTo)
            composeMailTo(url);
        return;
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"))
        Workspace::shared().openURL(url.toString(QUrl::FullyEncoded));
}

// Reads the key at the moment of the call, so two calls in a row may differ.
bool ArticleViewController::wantsCollapsingSheet() const
{
    return fCollapseByMenu || (optionKeyIsDown && optionKeyIsDown());
}

// The sheet is loaded first, because showing the message again is what carries it into the page.
void ArticleViewController::setCollapsingWhitespaceByMenu(bool on)
{
    fCollapseByMenu = on;
    loadCSSString();
    if (fView && fMessage)
        fView->setMessage(fMessage);
}

// Starts by clearing the picture, so each early return (setting off, no header, undecodable value)
// leaves none behind from the previous sender.
void ArticleViewController::establishXFace()
{
    fXFace.clear();
    if (fArticle == nullptr || !fDefaults->objectForKey(QStringLiteral("DisplayXFace")).toBool())
        return;
    char value[2048] = {};
    if (!fArticle->GetXFaceHeader(value, sizeof value))
        return;
    const std::optional<XFaceBits> face = DecodeXFace(value);
    if (!face)
        return;
    QImage image(kXFaceSize, kXFaceSize, QImage::Format_RGB32);
    // The bits lie row by row: the pixel at x 2, y 1 is bit kXFaceSize + 2. A set bit is black, a
    // clear one white.
    for (int y = 0; y < kXFaceSize; ++y)
        for (int x = 0; x < kXFaceSize; ++x)
            image.setPixel(x, y, (*face)[std::size_t(y * kXFaceSize + x)] ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    QBuffer buffer(&fXFace);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
}

void ArticleViewController::setAvatarServices(AvatarManager* manager, AvatarFetcher* fetcher)
{
    // The helper was built on the previous pair, so it is dropped here and made anew by the next
    // establishAvatar. Passing null for a service brings back the program's own.
    fAvatars.reset();
    fAvatarManager = manager;
    fAvatarFetcher = fetcher;
}

std::string ArticleViewController::posterAddress() const
{
    const CArticleHeader* header = fArticle == nullptr ? nullptr : fArticle->GetHeader();
    if (header == nullptr || header->GetFrom() == nullptr)
        return {};
    // The sender line is cut to 254 bytes first, which leaves room in the 256-byte buffer for the
    // address and its ending zero.
    const std::string from = std::string(header->GetFrom()).substr(0, 254);
    char address[256] = {};
    UMessageUtils::ExtractEmailAddress(from.c_str(), address, sizeof address, 0);
    return stringWithCStringGuessEncoding(address, StringEncoding::kUTF8).value_or(std::string());
}

void ArticleViewController::releaseAvatar()
{
    fAvatar.clear();
    if (fAvatars)
        fAvatars->release();
}

// Makes the services on first use, then asks for the shown sender's picture. A cached one is
// returned at once; otherwise the callback stores it later and shows the message again.
void ArticleViewController::establishAvatar()
{
    releaseAvatar();
    if (fArticle == nullptr)
        return;
    if (!fAvatars) {
        if (fAvatarManager == nullptr) {
            fAvatarManager = &AvatarManager::sharedAvatarManager();
            // The program's avatars live in a folder of their own that only
            // the user can read.
            if (const std::optional<std::filesystem::path> cache = URLManager::sharedURLManager().getVarnholtCacheFolder()) {
                const std::filesystem::path folder = *cache / "Avatars";
                std::error_code error;
                std::filesystem::create_directories(folder, error);
                std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace, error);
                // The error tested is that of the permissions call, which also fails when the
                // folder could not be made. In either case the manager keeps the folder it had.
                if (!error)
                    fAvatarManager->setImageFolder(folder);
            }
        }
        if (fAvatarFetcher == nullptr) {
            fOwnFetcher = std::make_unique<NetworkAvatarFetcher>();
            fAvatarFetcher = fOwnFetcher.get();
        }
        // fAvatars is declared after fOwnFetcher, so it is destroyed before the fetcher it refers
        // to; keep that order of the members.
        fAvatars = std::make_unique<ReaderAvatars>(*fAvatarManager, *fAvatarFetcher);
    }
    std::optional<QByteArray> cached = fAvatars->establish(posterAddress(), [this](QByteArray png) {
        // Arrived for the sender still shown: the header is drawn again.
        fAvatar = std::move(png);
        if (fView && fMessage)
            fView->setMessage(fMessage);
    });
    // No redraw is needed for a cached picture when setArticleObject is the caller, since it sets
    // the message afterwards.
    if (cached)
        fAvatar = std::move(*cached);
}

// Only the sheet is reloaded; a page already shown changes when a message is next set.
void ArticleViewController::setIsQuoteLevelView(bool quoteLevelView)
{
    fQuoteLevelView = quoteLevelView;
    loadCSSString();
}

// Answers an empty string both for a missing resource folder and for a file that cannot be read,
// and callers treat empty as absent.
std::string ArticleViewController::readResource(const char* name) const
{
    const std::filesystem::path folder = platform::ResourceFolder();
    if (folder.empty())
        return {};
    QFile file(QString::fromStdString((folder / "web" / name).string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

void ArticleViewController::loadCSSString()
{
    fCSS.clear();
    fCollapsingWhitespace = false;
    // The wish is sampled once, so the file chosen and the flag recorded agree even if Alt is
    // released in between.
    const bool collapsing = wantsCollapsingSheet();
    std::string sheet = readResource(collapsing ? "articlecws.css" : "article.css");
    // Recorded before the test for an empty sheet: with a missing file the flag still tells which
    // kind was asked for, and setArticleObject does not try again at every selection.
    if (collapsing)
        fCollapsingWhitespace = true;
    if (sheet.empty())
        return;
    fCSS = prepareArticleStyleSheet(std::move(sheet), *fDefaults, fQuoteLevelView);
}

void ArticleViewController::loadResourcePage(const char* name)
{
    articleView()->showProgramPage(readResource(name));
}

void ArticleViewController::loadEmptyHTML()
{
    // A reader that never showed a page is empty already: starting the web
    // engine only to show nothing would cost a browser process for nothing.
    MessageWebView* web = articleView()->getWebView();
    if (web != nullptr && !web->hasWebView())
        return;
    if (fArticle == nullptr)
        loadResourcePage("empty.html");
}

void ArticleViewController::loadExpiredHTML()
{
    loadResourcePage("expired.html");
}

void ArticleViewController::print()
{
    articleView()->getWebView()->print();
}

void ArticleViewController::makeTextLarger()
{
    articleView()->getWebView()->makeTextLarger();
}

void ArticleViewController::makeTextSmaller()
{
    articleView()->getWebView()->makeTextSmaller();
}

void ArticleViewController::scrollPastQuotedText(int lines)
{
    articleView()->getWebView()->scrollPastQuotedText(lines);
}

bool ArticleViewController::canScrollUp() const
{
    return fArticle != nullptr && fView && fView->getWebView()->canScrollUp();
}

bool ArticleViewController::canScrollDown() const
{
    return fArticle != nullptr && fView && fView->getWebView()->canScrollDown();
}

void ArticleViewController::scrollPageDown()
{
    if (fView)
        fView->getWebView()->scrollPageDown();
}

void ArticleViewController::scrollPageUp()
{
    if (fView)
        fView->getWebView()->scrollPageUp();
}

// Null both without an article and for an article without a header.
const void* ArticleViewController::shownHeader() const
{
    return fArticle == nullptr ? nullptr : fArticle->GetHeader();
}

std::string ArticleViewController::selectionHTML() const
{
    return fView ? fView->getWebView()->selectionHTML().toStdString() : std::string();
}

// The comparison is exact, case included, and an empty name matches nothing. fileBlocks uses it to
// leave out files that the message shows as its own parts.
bool ArticleViewController::messageHasAttachment(const std::string& name) const
{
    if (name.empty() || !fView || fView->messageParts() == nullptr)
        return false;
    for (const MessagePart* part : fView->messageParts()->attachments())
        if (part->filename == name)
            return true;
    return false;
}

// The parser is unchanged; setting it again makes the view build its page anew, and the templates
// read "HeadersShown" at that point.
void ArticleViewController::headersChanged()
{
    if (fView)
        fView->setMessage(fMessage);
}

// The sheet is prepared again before the message is set, otherwise the page would be built with
// the old fonts and colours.
void ArticleViewController::fontsColorsChanged()
{
    loadCSSString();
    if (fView)
        fView->setMessage(fMessage);
}

// Wrapped and unwrapped text come from different parsers, so the old one is dropped and the
// article asked for another. Read state and pictures are not touched.
void ArticleViewController::wrapChanged()
{
    setMessage(nullptr);
    if (fArticle == nullptr)
        return;
    std::unique_ptr<MCOMessageParser> parser = wrapText() ? fArticle->GetWrappedMessageParser() : fArticle->GetMessageParser();
    setMessage(std::shared_ptr<const MCOMessageParser>(std::move(parser)));
}

void ArticleViewController::articleGoingAway(const std::map<std::string, std::any>& info)
{
    if (inArticleWindow())
        return;
    // The notice may come after the article was freed (a list purged on a
    // worker thread), and another article may have been made in its place:
    // address and serial number are compared, the article is never reached.
    const bool shown = fArticle != nullptr && NamesGoneArticle(info, fArticle, fArticleSerial);
    // Counts only while no article is shown. If the forgotten article had serial 7 and a new one
    // with serial 9 was made at the same address, a notice for 9 does not match.
    const bool forgotten = fArticle == nullptr && NamesGoneArticle(info, fForgottenArticle, fForgottenSerial);
    if (!shown && !forgotten)
        return;
    // Must come before the call below: setArticleObject asks a non-null fArticle for its
    // registered reader, and this article may already be freed.
    fArticle = nullptr;
    setArticleObject(nullptr);
}

// Only moves the pointer and serial aside, for articleGoingAway to compare with later. An article
// that is not the shown one is ignored.
void ArticleViewController::forgetArticle(CArticleObject* article)
{
    if (article == nullptr || article != fArticle)
        return;
    fArticle = nullptr;
    fForgottenArticle = article;
    fForgottenSerial = fArticleSerial;
}

void ArticleViewController::articleFinishedLoading()
{
    // Program pages finish loading too, and an article may have no body yet; neither should be
    // scrolled.
    if (fArticle == nullptr || fArticle->GetHeader() == nullptr || fArticle->GetHeader()->GetContent() < kContentBody)
        return;
    if (!fDefaults->objectForKey(QStringLiteral("AutoScrollQuotedText")).toBool())
        return;
    scrollPastQuotedText(fDefaults->objectForKey(QStringLiteral("NumQuotedTextLinesScroll")).toInt());
}

// ---- the view's questions ---------------------------------------------------------

std::optional<int> ArticleViewController::fileIndexForName(const std::string& name) const
{
    if (fArticle == nullptr || name.empty())
        return std::nullopt;
    // The first match wins, so of two files with the same name the lower index is returned. An
    // index that yields no file is passed over.
    for (int index = 0; index < fArticle->GetFileCount(); ++index) {
        const std::optional<std::filesystem::path> file = fArticle->CreateFileURL(index);
        if (file && file->filename().string() == name)
            return index;
    }
    return std::nullopt;
}

// Decides by the part's type or by its extension, both in lower case: "Scan.TIFF" gives "tiff" and
// is accepted whatever its type says.
std::optional<bool> ArticleViewController::canPreviewPart(MCOMessageView*, const MessagePart& part)
{
    std::string name = part.filename;
    // A nameless attachment can be matched without a name when the article has just one file: that
    // file must be the one meant, so its name decides.
    if (name.empty() && part.attachment && fArticle != nullptr && fArticle->GetFileCount() == 1)
        if (const std::optional<std::filesystem::path> file = fArticle->CreateFileURL(0))
            if (IsWebImageName(file->filename().string()))
                return true;
    std::string type = part.mimeType;
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string extension;
    // The last dot counts, so "a.b.pdf" gives "pdf"; a name without a dot leaves the extension
    // empty.
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
        extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return type == "image/tiff" || type == "image/tif" || type == "application/pdf" || extension == "tiff" ||
           extension == "tif" || extension == "pdf";
}

std::optional<bool> ArticleViewController::shouldShowPart(MCOMessageView*, const MessagePart&)
{
    return true;
}

std::optional<std::string> ArticleViewController::templateForMainHeader(MCOMessageView* view)
{
    if (fArticle == nullptr)
        return std::string();
    HeaderForm form = headerFormFromSetting(fDefaults->objectForKey(QStringLiteral("HeadersShown")).toLongLong());
    // templateValuesForHeader makes the same test, so the full form is chosen only where its
    // header text is filled in too. Change both together.
    if (form == HeaderForm::kFull && fArticle->GetContent() > 7)
        form = HeaderForm::kNormal;
    std::string image;
    std::string face;
    if (!fXFace.isEmpty())
        face = "<img src=\"" + EscapeHTML(view->faceURL(QStringLiteral("xface")).toStdString()) + "\" style=\"float:right\" />";
    // The avatar takes the main picture's place; without one the X-Face does. The X-Face is passed
    // on separately as well, so the form can use either.
    if (!fAvatar.isEmpty())
        image = "<img src=\"" + EscapeHTML(view->faceURL(QStringLiteral("avatar")).toStdString()) +
                "\" style=\"float:right\" height=\"48\" width=\"48\" />";
    else
        image = face;
    return headerTemplate(form, image, face);
}

void ArticleViewController::templateValuesForHeader(MCOMessageView*, TemplateValues& values)
{
    if (fArticle == nullptr)
        return;
    const HeaderForm form = headerFormFromSetting(fDefaults->objectForKey(QStringLiteral("HeadersShown")).toLongLong());
    if (form != HeaderForm::kFull || fArticle->GetContent() > 7)
        return;
    std::string buffer(32768, '\0');
    // On failure the values are left untouched. The buffer starts out as zeros and is read up to
    // the first one.
    if (!fArticle->GetFullHeaders(buffer.data(), buffer.size(), true))
        return;
    const std::optional<std::string> text = stringWithCStringGuessEncoding(buffer.c_str(), StringEncoding::kUTF8);
    // Already escaped by the article's HTML mode: filled in as it is.
    values.setHTML("FULLHEADERS", ReplaceLineEnds(text.value_or(std::string())));
}

std::optional<std::string> ArticleViewController::templateForMessage(MCOMessageView*)
{
    const HeaderForm form = headerFormFromSetting(fDefaults->objectForKey(QStringLiteral("HeadersShown")).toLongLong());
    return pageTemplate(form, fQuoteLevelView);
}

// Supplies the page's style and the blocks for files that are not shown as parts of the message.
// When no prepared sheet is there, "message.css" is used as it is read.
void ArticleViewController::templateValuesForMessage(MCOMessageView*, TemplateValues& values)
{
    std::string style = fCSS;
    if (style.empty())
        style = readResource("message.css");
    // A sheet never ends its own element.
    for (std::size_t at = 0; (at = style.find("</", at)) != std::string::npos;)
        style.replace(at, 2, "<\\/");
    values.setHTML("STYLE", style);
    values.setHTML("FILES", fileBlocks());
}

std::string ArticleViewController::fileBlocks() const
{
    if (fArticle == nullptr || !fView)
        return {};
    std::string blocks;
    for (int index = 0; index < fArticle->GetFileCount(); ++index) {
        const std::optional<std::filesystem::path> file = fArticle->CreateFileURL(index);
        if (!file)
            continue;
        const std::string name = file->filename().string();
        // Skipped files do not shift the numbering: if file 1 of 0, 1 and 2 is a part of the
        // message, the blocks carry 0 and 2, the indexes that fileAtIndex and openAttachment
        // expect.
        if (messageHasAttachment(name))
            continue;
        const QString url = fView->fileURL(index);
        if (IsWebImageName(name)) {
            blocks += imageFileBlock(index, url);
            continue;
        }
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(*file, error);
        // A size that cannot be read is passed as absent; the block is still made, so the file
        // stays reachable.
        blocks += attachmentFileBlock(index, url, mime::TextAsUTF8(name),
                                      error ? std::nullopt : std::optional<std::uint64_t>(size));
    }
    return blocks;
}

std::optional<std::string> ArticleViewController::templateForImage(MCOMessageView* view, const MessagePart& part)
{
    if (fArticle == nullptr)
        return std::string();
    if (const std::optional<int> index = fileIndexForName(part.filename))
        return imageFileBlock(*index, view->fileURL(*index));
    // No decoded file of that name: the part's own preview.
    return std::string("<div><img src=\"{{URL}}\" style=\"max-width:100%\"/></div>");
}

// Builds an icon and, when a decoded file of that name exists, a line with its name and size
// carrying the file's index. Without such a file the icon stands alone.
std::optional<std::string> ArticleViewController::templateForAttachment(MCOMessageView*, const MessagePart& part)
{
    if (fArticle == nullptr || fArticle->GetFileCount() == 0)
        return std::string();
    std::string name = part.filename;
    if (name.empty() && fArticle->GetFileCount() == 1)
        if (const std::optional<std::filesystem::path> file = fArticle->CreateFileURL(0))
            name = file->filename().string();
    std::string templ = "<div><img src=\"x-varnholt://res/htmlAttachment.png\" style=\"max-width:100%\"/></div>";
    if (const std::optional<int> index = fileIndexForName(name)) {
        const std::optional<std::filesystem::path> file = fArticle->CreateFileURL(*index);
        std::error_code error;
        const std::uintmax_t size = file ? std::filesystem::file_size(*file, error) : 0;
        // The name is cut after its conversion to UTF-8 and before escaping, so the cut cannot
        // fall inside an entity.
        templ += "<div data-vh-file=\"" + std::to_string(*index) + "\">" + EscapeHTML(cutUTF8(mime::TextAsUTF8(name), 511));
        if (file && !error)
            templ += ", " + EscapeHTML(fileSizeText(size));
        templ += "</div>";
    }
    // Names are escaped, and "{" too, so a name cannot open a template key.
    std::string safe;
    // Done over the whole template, which has no keys of its own: a file called "{{URL}}" comes
    // out as "&#123;&#123;URL}}" and shows as its plain name.
    for (char c : templ)
        safe += c == '{' ? std::string("&#123;") : std::string(1, c);
    return safe;
}

std::optional<std::string> ArticleViewController::templateForAttachmentSeparator(MCOMessageView*)
{
    return std::string();
}

QByteArray ArticleViewController::previewForData(MCOMessageView*, const QByteArray& data, bool isHTMLInlineImage)
{
    // Images placed in the message's HTML keep their original bytes; other previews are reduced to
    // a JPEG thumbnail, and empty data gives an empty result.
    if (isHTMLInlineImage)
        return data;
    if (data.isEmpty())
        return {};
    return jpegThumbnail(data, 500);
}

// The names are those templateForMainHeader puts into the picture addresses; another name gets
// empty data.
QByteArray ArticleViewController::senderImage(MCOMessageView*, const QString& name)
{
    if (name == QLatin1String("xface"))
        return fXFace;
    if (name == QLatin1String("avatar"))
        return fAvatar;
    return {};
}

std::optional<std::filesystem::path> ArticleViewController::fileAtIndex(MCOMessageView*, int index)
{
    // The index is checked on every request, since the shown article may have changed, or gone,
    // since the page was built.
    if (fArticle == nullptr || index < 0 || index >= fArticle->GetFileCount())
        return std::nullopt;
    return fArticle->CreateFileURL(index);
}

}  // namespace varn::ui
