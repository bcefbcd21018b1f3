// Deleting sets: which questions are asked for which sets, the standard
// boxes that stay, stopping downloads first (continued from the stop's
// completion), the row selected afterwards, the finished NZB sets, and
// answers that come after the rows changed.
#include "foundation/LocalizedStrings.h"
#include "platform/UserDefaultsStore.h"
#include "ui/kit/Services.h"
#include "ui/setpane/SetCommands.h"
#include "ui/setpane/SetDeletion.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/setpane/SetCommandFakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>

namespace varn::ui::setpane {
namespace {

using cmdfakes::OrderedPaneHost;
using cmdfakes::OrderedSet;
using cmdfakes::OrderedSetList;
using cmdfakes::RecordingCommandHost;

// Alerts answered later, by the test: the rows may change meanwhile.
class SetDeletionLaterAlerts final : public kit::Alerts {
public:
    // The object installs itself as the alert service for its own lifetime, so a test must create
    // it before the command that asks. The destructor leaves null behind and does not put an
    // earlier service back.
    SetDeletionLaterAlerts() { kit::Services::setAlerts(this); }
    ~SetDeletionLaterAlerts() override { kit::Services::setAlerts(nullptr); }
    // A modal request gets a default-made answer at once and is not recorded; only sheets reach
    // messages and pending.
    kit::AlertAnswer runModal(const kit::AlertRequest&) override { return {}; }
    // The completion is stored and not called, so the command returns with its question still
    // open. There is room for one: a second sheet before answer() would replace the first
    // completion.
    void beginSheet(QWidget*, const kit::AlertRequest& request,
                    std::function<void(const kit::AlertAnswer&)> completion) override
    {
        messages.push_back(request.message);
        pending = std::move(completion);
    }
    void answer(int button)
    {
        // The completion is moved out and the member cleared before the call, so a completion that
        // opens another sheet can store its own without losing it here. Something must be pending:
        // calling an empty std::function throws.
        auto completion = std::move(pending);
        pending = nullptr;
        kit::AlertAnswer reply;
        reply.button = button;
        completion(reply);
    }
    std::vector<std::string> messages;
    std::function<void(const kit::AlertAnswer&)> pending;
};

std::string deletionAlertMessage(int alert)
{
    // A null text becomes an empty string, because building a std::string from a null pointer is
    // undefined.
    const char* text = GetAlertCFString(kAlertMessageList, alert);
    return text != nullptr ? text : "";
}

// Inbox, Drafts, Sent and Errors; "outer" (expanded) holding "inner"
// (expanded, holding "deep") and "nzbA"; then "nzbB", "nzbC", "sub",
// "arch".
struct SetDeletionPane : cmdfakes::OrderedListHolder, cmdfakes::OrderedPaneWindow {
    SetDeletionPane()
    {
        // The defaults are shared by the whole process, so the destructor removes this key again.
        // A test that wants the warning off has to store its value after the pane is constructed.
        platform::UserDefaultsStore::Standard().SetObjectForKey(SetDeletion::kWarnDeleteQueuedKey, true);
        inbox = &list.add(kSetTypeInbox, "Inbox");
        errors = &list.add(4, "Errors");
        outer = &list.add(kSetTypeFolder, "outer");
        outer->expanded = true;
        // The third argument is the parent. Both folders are marked expanded before open(), so the
        // nested sets have rows from the start; a later change of the flag needs a table reload.
        inner = &list.add(kSetTypeFolder, "inner", outer);
        inner->expanded = true;
        deep = &list.add(kSetTypeArchive, "deep", inner);
        nzbA = &list.add(kSetTypeNZB, "nzbA", outer);
        nzbB = &list.add(kSetTypeNZB, "nzbB");
        nzbC = &list.add(kSetTypeNZB, "nzbC");
        sub = &list.add(kSetTypeSubscription, "sub");
        arch = &list.add(kSetTypeArchive, "arch");
        drafts = &list.add(kSetTypeDrafts, "Drafts");
        open(list, 500);
        // The controller is dereferenced here, so the pane has to be opened first.
        commands = std::make_unique<SetCommands>(*controller, list, host);
    }
    ~SetDeletionPane() { platform::UserDefaultsStore::Standard().RemoveObjectForKey(SetDeletion::kWarnDeleteQueuedKey); }

    // Lets the completions of the next turn run.
    void settle() { QCoreApplication::processEvents(); }
    std::string selectedName()
    {
        // Goes from the table's selected row to the set; a row without a set gives "none", which
        // is how the tests see an empty selection.
        const SetRef set = controller->messageSetForRow(table().selectedRow());
        return set != nullptr ? OrderedSetList::of(set).name : std::string("none");
    }
    std::vector<std::string> discarded() const
    {
        std::vector<std::string> names;
        // Keeps the discards in the order they were made and cuts off the eight characters of the
        // prefix, so "discard:arch" gives "arch". Clearing list.calls starts this record afresh.
        for (const std::string& call : list.calls)
            if (call.rfind("discard:", 0) == 0)
                names.push_back(call.substr(8));
        return names;
    }

    // Members go before base classes, so the commands are destroyed before the list, host and
    // controller they were built with.
    std::unique_ptr<SetCommands> commands;
    // These point at the objects add() returned and do not own them. They are used after more sets
    // have been added, so add() must not move the earlier ones.
    OrderedSet* inbox;
    OrderedSet* errors;
    OrderedSet* outer;
    OrderedSet* inner;
    OrderedSet* deep;
    OrderedSet* nzbA;
    OrderedSet* nzbB;
    OrderedSet* nzbC;
    OrderedSet* sub;
    OrderedSet* arch;
    OrderedSet* drafts;
};

TEST(SetDeletionQuestions, EachKindOfSetGetsItsQuestion)
{
    // active and queued name the sets that get those flags, while running belongs to the whole
    // list. The downloading case puts nzbB in both lists and still expects 94 alone: the question
    // about the download takes the place of the one about queued files.
    struct Case {
        const char* name;
        std::vector<const char*> selected;
        bool running;
        std::vector<const char*> active;
        std::vector<const char*> queued;
        bool warnQueued;
        std::vector<int> alerts;   // asked in order, each answered with its first button
        std::vector<std::string> discarded;
    };
    const Case cases[] = {
        {"the Inbox stays", {"Inbox"}, false, {}, {}, true, {}, {}},
        {"Errors stays", {"Errors"}, false, {}, {}, true, {}, {}},
        {"an archive asks 92", {"arch"}, false, {}, {}, true, {92}, {"arch"}},
        {"a subscription asks 92", {"sub"}, false, {}, {}, true, {92}, {"sub"}},
        {"a folder asks 93 and takes its sets", {"outer"}, false, {}, {}, true, {93}, {"deep", "inner", "nzbA", "outer"}},
        {"an idle NZB set goes at once", {"nzbB"}, false, {}, {}, true, {}, {"nzbB"}},
        {"a downloading NZB set asks 94, then no queued question", {"nzbB"}, true, {"nzbB"}, {"nzbB"}, true, {94},
         {"nzbB"}},
        {"queued files ask 89", {"nzbB"}, false, {}, {"nzbB"}, true, {89}, {"nzbB"}},
        {"queued files without the warning go at once", {"nzbB"}, false, {}, {"nzbB"}, false, {}, {"nzbB"}},
        {"several NZB sets with a download ask 90", {"nzbB", "nzbC"}, true, {"nzbC"}, {}, true, {90},
         {"nzbB", "nzbC"}},
        {"several NZB sets with queued files ask 91", {"nzbB", "nzbC"}, false, {}, {"nzbB"}, true, {91},
         {"nzbB", "nzbC"}},
    };
    for (const Case& c : cases) {
        // Each case gets a new pane, because a deletion changes the rows the next case would look
        // up.
        SetDeletionPane w;
        test::ScriptedAlerts alerts;
        // Replaces the true stored by the pane's constructor, so it has to come after it.
        platform::UserDefaultsStore::Standard().SetObjectForKey(SetDeletion::kWarnDeleteQueuedKey, c.warnQueued);
        w.list.running = c.running;
        for (const char* name : c.active)
            w.list.named(name)->active = 1;
        for (const char* name : c.queued)
            w.list.named(name)->queued = true;
        kit::IndexSet rows;
        for (const char* name : c.selected)
            rows.add(w.row(w.list.named(name)));
        w.table().selectRowIndexes(rows, false);
        // The answers are lined up before the command runs, one for each expected question.
        for (std::size_t i = 0; i < c.alerts.size(); ++i)
            alerts.answer(kit::kAlertFirstButtonReturn);
        // A single set goes through the menu command's selector, several go straight to the
        // deletion object, so both ways in are covered.
        if (c.selected.size() > 1)
            w.commands->deletion().deleteSelectedSets();
        else
            w.commands->perform("deleteSelectedSet:", kit::Sender::menuItem(0));
        // A deletion that had to stop a download continues from the stop's completion, so the
        // stops are finished first and the event loop runs after them.
        w.list.finishStops();
        w.settle();
        // An assertion, because the loop below indexes shown() by the expected count.
        ASSERT_EQ(alerts.shown().size(), c.alerts.size()) << c.name;
        for (std::size_t i = 0; i < c.alerts.size(); ++i) {
            EXPECT_EQ(alerts.shown()[i].request.message, deletionAlertMessage(c.alerts[i])) << c.name;
            EXPECT_EQ(alerts.shown()[i].request.style, kit::AlertStyle::kCritical);
            EXPECT_EQ(alerts.shown()[i].window, &w.window);
        }
        auto discarded = w.discarded();
        // Both sides are sorted: the table says which sets go, not in which order. For "outer"
        // that means the folder and the three sets below it, "deep" being two levels down.
        std::sort(discarded.begin(), discarded.end());
        auto expected = c.discarded;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(discarded, expected) << c.name;
    }
}

TEST(SetDeletionQuestions, CancelDeletesNothing)
{
    SetDeletionPane w;
    test::ScriptedAlerts alerts;
    w.select({w.arch});
    // The second button is the refusal; an archive would otherwise be discarded after question 92.
    alerts.answer(kit::kAlertSecondButtonReturn);
    w.commands->perform("deleteSelectedSet:", kit::Sender::menuItem(0));
    w.settle();
    EXPECT_TRUE(w.discarded().empty());
}

TEST(SetDeletionQuestions, QueuedBytesAloneStillAsk)
{
    // The fake's queued flag stands for a queued size above 0 with no
    // queued-file count: the set still counts as holding queued files.
    SetDeletionPane w;
    test::ScriptedAlerts alerts;
    w.nzbB->queued = true;
    w.select({w.nzbB});
    alerts.answer(kit::kAlertSecondButtonReturn);
    w.commands->perform("deleteSelectedSet:", kit::Sender::menuItem(0));
    // Only the question matters here, so it is refused. The count is asserted first because last()
    // needs a shown alert.
    ASSERT_EQ(alerts.shown().size(), 1U);
    EXPECT_EQ(alerts.last().request.message, deletionAlertMessage(89));
}

TEST(SetDeletionStop, DeletionWaitsForTheStopsCompletion)
{
    SetDeletionPane w;
    test::ScriptedAlerts alerts;
    // The list must be running and the set must have active files for the deletion to begin with a
    // stop.
    w.list.running = true;
    w.nzbB->active = 2;
    w.select({w.nzbB});
    alerts.answer(kit::kAlertFirstButtonReturn);
    w.commands->perform("deleteSelectedSet:", kit::Sender::menuItem(0));
    // The whole call list is compared, so a discard made before the stop completes would show up
    // here.
    EXPECT_EQ(w.list.calls, std::vector<std::string>{"stop:nzbB"});
    EXPECT_TRUE(w.discarded().empty());   // the loop was not blocked: nothing yet
    w.list.finishStops();
    // Checked without settle(): the discard happens while finishStops() runs the completion, not
    // in a later turn.
    EXPECT_EQ(w.discarded(), std::vector<std::string>{"nzbB"});
    EXPECT_TRUE(w.host.has("goingAway:nzbB"));
}

TEST(SetDeletionAfter, TheDisplayedSetsRowIsTakenByTheNext)
{
    SetDeletionPane w;
    w.display(w.nzbB);
    w.select({w.nzbB});
    // No alerts are installed yet, as an idle NZB set is deleted without a question.
    w.commands->perform("deleteSelectedSet:", kit::Sender::menuItem(0));
    w.settle();
    EXPECT_EQ(w.selectedName(), "nzbC");
    EXPECT_EQ(w.list.posted, std::vector<std::string>{"ArchivesChanged"});
    EXPECT_EQ(w.list.afterRemovals, 1);
    // The progress rows redraw with the new totals.
    EXPECT_TRUE(w.host.has("refreshProgressView"));

    // The last row: the new last row.
    test::ScriptedAlerts alerts;
    // An archive asks 92, so this second deletion needs an answer ready.
    alerts.answer(kit::kAlertFirstButtonReturn);
    w.display(w.arch);
    w.select({w.arch});
    w.commands->perform("deleteSelectedSet:", kit::Sender::menuItem(0));
    w.settle();
    // arch had no row after it, so the selection falls back to the row before, which is now the
    // last.
    EXPECT_EQ(w.selectedName(), "sub");
}

TEST(SetDeletionAfter, DeletingWhileAnotherSetShowsSelectsNothing)
{
    SetDeletionPane w;
    // The set shown is not the one deleted, and then the row of the deleted set is not passed on
    // to its neighbour.
    w.display(w.sub);
    w.select({w.nzbB});
    w.commands->perform("deleteSelectedSet:", kit::Sender::menuItem(0));
    w.settle();
    EXPECT_EQ(w.selectedName(), "none");
}

TEST(SetDeletionAfter, AFolderTakesItsSetsAndAnnouncesFolders)
{
    SetDeletionPane w;
    test::ScriptedAlerts alerts;
    alerts.answer(kit::kAlertFirstButtonReturn);
    // The shown set lies two levels inside the folder, so the check for the displayed set has to
    // look through all descendants.
    w.display(w.deep);
    w.select({w.outer});
    w.commands->perform("deleteSelectedSet:", kit::Sender::menuItem(0));
    w.settle();
    // The children are told to quit before anything is discarded.
    EXPECT_TRUE(w.list.calls.front() == "quitChildren:outer");
    EXPECT_TRUE(w.host.has("goingAway:deep"));   // the window lets go of the shown set inside
    // One announcement for the whole folder, although an archive and an NZB set go with it.
    EXPECT_EQ(w.list.posted, std::vector<std::string>{"FoldersChanged"});
    EXPECT_EQ(w.list.named("deep"), nullptr);
    // The rows of outer and its three descendants vanish together, and nzbB moves into the place
    // where outer was.
    EXPECT_EQ(w.selectedName(), "nzbB");
}

TEST(SetDeletionFinished, FinishedSetsGoAndTheSelectionFollows)
{
    SetDeletionPane w;
    w.nzbA->status = kSetStatusComplete;
    w.nzbB->status = kSetStatusComplete;
    w.nzbC->status = kSetStatusComplete;
    w.nzbC->active = 1;   // still busy: stays
    w.select({w.sub});
    const int subRow = w.row(w.sub);
    // Finished means complete with no active files. Sets inside an expanded folder count too, and
    // the rows come in ascending order.
    EXPECT_EQ(w.commands->deletion().finishedNZBRows(), (std::vector<int>{w.row(w.nzbA), w.row(w.nzbB)}));
    w.commands->perform("deleteFinishedSets:", kit::Sender::menuItem(0));
    w.settle();
    // Not sorted here, so the order of the discards is part of the check.
    EXPECT_EQ(w.discarded(), (std::vector<std::string>{"nzbA", "nzbB"}));
    EXPECT_EQ(w.selectedName(), "sub");
    // Both deleted rows lay above sub: it moves up by two and stays selected.
    EXPECT_EQ(w.row(w.sub), subRow - 2);
    EXPECT_TRUE(w.list.posted.empty());

    // Nothing finished: nothing happens.
    w.list.calls.clear();
    // nzbC is still there and complete, but its active file keeps it out, so not even a call to
    // the list is made.
    w.commands->deletion().deleteFinishedNZBs();
    EXPECT_TRUE(w.list.calls.empty());
}

TEST(SetDeletionLater, AnAnswerAfterTheRowsChangedActsOnlyOnSetsStillActedOn)
{
    SetDeletionPane w;
    SetDeletionLaterAlerts alerts;
    // The rows shift above the set while the question is open: the set
    // asked about is still the one deleted.
    w.select({w.arch});
    w.commands->perform("deleteSelectedSet:", kit::Sender::menuItem(0));
    // Collapsing outer hides inner, deep and nzbA, so arch moves up three rows; a row number kept
    // from before the question would no longer lead to it.
    w.outer->expanded = false;
    w.table().reload();
    // arch is selected again at its new row, so it is still among the sets the command acts on.
    w.select({w.arch});
    alerts.answer(kit::kAlertFirstButtonReturn);
    w.settle();
    EXPECT_EQ(w.discarded(), std::vector<std::string>{"arch"});

    // The set left the command's rows (another one selected): nothing.
    w.list.calls.clear();
    w.select({w.sub});
    w.commands->perform("deleteSelectedSet:", kit::Sender::menuItem(0));
    w.select({w.nzbB});
    // A clicked row can decide the command's rows ahead of the selection; with it reset, the
    // selected nzbB does, and sub is no longer among them.
    w.controller->resetLastClickedRow();
    alerts.answer(kit::kAlertFirstButtonReturn);
    w.settle();
    EXPECT_TRUE(w.discarded().empty());
    EXPECT_NE(w.list.named("sub"), nullptr);

    // The set went meanwhile: nothing, no crash.
    w.select({w.nzbC});
    // Without queued files the set would go at once and leave no completion to answer.
    w.nzbC->queued = true;
    w.commands->perform("deleteSelectedSet:", kit::Sender::menuItem(0));
    // Makes the set leave the list behind the open question; the reload then takes its row out of
    // the table.
    w.nzbC->alive = false;
    w.table().reload();
    alerts.answer(kit::kAlertFirstButtonReturn);
    w.settle();
    EXPECT_TRUE(w.discarded().empty());
}

}  // namespace
}  // namespace varn::ui::setpane
