// A CommandWorld that answers nothing and does nothing: the base of small
// doubles that answer only what they are about.
#pragma once

#include "ui/browser/CommandSeams.h"

namespace varn::ui::browser {

// Gives every call below a neutral answer: zero, false, null, nullopt or an empty container, and
// an empty body where nothing is returned. A double derives from it and overrides the calls it is
// about, so the code under it can run without an engine. The class has no state, and no call
// affects the answer of a later one. stopSetWork is the exception to doing nothing: it calls its
// callback, so a chain of steps goes on to its end.
class NullCommandWorld : public CommandWorld {
public:
    int setType(CMessageSet*) override { return 0; }
    bool isDownloadable(CMessageSet*) override { return false; }
    std::int64_t queuedCount(CMessageSet*) override { return 0; }
    std::int64_t queuedSize(CMessageSet*) override { return 0; }
    bool isPaused(CMessageSet*) override { return false; }
    // With no sets, a loop over the result makes no pass.
    std::vector<CMessageSet*> allSets() override { return {}; }
    std::int32_t setID(CMessageSet*) override { return 0; }
    // Null for every ID, including the 0 that setID gives, so going from a set to its ID and back
    // ends in null. A double that needs the round trip must override both.
    CMessageSet* setWithID(std::int32_t) override { return nullptr; }
    void downloadSelf(CMessageSet*, bool, bool) override {}
    bool accountExists(std::int32_t) override { return false; }
    void downloadSelfFromAccount(CMessageSet*, std::int32_t) override {}
    void downloadSelected(CMessageSet*, std::int16_t) override {}
    void downloadFiletype(CMessageSet*, std::int16_t, const std::string&) override {}
    void downloadHeaderList(CMessageSet*, CArticleHeaderList*) override {}
    void downloadList(const std::vector<CMessageSet*>&) override {}
    void resetForReDownload(CMessageSet*) override {}
    // No suffix has a kind here; nullopt keeps that apart from a kind numbered 0.
    std::optional<std::int16_t> fileKindForSuffix(const std::string&) override { return std::nullopt; }
    void stopAll() override {}
    // The two flags are references and stay as the caller set them, here and in anyConnections, so
    // a caller must initialise them before asking.
    void setConnections(CMessageSet*, bool&, bool&) override {}
    void anyConnections(bool&, bool&) override {}
    bool connectionBusy() override { return false; }
    bool connectionRunning() override { return false; }
    bool isSubscription(CMessageSet*) override { return false; }
    bool isUpdating(CMessageSet*) override { return false; }
    void updateSelf(CMessageSet*, bool, bool) override {}
    // The braces value-initialise the facts, so no member is left indeterminate.
    HeaderFacts headerFacts(CMessageSet*) override { return {}; }
    // No job is made, so the caller gets null in place of one.
    void* scheduleHeaderJob(CMessageSet*, bool, std::int64_t, void*) override { return nullptr; }
    void setUpdatingNow(CMessageSet*) override {}
    void applyRules(CMessageSet*) override {}
    std::int32_t newRuleForHeader(std::uint32_t, CArticleHeader*) override { return 0; }
    std::int32_t newRuleForCollection(CFileSet*) override { return 0; }
    int collectionContent(CFileSet*) override { return 0; }
    // Nothing runs: the step after the stop follows at once.
    void stopSetWork(CMessageSet*, std::function<void()> done) override { done(); }
    void removeAll(CMessageSet*) override {}
    void resetNewsgroups(CMessageSet*) override {}
    void deleteRead(CMessageSet*) override {}
    void deleteUnqueued(CMessageSet*) override {}
    void markAllRead(CMessageSet*) override {}
    void markFor(CMessageSet*, int, CArticleHeader*) override {}
    std::int32_t kill(CMessageSet*, int, CArticleHeader*, CArticleHeaderList*) override { return 0; }
    bool colourExists(std::int32_t) override { return false; }
    std::int32_t customColourID(const QColor&, bool) override { return 0; }
    std::vector<ArchiveChoice> archives() override { return {}; }
    void archivingBegins(CMessageSet*, bool) override {}
    int archiveHeader(CArticleHeader*, CMessageSet*, bool) override { return 0; }
    void archived(CMessageSet*, CMessageSet*) override {}
    // The list is null, not empty, so a caller has to test it before looking inside.
    OwnedHeaderList selectedHeaders(CMessageSet*) override { return nullptr; }
    bool listHasFile(CArticleHeaderList*) override { return false; }
    bool exportNZB(CArticleHeaderList*, const std::string&) override { return false; }
    void openNZB(const std::string&) override {}
    int contentState(CArticleHeader*) override { return 0; }
    bool hasStoredArticle(CArticleHeader*) override { return false; }
    void reply(CArticleHeader*, bool, std::int32_t) override {}
    void forward(CArticleHeader*) override {}
    void showRawSource(CArticleHeader*) override {}
    // Says that there is no selection, which differs from an empty string.
    std::optional<std::string> selectedText(CArticleHeader*) override { return std::nullopt; }
    std::int32_t snippetWithString(const std::string&) override { return 0; }
    void showLog(CMessageSet*) override {}
};

}  // namespace varn::ui::browser
