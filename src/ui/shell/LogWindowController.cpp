/*
 * Shows log and source bytes as read-only text, trying one encoding after another until one
 * decodes without error. The log window pulls from its LogSource: updateText tells it how many
 * characters are shown and appends what comes back. The source window holds its bytes and replaces
 * the whole text when given new ones.
 */
#include "ui/shell/LogWindowController.h"

#include "foundation/LocalizedStrings.h"
#include "ui/kit/WindowController.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextCursor>

#include <unicode/ucsdet.h>

#include <memory>

namespace varn::ui {

namespace {

// Gives text only when the whole input is valid in the encoding; an encoding name Qt does not know
// also gives none, so callers can simply try the next.
std::optional<QString> decodeStrictly(const QByteArray& bytes, const char* encoding)
{
    // Stateless makes a sequence cut off at the end count as an error, where a stateful decoder
    // would wait for more bytes.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    // decode() converts only when its result becomes a QString, so hasError must be asked after
    // this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The encoding ICU guesses for the bytes, when it is sure enough.
std::optional<QString> decodeDetected(const QByteArray& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), &ucsdet_close);
    if (U_FAILURE(status))
        return std::nullopt;
    // ICU calls do nothing once status holds a failure, so one check after the detection covers
    // this call too.
    ucsdet_setText(detector.get(), bytes.constData(), static_cast<int32_t>(bytes.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || match == nullptr)
        return std::nullopt;
    const char* name = ucsdet_getName(match, &status);
    if (U_FAILURE(status) || name == nullptr)
        return std::nullopt;
    // The name belongs to the detector, which is still open here and closes only on return.
    return decodeStrictly(bytes, name);
}

// A plain text view whose text sits 2 points in from the sides and 4 from
// the top and bottom.
class InsetTextView : public QPlainTextEdit {
public:
    explicit InsetTextView(QWidget* parent) : QPlainTextEdit(parent) { setViewportMargins(2, 4, 2, 4); }
};

QString localized(const char* key) { return QString::fromStdString(LocalizedString(key)); }

}  // namespace

std::optional<QString> DecodeLogText(const QByteArray& bytes)
{
    if (auto text = decodeStrictly(bytes, "UTF-8"))
        return text;
    if (auto text = decodeStrictly(bytes, "ISO-8859-2"))
        return text;
    return decodeStrictly(bytes, "UTF-16");
}

QString DecodeSourceText(const QByteArray& bytes)
{
    if (auto text = decodeStrictly(bytes, "UTF-8"))
        return *text;
    if (auto text = decodeDetected(bytes))
        return *text;
    // Latin-1 gives each byte a character, so this last step cannot fail and some text is always
    // returned.
    return QString::fromLatin1(bytes);
}

TextWindow::TextWindow(QWidget* parent) : QMainWindow(parent), fText(new InsetTextView(this))
{
    setObjectName(QStringLiteral("LogWindow"));
    kit::WindowController::closeWithShortcut(this);
    fText->setReadOnly(true);
    // With undo on, every appended piece of log would also be kept in the undo history.
    fText->setUndoRedoEnabled(false);
    fText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setCentralWidget(fText);
    resize(520, 360);
}

LogSource::~LogSource() = default;

// The window keeps only a reference, so here the caller's set must outlive it.
LogWindowController::LogWindowController(LogSource& set, QWidget* parent) : TextWindow(parent), fSet(set)
{
    setWindowTitle(fSet.setName() + QLatin1Char(' ') + localized("Log"));
    updateText();
}

LogWindowController::LogWindowController(std::unique_ptr<LogSource> set, QWidget* parent)
    : LogWindowController(*set, parent)
{
    // Moving the pointer does not move the object, so fSet, bound by the delegated constructor,
    // stays valid.
    fOwnedSet = std::move(set);
}

void LogWindowController::updateText()
{
    // The document counts one closing paragraph mark, so an empty view has count 1 and asks from
    // 0, for the whole log.
    const QByteArray added = fSet.logTextSince(fText->document()->characterCount() - 1);
    if (added.isEmpty())
        return;
    QScrollBar* scroller = fText->verticalScrollBar();
    const bool taller = scroller->maximum() > 0;
    // Read before the insertion, which changes the maximum: at 40 of 40 the view follows the end,
    // at 10 of 40 it goes back to 10. Text that fits without scrolling counts as being at the end.
    const bool follow = !taller || scroller->value() == scroller->maximum();
    const int keep = scroller->value();
    const std::optional<QString> text = DecodeLogText(added);
    // Nothing was inserted, so the next call asks from the same position again.
    if (!text)
        return;
    QTextCursor end(fText->document());
    end.movePosition(QTextCursor::End);
    end.insertText(*text);
    if (follow)
        scroller->setValue(scroller->maximum());
    else
        scroller->setValue(keep);
}

SourceWindowController::SourceWindowController(const QString& subject, std::optional<QByteArray> bytes,
                                               QWidget* parent)
    : TextWindow(parent), fBytes(std::move(bytes))
{
    if (!subject.isEmpty())
        setWindowTitle(localized("Source for %@").replace(QStringLiteral("%@"), subject));
    loadText();
}

void SourceWindowController::setSource(std::optional<QByteArray> bytes)
{
    fBytes = std::move(bytes);
    fText->clear();
    loadText();
}

void SourceWindowController::loadText()
{
    // Without bytes the view stays as it is: empty at first, and empty after setSource has cleared
    // it.
    if (fBytes)
        fText->setPlainText(DecodeSourceText(*fBytes));
}

}  // namespace varn::ui
