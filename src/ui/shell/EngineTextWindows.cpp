#include "ui/shell/EngineTextWindows.h"

#include "ui/display/ArticleViewController.h"

#include "bodies/CArticleObject.h"
#include "headers/CArticleHeader.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "platform/Launcher.h"
#include "ui/kit/DesktopBus.h"

#include <QFile>
#include <QPointer>

#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>

namespace varn::ui {

namespace {

// The longest article source read into a window.
constexpr qint64 kSourceTextMax = 16 << 20;

CMessageSet* SetWithID(std::int32_t id)
{
    CMessageSetList* sets = gMessageSets;
    return sets != nullptr ? dynamic_cast<CMessageSet*>(sets->GetSetByID(id)) : nullptr;
}

QString Utf8ElseLatin1(const char* text)
{
    if (text == nullptr)
        return {};
    const QByteArray bytes(text);
    const QString decoded = QString::fromUtf8(bytes);
    // A replacement character marks bytes that were not UTF-8.
    return decoded.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(bytes) : decoded;
}

// One log window per set, by set ID.
std::map<std::int32_t, QPointer<LogWindowController>>& LogWindows()
{
    static std::map<std::int32_t, QPointer<LogWindowController>> windows;
    return windows;
}

// What an article keeps for its source window: the article and the window
// while it is open.
struct SourceWindowHandle {
    CArticleObject* article = nullptr;
    QPointer<SourceWindowController> window;
};

std::optional<QByteArray> ArticleText(CArticleObject& article)
{
    const std::optional<URL> url = article.GetTextURL();
    return url ? ReadFileStart(*url, kSourceTextMax) : std::nullopt;
}

QString ArticleSubject(CArticleObject& article)
{
    CArticleHeader* header = article.GetHeader();
    return header != nullptr ? Utf8ElseLatin1(header->GetSubject()) : QString();
}

}  // namespace

std::optional<QByteArray> ReadFileStart(const URL& file, qint64 maxBytes)
{
    QFile reader(QString::fromStdString(file.FilePath().string()));
    if (!reader.open(QIODevice::ReadOnly))
        return std::nullopt;
    return reader.read(maxBytes);
}

QString SetDisplayName(const CMessageSet& set) { return Utf8ElseLatin1(set.GetSetName().c_str()); }

QString EngineSetLog::setName()
{
    CMessageSet* set = SetWithID(fSetID);
    return set != nullptr ? SetDisplayName(*set) : QString();
}

QByteArray EngineSetLog::logTextSince(qsizetype shownLength)
{
    CMessageSet* set = SetWithID(fSetID);
    if (set == nullptr)
        return {};
    const std::optional<std::string> text =
        set->GetNewLogFileText(static_cast<std::size_t>(std::max<qsizetype>(shownLength, 0)));
    return text ? QByteArray::fromStdString(*text) : QByteArray();
}

LogWindowController* ShowSetLogWindow(CMessageSet& set)
{
    const std::int32_t id = set.GetID();
    QPointer<LogWindowController>& window = LogWindows()[id];
    if (!window) {
        window = new LogWindowController(std::make_unique<EngineSetLog>(id));
        window->setAttribute(Qt::WA_DeleteOnClose);
        // The set's report that its log grew reaches the window while it
        // is open.
        QPointer<LogWindowController> open = window;
        set.SetLogFileListener([open] {
            if (open)
                open->updateText();
        });
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window.data();
}

void* ShellArticleServices::MakeSourceWindow(CArticleObject* article)
{
    if (article == nullptr)
        return nullptr;
    // The article keeps the handle for its lifetime, and the handles live
    // as long as the program: an article that goes gives no notice.  A new
    // article at the address of a gone one takes over its handle.  The
    // window inside comes and goes.
    static std::unordered_map<CArticleObject*, std::unique_ptr<SourceWindowHandle>> handles;
    std::unique_ptr<SourceWindowHandle>& handle = handles[article];
    if (!handle)
        handle = std::make_unique<SourceWindowHandle>();
    handle->article = article;
    return handle.get();
}

void ShellArticleServices::ShowSourceWindow(void* window)
{
    auto* handle = static_cast<SourceWindowHandle*>(window);
    if (handle == nullptr || handle->article == nullptr)
        return;
    std::optional<QByteArray> text = ArticleText(*handle->article);
    if (!handle->window) {
        handle->window = new SourceWindowController(ArticleSubject(*handle->article), std::move(text));
        handle->window->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        handle->window->setSource(std::move(text));
    }
    handle->window->show();
    handle->window->raise();
    handle->window->activateWindow();
}

SourceWindowController* SourceWindowOf(void* handle)
{
    return handle != nullptr ? static_cast<SourceWindowHandle*>(handle)->window.data() : nullptr;
}

}  // namespace varn::ui

namespace varn::ui {

CArticleObject* ShellArticleServices::ReaderArticle(void* controller)
{
    ArticleViewController* reader = ArticleViewController::fromHandle(controller);
    return reader == nullptr ? nullptr : reader->getArticleObject();
}

void ShellArticleServices::ReaderArticleGone(void* controller, CArticleObject* article)
{
    if (ArticleViewController* reader = ArticleViewController::fromHandle(controller))
        reader->forgetArticle(article);
}

std::string ShellArticleServices::ReaderSelectionHTML(void* controller)
{
    ArticleViewController* reader = ArticleViewController::fromHandle(controller);
    return reader == nullptr ? std::string() : reader->selectionHTML();
}

int ShellArticleServices::RevealFile(const std::filesystem::path& file)
{
    return platform::RevealFile(file, kit::ShowInFileManager);
}

}  // namespace varn::ui
