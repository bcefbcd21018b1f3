// The composer windows of the program: the application controller every
// opener makes them with (new posts, replies, forwards, drafts opened from
// a list), the user defaults they share ("OutFields", suppressed
// warnings), where they send, and the close of all of them before a quit.
#pragma once

#include "bodies/Replies.h"

#include <QPointer>

#include <cstdint>

#include <functional>
#include <memory>
#include <vector>

class QMenuBar;

namespace varn {
class OutboxScheduler;
}

namespace varn::ui {

class MessageWindowController;
class UserDefaults;

class ComposerWindows final : public ComposerController {
public:
    // scheduler: where drafts are sent (null: the program's network
    // manager).
    explicit ComposerWindows(UserDefaults& defaults, OutboxScheduler* scheduler = nullptr);
    ~ComposerWindows() override;
    ComposerWindows(const ComposerWindows&) = delete;
    ComposerWindows& operator=(const ComposerWindows&) = delete;

    // ---- ComposerController ----
    DraftComposer* MakeComposer() override;
    MessageWindowController* makeComposer();

    UserDefaults& defaults() const { return fDefaults; }
    OutboxScheduler& scheduler() const;

    // Opens a composer on an existing draft (a double click in the Drafts
    // or Sent list, or a copy made from a sent item).  A draft being sent
    // is refused with an alert; null then.
    MessageWindowController* showDraftInWindow(CDraftObject* draft, bool isNew = false);

    // Open the preferences at the identities or the news servers (the
    // popups' "no aliases" and "no servers" items); set by the shell.
    std::function<void()> showAliasPrefs;
    std::function<void()> showServerPrefs;
    // Fills a new composer's menu bar with the program's menus (set by the
    // shell; none in tests that need no menus).
    std::function<void(QMenuBar*)> buildMenuBar;
    // Opens the preferences at a snippet for editing (a snippet made from a
    // selection); set by the shell.
    std::function<void(std::int32_t snippetID)> editSnippet;

    // The open composers, oldest first.
    std::vector<MessageWindowController*> composers() const;

    // Before a quit: every open composer is closed by the user's close
    // rules, one after another.  done(true) once all are closed;
    // done(false) as soon as one stays open ("Cancel"), and the quit stops.
    void closeAllForQuit(std::function<void(bool proceed)> done);
    // As the program ends: composers still open go without asking, before
    // the drafts and sets they show are closed.
    void deleteAll();

private:
    friend class MessageWindowController;
    void composerClosed(MessageWindowController* composer);
    void closeNext(std::shared_ptr<std::function<void(bool)>> done);

    UserDefaults& fDefaults;
    OutboxScheduler* fScheduler;
    std::unique_ptr<OutboxScheduler> fProgramScheduler;
    std::vector<QPointer<MessageWindowController>> fComposers;
};

}  // namespace varn::ui
