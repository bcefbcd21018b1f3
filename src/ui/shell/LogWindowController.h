// The log window of a message set and the source window of a stored
// article: read-only plain text (markup and control characters show as
// they are, nothing is loaded), inset (2, 4).  The log window appends what
// the set's log gained and follows the end only when the view was already
// at the bottom.
#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class QPlainTextEdit;

namespace varn::ui {

// Log bytes: UTF-8, else ISO 8859-2, else UTF-16; none when all fail.
std::optional<QString> DecodeLogText(const QByteArray& bytes);
// Article source: UTF-8, else the detected encoding, else ISO 8859-1.
QString DecodeSourceText(const QByteArray& bytes);

// A text window built in code, shared by both.
class TextWindow : public QMainWindow {
public:
    explicit TextWindow(QWidget* parent = nullptr);
    QPlainTextEdit* textView() const { return fText; }

protected:
    QPlainTextEdit* fText;
};

// What the log window reads of its set.
class LogSource {
public:
    virtual ~LogSource();
    virtual QString setName() = 0;
    // The log bytes added since the view showed shownLength characters
    // (all of it for 0).
    virtual QByteArray logTextSince(qsizetype shownLength) = 0;
};

class LogWindowController : public TextWindow {
public:
    explicit LogWindowController(LogSource& set, QWidget* parent = nullptr);
    // A window that owns its source.
    explicit LogWindowController(std::unique_ptr<LogSource> set, QWidget* parent = nullptr);
    LogSource& set() const { return fSet; }
    // Appends what the log gained since the last call.
    void updateText();
    void loadText() { updateText(); }

private:
    std::unique_ptr<LogSource> fOwnedSet;
    LogSource& fSet;
};

class SourceWindowController : public TextWindow {
public:
    // subject: the article's subject (empty: no title); bytes: its stored
    // text, none when the file cannot be read.
    SourceWindowController(const QString& subject, std::optional<QByteArray> bytes, QWidget* parent = nullptr);
    void loadText();
    // Shows the article's text again, as read now.
    void setSource(std::optional<QByteArray> bytes);

private:
    std::optional<QByteArray> fBytes;
};

}  // namespace varn::ui
