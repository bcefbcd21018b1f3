/*
 * Makes composer windows, keeps weak pointers to them in fComposers, and closes them one by one
 * before a quit. makeComposer adds an entry; composerClosed drops it together with entries whose
 * window is already gone, so code that walks the list has to allow for null pointers.
 * closeAllForQuit works as a chain: closeNext asks one visible composer to close, and the answer
 * either starts the next step or ends the chain with false.
 */
#include "ui/composer/ComposerWindows.h"

#include "app/engine/OutboxCommands.h"
#include "bodies/CDraftObject.h"
#include "foundation/LocalizedStrings.h"
#include "ui/composer/MessageWindowController.h"
#include "ui/kit/Services.h"

#include <algorithm>

namespace varn::ui {

ComposerWindows::ComposerWindows(UserDefaults& defaults, OutboxScheduler* scheduler)
    : fDefaults(defaults), fScheduler(scheduler)
{
}

ComposerWindows::~ComposerWindows()
{
    deleteAll();
}

void ComposerWindows::deleteAll()
{
    // The loop runs over a copy because composerClosed erases from fComposers; a call to it during
    // a delete would invalidate the iterators of the live vector.
    for (const QPointer<MessageWindowController>& composer : std::vector(fComposers))
        delete composer.data();
    fComposers.clear();
}

OutboxScheduler& ComposerWindows::scheduler() const
{
    if (fScheduler != nullptr)
        return *fScheduler;
    auto& self = const_cast<ComposerWindows&>(*this);
    // Made on first use, and only when the constructor got no scheduler; later calls return the
    // same one, which lives as long as this object.
    if (!self.fProgramScheduler)
        self.fProgramScheduler = std::make_unique<OutboxScheduler>();
    return *self.fProgramScheduler;
}

DraftComposer* ComposerWindows::MakeComposer() { return makeComposer(); }

MessageWindowController* ComposerWindows::makeComposer()
{
    auto* composer = new MessageWindowController(*this);
    fComposers.emplace_back(composer);
    // Every main window carries the program's menus; the composer is first
    // in its own window's responder chain.
    if (buildMenuBar)
        buildMenuBar(composer->menuBar());
    return composer;
}

MessageWindowController* ComposerWindows::showDraftInWindow(CDraftObject* draft, bool isNew)
{
    if (draft == nullptr)
        return nullptr;
    if (draft->GetSending()) {
        kit::AlertRequest request;
        request.message = LocalizedString("ALERTS_CantEditMessageWhileSending", "Alerts");
        request.informative = LocalizedString("ALERTE_CantEditMessageWhileSending", "Alerts");
        request.buttons = {"OK"};
        kit::Services::alerts().runModal(request);
        return nullptr;
    }
    MessageWindowController* composer = makeComposer();
    composer->SetIsNewObject(isNew);
    composer->setDraftObject(draft);
    composer->showWindow();
    return composer;
}

std::vector<MessageWindowController*> ComposerWindows::composers() const
{
    std::vector<MessageWindowController*> open;
    for (const QPointer<MessageWindowController>& composer : fComposers)
        if (composer)
            open.push_back(composer.data());
    return open;
}

void ComposerWindows::composerClosed(MessageWindowController* composer)
{
    std::erase_if(fComposers, [composer](const QPointer<MessageWindowController>& held) {
        return held.isNull() || held.data() == composer;
    });
}

void ComposerWindows::closeAllForQuit(std::function<void(bool proceed)> done)
{
    closeNext(std::make_shared<std::function<void(bool)>>(std::move(done)));
}

void ComposerWindows::closeNext(std::shared_ptr<std::function<void(bool)>> done)
{
    // Composers already closing (their windows hidden) are not asked again.
    MessageWindowController* next = nullptr;
    for (MessageWindowController* composer : composers())
        if (composer->isVisible()) {
            next = composer;
            break;
        }
    if (next == nullptr) {
        if (*done)
            (*done)(true);
        return;
    }
    // With two visible composers, a true from the first leads to the second, and a true from that
    // one to done(true). After a false, composers closed earlier stay closed. A composer must be
    // hidden or gone when it reports true, or the next step would pick it again.
    next->requestClose([this, done](bool closed) {
        if (!closed) {
            if (*done)
                (*done)(false);
            return;
        }
        closeNext(done);
    });
}

}  // namespace varn::ui
