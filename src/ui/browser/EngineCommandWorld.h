// The browser commands over the program's own sets, set list, network
// engine, rules, colours, snippets, type table and stored articles.
#pragma once

#include "ui/browser/CommandSeams.h"

#include <functional>

namespace varn {
class ComposerController;
}

namespace varn::ui::browser {

// A concrete, final CommandWorld that the browser's commands call, with sets, headers and file
// sets passed as raw pointers. Apart from the three callbacks below it declares no data members,
// so an answer about a set has to come from the set or the engine at the time of the call. The
// callbacks are the way out to windows that this class is not given directly: opening an NZB,
// showing a log and reaching the composer.
class EngineCommandWorld final : public CommandWorld {
public:
    // The bound of the wait for a set's threads before it is cleared.
    static constexpr int kThreadWaitLimitMs = 30000;

    // Opens a saved NZB file; the composer replies go to; the log window of
    // a set (each none until one is installed).
    void setNZBOpener(std::function<void(const std::string&)> opener) { fOpenNZB = std::move(opener); }
    // The opener takes the set by reference, so whoever calls it must have a non-null set in hand.
    // A second call replaces the opener that was installed before.
    void setLogWindowOpener(std::function<void(CMessageSet&)> opener) { fOpenLog = std::move(opener); }
    // What is stored is a function that yields the composer, not the composer itself, so it can be
    // asked for at the time of use. That leaves two cases of absence to test: no function
    // installed, and a function that returns null.
    void setComposer(std::function<ComposerController*()> composer) { fComposer = std::move(composer); }

    int setType(CMessageSet* set) override;
    bool isDownloadable(CMessageSet* set) override;
    std::int64_t queuedCount(CMessageSet* set) override;
    std::int64_t queuedSize(CMessageSet* set) override;
    bool isPaused(CMessageSet* set) override;
    // The vector is a copy, so the set list may change while a caller walks it. The pointers in it
    // do not own the sets, and one kept past a set's removal would dangle.
    std::vector<CMessageSet*> allSets() override;
    std::int32_t setID(CMessageSet* set) override;
    CMessageSet* setWithID(std::int32_t id) override;

    // The two flags are plain bools side by side, so swapped arguments compile without a warning.
    // The same holds for latest and announce in updateSelf.
    void downloadSelf(CMessageSet* set, bool thisSetOnly, bool advance) override;
    bool accountExists(std::int32_t accountID) override;
    void downloadSelfFromAccount(CMessageSet* set, std::int32_t accountID) override;
    void downloadSelected(CMessageSet* set, std::int16_t mode) override;
    void downloadFiletype(CMessageSet* set, std::int16_t fileKind, const std::string& name) override;
    void downloadHeaderList(CMessageSet* set, CArticleHeaderList* list) override;
    void downloadList(const std::vector<CMessageSet*>& sets) override;
    void resetForReDownload(CMessageSet* set) override;
    // An empty optional keeps "no kind found" apart from every number, 0 included.
    std::optional<std::int16_t> fileKindForSuffix(const std::string& dottedSuffix) override;
    void stopAll() override;

    // The two answers come back through the references. Give both variables a value before the
    // call, since the signature does not promise that each is written.
    void setConnections(CMessageSet* set, bool& active, bool& paused) override;
    void anyConnections(bool& active, bool& paused) override;
    bool connectionBusy() override;
    bool connectionRunning() override;

    bool isSubscription(CMessageSet* set) override;
    bool isUpdating(CMessageSet* set) override;
    void updateSelf(CMessageSet* set, bool latest, bool announce) override;
    HeaderFacts headerFacts(CMessageSet* set) override;
    // Both the thread and the result are untyped pointers, so the compiler cannot check them. Any
    // cast must match the type used at the other end.
    void* scheduleHeaderJob(CMessageSet* set, bool newer, std::int64_t count, void* thread) override;
    void setUpdatingNow(CMessageSet* set) override;

    void applyRules(CMessageSet* set) override;
    std::int32_t newRuleForHeader(std::uint32_t property, CArticleHeader* header) override;
    std::int32_t newRuleForCollection(CFileSet* collection) override;
    int collectionContent(CFileSet* collection) override;
    // The end of the work is reported through done, not by a return value, so steps that need the
    // set at rest belong in the callback. It is taken by value and can outlive the call, so
    // whatever it captures must live as long.
    void stopSetWork(CMessageSet* set, std::function<void()> done) override;
    void removeAll(CMessageSet* set) override;
    void resetNewsgroups(CMessageSet* set) override;
    void deleteRead(CMessageSet* set) override;
    void deleteUnqueued(CMessageSet* set) override;
    void markAllRead(CMessageSet* set) override;

    void markFor(CMessageSet* set, int how, CArticleHeader* anchor) override;
    std::int32_t kill(CMessageSet* set, int how, CArticleHeader* anchor, CArticleHeaderList* shown) override;

    bool colourExists(std::int32_t id) override;
    std::int32_t customColourID(const QColor& colour, bool add) override;

    std::vector<ArchiveChoice> archives() override;
    void archivingBegins(CMessageSet* archive, bool begins) override;
    int archiveHeader(CArticleHeader* header, CMessageSet* archive, bool move) override;
    void archived(CMessageSet* source, CMessageSet* archive) override;

    OwnedHeaderList selectedHeaders(CMessageSet* set) override;
    bool listHasFile(CArticleHeaderList* list) override;
    bool exportNZB(CArticleHeaderList* list, const std::string& path) override;
    void openNZB(const std::string& path) override;

    int contentState(CArticleHeader* header) override;
    bool hasStoredArticle(CArticleHeader* header) override;
    void reply(CArticleHeader* header, bool followup, std::int32_t snippetID) override;
    void forward(CArticleHeader* header) override;
    void showRawSource(CArticleHeader* header) override;
    // An empty optional is not the same as an empty string, so test the optional before reading
    // the text.
    std::optional<std::string> selectedText(CArticleHeader* header) override;
    std::int32_t snippetWithString(const std::string& text) override;
    void showLog(CMessageSet* set) override;

private:
    // Calling an empty std::function throws std::bad_function_call, so this and the next two need
    // a test before each use.
    std::function<void(const std::string&)> fOpenNZB;
    std::function<void(CMessageSet&)> fOpenLog;
    std::function<ComposerController*()> fComposer;
};

}  // namespace varn::ui::browser
