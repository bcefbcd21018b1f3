// The log window of a message set and the source window of a stored
// article, connected to the engine: a set keeps one log window, which
// reads what the set's log gained each time the set reports it grew; a
// stored article keeps one source window, which reads the article's text
// file each time it is shown.
#pragma once

#include "bodies/StoredArticleServices.h"
#include "foundation/URLUtilities.h"
#include "ui/shell/LogWindowController.h"

#include <QByteArray>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace varn {
class CMessageSet;
}

namespace varn::ui {

// A set's log as its window reads it; the set is looked up by its ID each
// time, so a window outliving its set reads nothing.
class EngineSetLog final : public LogSource {
public:
    explicit EngineSetLog(std::int32_t setID) : fSetID(setID) {}
    QString setName() override;
    QByteArray logTextSince(qsizetype shownLength) override;

private:
    std::int32_t fSetID;
};

// The first maxBytes bytes of a file; none when it cannot be read.
std::optional<QByteArray> ReadFileStart(const URL& file, qint64 maxBytes);

// The set's name as its windows show it: UTF-8, else ISO 8859-1.
QString SetDisplayName(const CMessageSet& set);

// Shows the set's log window at the front (made on first use); from then
// on the set's log reports reach it.
LogWindowController* ShowSetLogWindow(CMessageSet& set);

// The source windows of stored articles; the rest of the services are the
// program's.
class ShellArticleServices final : public StoredArticleServices {
public:
    void* MakeSourceWindow(CArticleObject* article) override;
    void ShowSourceWindow(void* window) override;
    // The readers (ArticleViewController) registered on stored articles.
    CArticleObject* ReaderArticle(void* controller) override;
    std::string ReaderSelectionHTML(void* controller) override;
    void ReaderArticleGone(void* controller, CArticleObject* article) override;
    // Through the desktop's file manager where there is one.
    int RevealFile(const std::filesystem::path& file) override;
};

// The article's source window as ShowSourceWindow last showed it (null when
// none is open); for tests.
SourceWindowController* SourceWindowOf(void* handle);

}  // namespace varn::ui
