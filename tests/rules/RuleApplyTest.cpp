/*
 * Checks what filter rules do to headers, stored articles and whole message sets, comparing both
 * the FilterResult codes and the side effects. The fixture initialises the master rule list,
 * registers set 7 and hands out helpers that append rules and build headers or articles. Tests
 * then call either one rule directly or one of the walks over the rule list. Actions end up in
 * recording subclasses of the article and the set and in a notification sink, whose counters the
 * tests read back. CFilterObject::Init must come before a rule is added, and pointers to the
 * master list end with CFilterObject::Close.
 */
#include "rules/CFilterObject.h"

#include "headers/CThreadTree.h"
#include "headers/TreeTestSupport.h"
#include "platform/UserNotifications.h"
#include "rules/RuleTestSupport.h"
#include "store/StoreKindsFixture.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <initializer_list>
#include <thread>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// AddRule passes the address of key and relation to setValue, so their widths must fit the codes
// 'magn' and 'shor' used there. The text goes in as the pointer itself, because 'cstr' takes the
// characters.
struct Crit {
    std::uint32_t key;
    std::int16_t relation;
    const char* value;
};

// A stored article that knows its header and whose archiving and file
// moves the test decides.
class Article : public TestStoredArticle {
public:
    using TestStoredArticle::TestStoredArticle;
    CArticleHeader* GetHeader() const override { return header; }
    // The arguments are recorded before the throw, so a test can still see which set was chosen
    // when archiving fails. The unnamed flag is ignored.
    std::int16_t TS_Archive(HeaderMessageSet* set, bool move, bool) override
    {
        archivedTo = set;
        archivedMove = move;
        if (archiveThrows)
            throw OSErr(kIOErr);
        return archiveResult;
    }
    // Records the folder whatever moveResult says. An empty movedTo therefore proves that no move
    // was attempted.
    std::int16_t MoveAll(const std::filesystem::path& folder, bool, bool) override
    {
        movedTo = folder;
        return moveResult;
    }

    // Stays null until TS_Archive is called, which is how tests show that a rule never tried to
    // archive.
    HeaderMessageSet* archivedTo = nullptr;
    bool archivedMove = false;
    bool archiveThrows = false;
    // Zero counts as success: with 2 or 3 a move rule or copy rule no longer answers that the
    // article was archived or the rule applied.
    std::int16_t archiveResult = 0;
    std::filesystem::path movedTo;
    // With 1 the article may be removed after its files were moved; with 2 it has to stay in the
    // set.
    std::int16_t moveResult = 1;
};

// A set that records what the rules ask of it.
class RecordingSet : public TestMessageSet {
public:
    using TestMessageSet::TestMessageSet;
    // The throw comes before the counter and the base call, so a failed removal changes neither
    // the list nor removals.
    void RemoveHeader(CArticleHeader* header, bool update) override
    {
        if (removalFails)
            throw OSErr(kIOErr);
        ++removals;
        TestMessageSet::RemoveHeader(header, update);
    }
    // The hook runs before anything is recorded or removed, so a test can hold the removal at its
    // very start. Each call then leaves its update flag in articleRemovals.
    void TS_RemoveArticle(HeaderStoredArticle* article, CArticleHeader* header, bool update) override
    {
        if (beforeArticleRemoval)
            beforeArticleRemoval();
        articleRemovals.push_back(update);
        TestMessageSet::TS_RemoveArticle(article, header, update);
    }
    void SendNotification(CArticleHeader* header) override
    {
        ++notifications;
        TestMessageSet::SendNotification(header);
    }
    // The overrides from here to CloseSet do not call the base class; they leave a number or a
    // pair of flags behind. Counts thus show how often a walk asked for the work, not what the
    // work did.
    void UpdateView() override { ++viewUpdates; }
    void SyncObjectCount() override { ++syncs; }
    void CommitArticles(bool force, bool compaction) override { articleCommits.emplace_back(force, compaction); }
    void RefreshInSetList() override { ++rowRefreshes; }
    void CommitSetList() override { ++setListCommits; }
    // Begin adds and End subtracts, so zero after a call means the pair was balanced, also when
    // archiving threw in between. OpenSet and CloseSet share the opens counter in the same way.
    // Zero alone does not prove that either was called.
    void BeginArchivingArticles() override { ++archivingBrackets; }
    void EndArchivingArticles() override { --archivingBrackets; }
    void OpenSet() override { ++opens; }
    void CloseSet() override { --opens; }
    std::vector<std::int32_t> GetNewsgroupAccountIDs() const override { return groupAccounts; }

    int removals = 0;
    bool removalFails = false;
    // Runs first in TS_RemoveArticle (a main-thread step in the program).
    std::function<void()> beforeArticleRemoval;
    std::vector<bool> articleRemovals;
    int notifications = 0;
    int viewUpdates = 0;
    int syncs = 0;
    std::vector<std::pair<bool, bool>> articleCommits;
    int rowRefreshes = 0;
    int setListCommits = 0;
    int archivingBrackets = 0;
    int opens = 0;
    std::vector<std::int32_t> groupAccounts;
};

// Puts itself in place as the notification sink for its lifetime and restores the previous one at
// the end. Instances must therefore be destroyed in the reverse order of their creation. Notes are
// copied, so they can be read after delivery.
class RecordingNotifications : public platform::UserNotificationSink {
public:
    RecordingNotifications() : fPrevious(platform::SetUserNotificationSink(this)) {}
    ~RecordingNotifications() override { platform::SetUserNotificationSink(fPrevious); }
    void Deliver(const platform::UserNotification& note) override { notes.push_back(note); }
    std::vector<platform::UserNotification> notes;

private:
    platform::UserNotificationSink* fPrevious;
};

// Member order matters here. The folder is declared before the set that takes a path from it, and
// the set before the list that points to it, so destruction in reverse order never leaves one of
// them pointing at something already gone.
class RuleApply : public StoreKindsTest {
protected:
    // Set and list refer to each other: the list receives the set's address and the set gets the
    // raw list pointer back. Group 3 of set 7 is registered with account 21, the number the
    // account scope test relies on.
    RuleApply()
        : set(7, kSetTypeSubscription, folder / "Headers.lst"),
          list(std::make_unique<CArticleHeaderList>(&set, nullptr))
    {
        set.list = list.get();
        set.name = "alt.test set";
        services.sets[7] = &set;
        services.groups[{7, 3}] = {"alt.test", 21};
        CFilterObject::Init(File("Rules"));
        rules = CFilterObject::GetMasterList();
        open = std::make_unique<SHeadersListOpen>(list.get());
    }
    // The open guard is released while the list still exists, and the commit timer stops before
    // the list is destroyed. A test may have called Close itself, so the call here can be the
    // second one.
    ~RuleApply() override
    {
        open.reset();
        list->StopCommitTimer();
        CFilterObject::Close();
    }

    // Builds a header and adds it to the list inside the Begin/End bracket. The message ID comes
    // from the number, so 1 gives "<m1@x>"; some tests reuse a number, and with it the ID, for
    // several headers.
    CArticleHeader* AddHeader(const std::string& subject, int number)
    {
        auto* header = new (list.get())
            CArticleHeader(list.get(), "Poster <p@x>", subject.c_str(), ("<m" + std::to_string(number) + "@x>").c_str(),
                           3, set.id, number, 10, 1234, 1000, "host alt.test:1");
        list->BeginAddingHeaders();
        list->AddHeader(header, "");
        list->EndAddingHeaders();
        return header;
    }
    // Allocates a header through the list without adding it, as a header still being downloaded
    // would be. When the rules keep such a header, the test has to give it back with
    // DeallocateHeader, since it never entered the list.
    CArticleHeader* NewHeader(const std::string& subject, const std::string& messageID)
    {
        return new (list.get()) CArticleHeader(list.get(), "Poster <p@x>", subject.c_str(), messageID.c_str(), 3,
                                               set.id, 99, 10, 1234, 1000, "host alt.test:1");
    }
    // Links header and article in both directions and gives ownership to the set; the returned
    // pointer is valid while the set keeps the article. IDs start at 500 plus the number of
    // articles held, so the first is 500 and the second 501, and they stay distinct only while
    // that map does not shrink.
    Article* AttachArticle(CArticleHeader* header, HeaderContentState content)
    {
        auto article = std::make_unique<Article>(std::int32_t(500 + set.articles.size()));
        Article* raw = article.get();
        raw->header = header;
        header->SetStoredArticleID(raw->id);
        header->SetStoredArticle(raw);
        header->SetContent(content);
        set.articles[raw->id] = std::move(article);
        return raw;
    }

    // setValue receives an untyped address, so T must have the width the type code implies. That
    // is why callers write std::int16_t(1) for 'shor' and std::int32_t(9) for 'long'. A failed
    // assertion leaves this helper but does not end the calling test.
    template <typename T>
    static void Set(CFilterObject* rule, PropertyKey key, TypeCode type, T value)
    {
        ASSERT_TRUE(rule->setValue(key, type, &value)) << key;
    }
    // A rule at the end of the master list; with criteria it is decided
    // from the header (subject criteria), the scope is 5 (everything).
    CFilterObject* AddRule(std::initializer_list<Crit> criteria = {}, std::int16_t scope = kScopeAll)
    {
        auto* rule = new (rules) CFilterObject(rules);
        // The sort ID is taken before the rule joins the list, which places it behind the rules
        // already there. Walk order is therefore the order in which a test adds its rules.
        rule->SetSortID(rules->GetNextSortID());
        for (const Crit& c : criteria) {
            auto* match = new (rule->GetMatchList()) CFilterMatchObject(rule->GetMatchList());
            match->setValue(kPropMatchKey, 'magn', &c.key);
            match->setValue(kPropMatchRelation, 'shor', &c.relation);
            match->setValue(kPropMatchValue, 'cstr', c.value);
            rule->AddMatchObject(match, false);
        }
        // The match count follows the criteria given: 1 for a SubjectRule, 0 for a rule added
        // without any.
        Set(rule, kPropFilterMatchCount, 'shor', std::int16_t(criteria.size()));
        rule->SetScope(scope);
        rules->AddObject(rule);
        rule->constructMyKey();
        return rule;
    }
    // Adds one more set to those the rule names. Repeated calls accumulate, so a rule given 8 and
    // then 7 names both.
    static void ReferSet(CFilterObject* rule, std::int32_t id)
    {
        auto* reference = new (rule->GetMessageSetList()) CMessageSetIDObject(rule->GetMessageSetList());
        reference->SetMessageSetID(id);
        rule->AddMessageSet(reference, false);
    }
    static void ReferAccount(CFilterObject* rule, std::int32_t id)
    {
        auto* reference = new (rule->GetAccountList()) CAccountIDObject(rule->GetAccountList());
        reference->SetAccountID(id);
        rule->AddAccount(reference, false);
    }
    CFilterObject* SubjectRule(const char* text, std::int16_t scope = kScopeAll)
    {
        return AddRule({{8817, kRelationContains, text}}, scope);
    }
    // List positions start at 1 and run up to and including the count. The subjects are copied, so
    // the result stays usable after headers are removed.
    std::vector<std::string> Subjects() const
    {
        std::vector<std::string> subjects;
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            subjects.emplace_back(list->GetArticle(i)->GetSubject());
        return subjects;
    }

    ScratchFolder folder;
    TestServices services;
    RecordingNotifications notes;
    RecordingSet set;
    std::unique_ptr<CArticleHeaderList> list;
    // Keeps the list open for the whole test and must be reset before the list goes away.
    std::unique_ptr<SHeadersListOpen> open;
    // Not owned. After each Close and Init it must be fetched again, as SetWideScopes does for
    // every table row.
    CFilterObjectList* rules = nullptr;
};

TEST_F(RuleApply, DeleteWithStopAnswersRemovedAndEndsTheWalk)
{
    CFilterObject* killer = SubjectRule("spam");
    Set(killer, kPropFilterHeaderAction, 'shor', kHeaderActionDelete);
    Set(killer, kPropFilterStop, 'bool', true);
    CFilterObject* later = SubjectRule("spam");
    Set(later, kPropFilterNotify, 'bool', true);

    CArticleHeader* header = AddHeader("buy spam now", 1);
    AddHeader("keep me", 2);
    // The action takes the header out of the list, so the pointer is not used again and the check
    // goes through the remaining subjects.
    EXPECT_EQ(killer->DoFilterAction(header, &set), kFilterRemoved);
    EXPECT_EQ(Subjects(), std::vector<std::string>{"keep me"});

    // The same rules on a new header during a header download: the header
    // is not added, its References stay known to the thread tree, and the
    // notify rule after it never runs.
    CArticleHeader* incoming = NewHeader("more spam", "<new@x>");
    EXPECT_FALSE(CFilterObject::ApplyHeaderRulesDuringDownload(rules, incoming, &set, list.get(), "<parent@x>", true));
    EXPECT_EQ(set.notifications, 0);
    EXPECT_EQ(Subjects(), std::vector<std::string>{"keep me"});
    auto* tree = dynamic_cast<CThreadTree*>(list->GetThreadTree());
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(tree->Find("<parent@x>"), nullptr);
}

TEST_F(RuleApply, StopDuringHeaderDownloadKeepsTheHeaderAndWithdrawsItsReferences)
{
    CFilterObject* first = SubjectRule("news");
    Set(first, kPropFilterHeaderAction, 'shor', kHeaderActionLabel);
    // Labels keep the low byte: 0x0103 is 259, and 259 - 256 = 3, the value expected below.
    Set(first, kPropFilterLabel, 'shor', std::int16_t(0x0103));
    Set(first, kPropFilterStop, 'bool', true);
    CFilterObject* second = SubjectRule("news");
    Set(second, kPropFilterHeaderAction, 'shor', kHeaderActionLabel);
    Set(second, kPropFilterLabel, 'shor', std::int16_t(5));

    CArticleHeader* header = NewHeader("good news", "<good@x>");
    EXPECT_TRUE(CFilterObject::ApplyHeaderRulesDuringDownload(rules, header, &set, list.get(), "<r@x>", true));
    // A label of 3 also proves that the stop flag held back the second rule, which would have set
    // 5.
    EXPECT_EQ(header->GetLabel(), 3);
    EXPECT_EQ(header->GetReferencesText(), nullptr);
    list->DeallocateHeader(header);
}

// The delete action throws kIOErr from RemoveHeader. The walk logs the error and moves on to the
// label rule, and its true answer tells the caller to keep the header.
TEST_F(RuleApply, AFailingRuleDoesNotEndTheHeaderDownload)
{
    CFilterObject* killer = SubjectRule("subject");
    Set(killer, kPropFilterHeaderAction, 'shor', kHeaderActionDelete);
    CFilterObject* label = SubjectRule("subject");
    Set(label, kPropFilterHeaderAction, 'shor', kHeaderActionLabel);
    Set(label, kPropFilterLabel, 'shor', std::int16_t(2));
    set.removalFails = true;
    CArticleHeader* header = NewHeader("a subject", "<s@x>");
    EXPECT_TRUE(CFilterObject::ApplyHeaderRulesDuringDownload(rules, header, &set, list.get(), nullptr, true));
    EXPECT_EQ(header->GetLabel(), 2);
    ASSERT_FALSE(errors.entries.empty());
    EXPECT_EQ(errors.entries.back().code, kIOErr);
    list->DeallocateHeader(header);
}

TEST_F(RuleApply, QueueingLooksAtStateAndContent)
{
    CFilterObject* rule = SubjectRule("file");
    Set(rule, kPropFilterHeaderAction, 'shor', kHeaderActionQueue);
    // Both actions sit on one rule, so every row below checks their combined effect, not that of
    // queueing alone.
    Set(rule, kPropFilterMarkRead, 'bool', true);

    struct Case {
        HeaderReadState before;
        HeaderContentState content;
        HeaderReadState after;
    };
    // Without a body: 0, 1 and 2 become marked (mark read leaves a marked
    // header marked); deleted and expired states stay.  With a body the
    // header is read, not queued.
    for (const Case& c : {Case{kStateUnread, kContentComplete, kStateMarked},
                          Case{kStateMarked, kContentPartsMissing, kStateMarked},
                          Case{kStateRead, kContentComplete, kStateMarked},
                          Case{kStateDeleted, kContentComplete, kStateDeleted},
                          Case{kStateExpiredUnread, kContentComplete, kStateExpiredUnread},
                          Case{kStateExpiredRead, kContentComplete, kStateExpiredRead},
                          Case{kStateUnread, kContentDecodedFile, kStateRead}}) {
        // Each row gets a fresh header, so no state carries over from the row before.
        CArticleHeader* header = AddHeader("a file", 1);
        header->SetState(c.before);
        header->SetContent(c.content);
        rule->DoFilterAction(header, &set);
        EXPECT_EQ(header->GetState(), c.after) << int(c.before) << "/" << int(c.content);
    }

    // On a stored article only the content counts: a deleted header
    // without its body is queued.
    CArticleHeader* header = AddHeader("a file", 2);
    Article* article = AttachArticle(header, kContentComplete);
    header->SetState(kStateDeleted);
    EXPECT_EQ(rule->ApplyFilterToArticle(article), kFilterApplied);
    EXPECT_EQ(header->GetState(), kStateMarked);
    header->SetContent(kContentBody);
    header->SetState(kStateUnread);
    rule->ApplyFilterToArticle(article);
    EXPECT_EQ(header->GetState(), kStateRead);
}

TEST_F(RuleApply, ScoresWrapAndColoursNeedAPlaceAndAColour)
{
    CArticleHeader* header = AddHeader("score me", 1);
    // The score is a signed 16-bit value. Adding 1 to 32767 wraps to -32768, and subtracting 1
    // from that with operation 1 wraps back to 32767. Operation 2 ignores the old score and stores
    // the amount, here -7.
    header->SetScore(32767);
    CFilterObject* score = SubjectRule("score");
    Set(score, kPropFilterChangeScore, 'bool', true);
    Set(score, kPropFilterScoreAmount, 'shor', std::int16_t(1));
    score->DoFilterAction(header, &set);
    EXPECT_EQ(header->GetScore(), -32768);
    Set(score, kPropFilterScoreOperation, 'shor', std::int16_t(1));
    score->DoFilterAction(header, &set);
    EXPECT_EQ(header->GetScore(), 32767);
    Set(score, kPropFilterScoreOperation, 'shor', std::int16_t(2));
    Set(score, kPropFilterScoreAmount, 'shor', std::int16_t(-7));
    score->DoFilterAction(header, &set);
    EXPECT_EQ(header->GetScore(), -7);

    struct Case {
        std::int16_t kind, place;
        std::int32_t color;
        std::uint8_t mask;
    };
    // The first two rows leave the mask at 0: place 3 is no valid place, and colour 0 is no
    // colour. In the others the bit is 1 shifted left by twice the place plus the kind: kind 1 at
    // place 2 gives 1 << 5 = 0x20, and kind 0 at place 1 gives 1 << 2 = 0x04.
    for (const Case& c : {Case{0, 3, 4, 0}, Case{0, 1, 0, 0}, Case{1, 2, 4, 0x20}, Case{0, 1, 6, 0x04}}) {
        CArticleHeader* target = AddHeader("score colour", 2);
        CFilterObject* colour = SubjectRule("colour");
        Set(colour, kPropFilterColorize, 'bool', true);
        Set(colour, kPropFilterColorKind, 'shor', c.kind);
        Set(colour, kPropFilterColorPlace, 'shor', c.place);
        Set(colour, kPropFilterColor, 'long', c.color);
        colour->DoFilterAction(target, &set);
        EXPECT_EQ(target->GetColorMask(), c.mask) << c.kind << "/" << c.place << "/" << c.color;
    }

    // An exclusive row colour clears the subject and author colours of the
    // same kind and leaves the other kind.
    CArticleHeader* row = AddHeader("row", 3);
    // These three bits make 0x1C. The rule for kind 0 drops 0x04 and 0x10, keeps 0x08 of kind 1
    // and adds 0x01 for the row, which leaves 0x09.
    row->Colorize(0x04, 3, false);
    row->Colorize(0x10, 3, false);
    row->Colorize(0x08, 3, false);
    CFilterObject* rowRule = SubjectRule("row");
    Set(rowRule, kPropFilterColorize, 'bool', true);
    Set(rowRule, kPropFilterColorPlace, 'shor', std::int16_t(0));
    Set(rowRule, kPropFilterColor, 'long', std::int32_t(5));
    rowRule->DoFilterAction(row, &set);
    EXPECT_EQ(row->GetColorMask(), 0x01 | 0x08);
}

TEST_F(RuleApply, NotifyNamesTheSetTheSenderAndTheSubject)
{
    CFilterObject* rule = SubjectRule("hello");
    Set(rule, kPropFilterNotify, 'bool', true);
    CArticleHeader* header = AddHeader("hello world", 1);
    EXPECT_EQ(rule->DoFilterAction(header, &set), kFilterApplied);
    // The size is asserted first because the next lines index into the vector.
    ASSERT_EQ(notes.notes.size(), 1u);
    EXPECT_EQ(notes.notes[0].title, "alt.test set");
    EXPECT_EQ(notes.notes[0].text, "hello world");
    // The user info is checked by position, so the set ID must come before the message ID. The ID
    // travels as decimal text.
    EXPECT_EQ(notes.notes[0].userInfo.at(0), (std::pair<std::string, std::string>{"SetID", "7"}));
    EXPECT_EQ(notes.notes[0].userInfo.at(1), (std::pair<std::string, std::string>{"MessageID", "<m1@x>"}));
}

TEST_F(RuleApply, HeaderScopes)
{
    TestMessageSet other(8, kSetTypeArchive, folder / "other.lst");
    // The services hold a plain pointer to this local set, so set 8 must not be looked up once the
    // test body has ended.
    services.sets[8] = &other;
    CArticleHeader* news = AddHeader("news", 1);

    CFilterObject* allNews = SubjectRule("x", kScopeAllNews);
    CFilterObject* mail = SubjectRule("x", kScopeAllMail);
    CFilterObject* accounts = SubjectRule("x", kScopeNewsAccounts);
    CFilterObject* sets = SubjectRule("x", kScopeMessageSets);
    EXPECT_TRUE(allNews->ScopeAppliesToHeader(news));
    EXPECT_FALSE(mail->ScopeAppliesToHeader(news));
    // An account scope that names no account matches nothing. It starts to match once account 21,
    // which the fixture gave to the header's group, is referred to.
    EXPECT_FALSE(accounts->ScopeAppliesToHeader(news));
    ReferAccount(accounts, 21);
    EXPECT_TRUE(accounts->ScopeAppliesToHeader(news));

    // Scope 4 needs the header's set to be a subscription the rule names.
    ReferSet(sets, 8);
    // The rule names set 8 but the header is in set 7. After the move to 8 the set is named, yet
    // it is an archive, so the scope still refuses.
    EXPECT_FALSE(sets->ScopeAppliesToHeader(news));
    news->SetSetID(8);
    EXPECT_FALSE(sets->ScopeAppliesToHeader(news));
    ReferSet(sets, 7);
    news->SetSetID(7);
    EXPECT_TRUE(sets->ScopeAppliesToHeader(news));
}

TEST_F(RuleApply, SetWideWalkVisitsEveryHeaderAndCommits)
{
    for (int i = 1; i <= 5; ++i)
        AddHeader("header " + std::to_string(i), i);
    // The pattern removes two neighbours. When header 2 goes, header 3 takes its position, so a
    // walk that simply stepped forward would skip it.
    CFilterObject* killer = AddRule({{8817, kRelationMatchesRegex, "^header [23]$"}});
    Set(killer, kPropFilterHeaderAction, 'shor', kHeaderActionDelete);
    CFilterObject* label = SubjectRule("header");
    Set(label, kPropFilterHeaderAction, 'shor', kHeaderActionLabel);
    Set(label, kPropFilterLabel, 'shor', std::int16_t(4));

    CFilterObject::ApplyAllFiltersToMessageSet(&set);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"header 1", "header 4", "header 5"}));
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
        EXPECT_EQ(list->GetArticle(i)->GetLabel(), 4);
    EXPECT_EQ(set.removals, 2);
    // Syncing, row refresh and the set list commit happen once for the walk, although two headers
    // were removed.
    EXPECT_EQ(set.syncs, 1);
    EXPECT_EQ(set.rowRefreshes, 1);
    EXPECT_EQ(set.setListCommits, 1);
    EXPECT_EQ(set.viewUpdates, 2);
    EXPECT_EQ(set.commits, (std::vector<std::pair<bool, bool>>{{false, false}, {false, false}}));
    EXPECT_EQ(set.articleCommits, (std::vector<std::pair<bool, bool>>{{false, true}, {false, true}}));
    EXPECT_EQ(set.opens, 0);
}

TEST_F(RuleApply, SetWideScopes)
{
    CArticleHeader* mail = AddHeader("x mail", 1);
    mail->SetType(kHeaderTypeMail);
    // For mail the account scope compares this ID with the accounts of the rule, hence the same 31
    // in ReferAccount below.
    mail->SetSetID(31);
    CArticleHeader* news = AddHeader("x news", 2);
    struct Case {
        std::int16_t setType;
        std::int16_t scope;
        std::int8_t mailLabel, newsLabel;
    };
    // The set type limits the scope as well as the header type does. A news scope does nothing in
    // an inbox, even for the news header, and a mail scope does nothing in a subscription;
    // kScopeAll reaches both headers.
    for (const Case& c : {Case{kSetTypeInbox, kScopeAllNews, 0, 0}, Case{kSetTypeInbox, kScopeAllMail, 1, 0},
                          Case{kSetTypeInbox, kScopeMailAccounts, 1, 0}, Case{kSetTypeInbox, kScopeAll, 1, 1},
                          Case{kSetTypeSubscription, kScopeAllMail, 0, 0},
                          Case{kSetTypeSubscription, kScopeAllNews, 0, 1}}) {
        // The list is closed and its file deleted before Init, so that rules from the previous row
        // cannot be loaded again and each row runs with a single rule.
        CFilterObject::Close();
        std::filesystem::remove(File("Rules"));
        CFilterObject::Init(File("Rules"));
        rules = CFilterObject::GetMasterList();
        set.type = c.setType;
        mail->SetLabel(0);
        news->SetLabel(0);
        CFilterObject* rule = SubjectRule("x", c.scope);
        if (c.scope == kScopeMailAccounts)
            ReferAccount(rule, 31);
        Set(rule, kPropFilterHeaderAction, 'shor', kHeaderActionLabel);
        Set(rule, kPropFilterLabel, 'shor', std::int16_t(1));
        CFilterObject::ApplyAllFiltersToMessageSet(&set);
        EXPECT_EQ(mail->GetLabel(), c.mailLabel) << c.setType << "/" << c.scope;
        EXPECT_EQ(news->GetLabel(), c.newsLabel) << c.setType << "/" << c.scope;
    }
}

TEST_F(RuleApply, ScopeFourInASetWideWalkNeedsASubscription)
{
    AddHeader("in an archive", 1);
    // The rule names set 7 throughout, so the set type is the sole difference between the two
    // walks: label 0 as an archive, 6 as a subscription.
    set.type = kSetTypeArchive;
    CFilterObject* rule = SubjectRule("archive", kScopeMessageSets);
    ReferSet(rule, 7);
    Set(rule, kPropFilterHeaderAction, 'shor', kHeaderActionLabel);
    Set(rule, kPropFilterLabel, 'shor', std::int16_t(6));
    CFilterObject::ApplyAllFiltersToMessageSet(&set);
    EXPECT_EQ(list->GetArticle(1)->GetLabel(), 0);
    set.type = kSetTypeSubscription;
    CFilterObject::ApplyAllFiltersToMessageSet(&set);
    EXPECT_EQ(list->GetArticle(1)->GetLabel(), 6);
}

TEST_F(RuleApply, ArchiveResults)
{
    RecordingSet archive(9, kSetTypeArchive, folder / "archive.lst");
    services.sets[9] = &archive;
    struct Case {
        std::int16_t action;
        bool stop;
        std::int16_t result;
        bool throws;
        FilterResult code;
    };
    // A successful move answers "archived", with or without stop, because the article leaves its
    // set; a successful copy answers just "applied" or "stop". A non-zero result gives "not
    // applied", or "stop" if the flag is set, so stop holds even when archiving did not work. A
    // move that throws still answers "archived".
    for (const Case& c : {Case{kDownloadActionArchiveMove, false, 0, false, kFilterArchived},
                          Case{kDownloadActionArchiveMove, true, 0, false, kFilterArchivedStop},
                          Case{kDownloadActionArchiveCopy, true, 0, false, kFilterStop},
                          Case{kDownloadActionArchiveCopy, false, 0, false, kFilterApplied},
                          Case{kDownloadActionArchiveCopy, false, 3, false, kFilterNotApplied},
                          Case{kDownloadActionArchiveMove, true, 2, false, kFilterStop},
                          Case{kDownloadActionArchiveMove, false, 0, true, kFilterArchived}}) {
        CArticleHeader* header = AddHeader("archive me", 1);
        Article* article = AttachArticle(header, kContentBody);
        article->archiveResult = c.result;
        article->archiveThrows = c.throws;
        CFilterObject* rule = AddRule();
        Set(rule, kPropFilterDownloadAction, 'shor', c.action);
        Set(rule, kPropFilterStop, 'bool', c.stop);
        Set(rule, kPropFilterArchiveSet, 'long', std::int32_t(9));
        EXPECT_EQ(rule->DoDownloadAction(article), c.code) << c.action << "/" << c.stop << "/" << c.result;
        // Holds for the throwing row too, since the double notes the set before it throws.
        EXPECT_EQ(article->archivedTo, &archive);
        EXPECT_EQ(article->archivedMove, c.action == kDownloadActionArchiveMove);
        EXPECT_EQ(archive.archivingBrackets, 0);
        EXPECT_EQ(archive.opens, 0);
    }

    // A deleted archive set: 1, or 3 with the stop flag.
    CArticleHeader* header = AddHeader("archive me", 2);
    Article* article = AttachArticle(header, kContentBody);
    CFilterObject* rule = AddRule();
    Set(rule, kPropFilterDownloadAction, 'shor', kDownloadActionArchiveMove);
    Set(rule, kPropFilterArchiveSet, 'long', std::int32_t(9));
    archive.deleted = true;
    EXPECT_EQ(rule->DoDownloadAction(article), kFilterApplied);
    Set(rule, kPropFilterStop, 'bool', true);
    EXPECT_EQ(rule->DoDownloadAction(article), kFilterStop);
    // A set that cannot be found is treated like a deleted one.
    services.sets.erase(9);
    EXPECT_EQ(rule->DoDownloadAction(article), kFilterStop);
    EXPECT_EQ(article->archivedTo, nullptr);

    // Mail is archived only by a rule that looked at the body.
    archive.deleted = false;
    services.sets[9] = &archive;
    header->SetType(kHeaderTypeMail);
    // The rule still has its stop flag, yet the answer is "applied" and not "stop": mail is turned
    // away before the flag is looked at.
    EXPECT_EQ(rule->DoDownloadAction(article), kFilterApplied);
    EXPECT_EQ(article->archivedTo, nullptr);
    CFilterObject* bodyRule = AddRule({{8829, kRelationContains, "invoice"}});
    Set(bodyRule, kPropFilterDownloadAction, 'shor', kDownloadActionArchiveMove);
    Set(bodyRule, kPropFilterArchiveSet, 'long', std::int32_t(9));
    // The test supplies no body text. Having a body criterion is enough here, because
    // DoDownloadAction is called directly and the criterion is not evaluated first.
    EXPECT_EQ(bodyRule->DoDownloadAction(article), kFilterArchived);
}

TEST_F(RuleApply, MovingFilesAndRemovingTheArticle)
{
    ScratchFolder target;
    CArticleHeader* header = AddHeader("files", 1);
    Article* article = AttachArticle(header, kContentDecodedFile);
    CFilterObject* rule = AddRule();
    Set(rule, kPropFilterDownloadAction, 'shor', kDownloadActionMoveFilesAndRemove);
    // Without a reachable folder nothing moves.
    EXPECT_EQ(rule->DoDownloadAction(article), kFilterApplied);
    EXPECT_TRUE(article->movedTo.empty());
    rule->SetSaveFolderPath(target.Path().string());
    // A result of 2 keeps the article in its set, and the rule merely counts as applied. With 1
    // the same action goes on to remove it and answers "removed".
    article->moveResult = 2;
    EXPECT_EQ(rule->DoDownloadAction(article), kFilterApplied);
    EXPECT_TRUE(set.articleRemovals.empty());
    article->moveResult = 1;
    EXPECT_EQ(rule->DoDownloadAction(article), kFilterRemoved);
    EXPECT_EQ(article->movedTo, target.Path());
    EXPECT_EQ(set.articleRemovals, std::vector<bool>{true});
    EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(RuleApply, AfterDownloadSkipsRulesThatHadTheirSay)
{
    CArticleHeader* header = AddHeader("stored", 1);
    Article* article = AttachArticle(header, kContentBody);
    CFilterObject* headerOnly = SubjectRule("stored");
    Set(headerOnly, kPropFilterHeaderAction, 'shor', kHeaderActionLabel);
    Set(headerOnly, kPropFilterLabel, 'shor', std::int16_t(1));
    // With true the walk skips rules decided from the header alone, so the label stays 0. With
    // false the same rule runs and sets it to 1.
    EXPECT_EQ(CFilterObject::ApplyAllFiltersToArticle(article, true), kFilterNotApplied);
    EXPECT_EQ(header->GetLabel(), 0);
    EXPECT_EQ(CFilterObject::ApplyAllFiltersToArticle(article, false), kFilterApplied);
    EXPECT_EQ(header->GetLabel(), 1);

    // A body criterion makes the rule run after the download; a delete
    // answers 2 and ends the walk.
    CFilterObject* killer = AddRule({{8829, kRelationContains, "bad"}});
    Set(killer, kPropFilterHeaderAction, 'shor', kHeaderActionDelete);
    CFilterObject* later = AddRule();
    Set(later, kPropFilterHeaderAction, 'shor', kHeaderActionLabel);
    Set(later, kPropFilterLabel, 'shor', std::int16_t(7));
    // Supplies body text by header ID. It is not passed to the walk, so it must be constructed
    // before the call and stay alive during it.
    RuleAccessDouble access;
    access.bodies[header->GetID()] = "a bad body";
    EXPECT_EQ(CFilterObject::ApplyAllFiltersToArticle(article, true), kFilterRemoved);
    // Deleting a stored article goes through TS_RemoveArticle and not through RemoveHeader, so the
    // evidence is in articleRemovals.
    EXPECT_EQ(set.articleRemovals, std::vector<bool>{true});
    EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(RuleApply, WithoutTheMasterListTheWalksThrow)
{
    // Header and article can still be built after this, since they depend on the set and its list
    // and not on the rules.
    CFilterObject::Close();
    CArticleHeader* header = AddHeader("x", 1);
    Article* article = AttachArticle(header, kContentBody);
    EXPECT_EQ(Thrown([&] { CFilterObject::ApplyAllFiltersToArticle(article, true); }), kNilPointerErr);
    EXPECT_EQ(Thrown([&] { CFilterObject::ApplyAllFiltersToMessageSet(&set); }), kNilPointerErr);
}

}  // namespace

// Two threads meet in a fixed order: the worker enters the removal and waits there, then this
// thread takes the write lock and reports back. That works only if the walk holds no lock on the
// rule list while it removes an article.
TEST_F(RuleApply, ARuleEditorWaitingForTheRulesDoesNotBlockARemovalOnTheMainThread)
{
    CArticleHeader* header = AddHeader("doomed", 1);
    Article* article = AttachArticle(header, kContentBody);
    CFilterObject* rule = SubjectRule("doomed");
    Set(rule, kPropFilterHeaderAction, 'shor', kHeaderActionDelete);

    // The removal's main-thread step needs the main thread, which is busy
    // taking the rule list's write lock for an editor.
    std::promise<void> removalStarted;
    std::promise<void> editorGotTheLock;
    std::future<void> editorFuture = editorGotTheLock.get_future();
    bool editorWasFirst = false;
    // Runs on the worker thread. A promise can be set once, so the removal must happen exactly
    // once in this test.
    set.beforeArticleRemoval = [&] {
        removalStarted.set_value();
        // The time limit turns a deadlock into a failed check: if the walk still held the lock,
        // the wait would end after ten seconds with false, the worker would finish and the editor
        // would get its turn.
        editorWasFirst = editorFuture.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    FilterResult result = kFilterNotApplied;
    // The rule looks at the subject alone, so the flag must be false; with true the walk would
    // skip it and the wait below would never end.
    std::thread worker([&] { result = CFilterObject::ApplyAllFiltersToArticle(article, false); });
    removalStarted.get_future().wait();
    {
        SWriteLock editor(rules->getReadWriteMutex());
        // Set while the lock is held, so the worker learns that the editor really got it. The lock
        // is released at the end of this block.
        editorGotTheLock.set_value();
    }
    // The worker writes result and editorWasFirst without a lock; they may be read only after the
    // join, which also keeps the captured locals alive long enough.
    worker.join();
    EXPECT_TRUE(editorWasFirst);
    EXPECT_EQ(result, kFilterRemoved);
    EXPECT_EQ(set.articleRemovals, std::vector<bool>{true});
}
