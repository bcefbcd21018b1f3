/*
 * Passes each request of the preferences window straight to the program's account list, message
 * sets, group lists, network manager, mail handler or mail tasks. The two classes keep no state
 * here: every call looks up its target afresh through a static function, so nothing is cached
 * between calls.
 */
#include "ui/prefs/PrefsSeams.h"

#include "network/MailCheck.h"
#include "network/MailRetrieval.h"
#include "network/NetworkManager.h"
#include "network/TMailTask.h"
#include "sets/CGroupList.h"
#include "sets/CMessageSetList.h"
#include "store/CAccountObject.h"
#include "store/ObjectDirectory.h"

namespace varn::ui::prefs {

ServerPrefsEngine::~ServerPrefsEngine() = default;

CAccountObjectList* ServerPrefsEngine::accounts() { return CAccountObject::GetAccountList(); }

void ServerPrefsEngine::syncAccounts()
{
    // The cast gives null both when there is no set list and when the list is of another type; in
    // either case the call does nothing.
    if (auto* sets = dynamic_cast<CMessageSetList*>(ObjectDirectory::GetMessageSetList()))
        sets->SyncAccounts();
}

void ServerPrefsEngine::makeGroupLists(CAccountObject* account) { CGroupList::NewListForAccount(account); }

void ServerPrefsEngine::deleteGroupLists(CAccountObject* account) { CGroupList::DeleteListForAccount(account); }

void ServerPrefsEngine::renameGroupLists(CAccountObject* account) { CGroupList::UpdateFileNameForAccount(account); }

void ServerPrefsEngine::groupsWillClear(CAccountObject* account) { CGroupList::AccountGoingAway(account); }

void ServerPrefsEngine::updateThreadsForAccount(CAccountObject* account)
{
    NetworkManager::sharedNetworkManager().updateThreadsForAccount(account);
}

MailTester::~MailTester() = default;

void MailTester::smtpTest() { MailHandler::handler().smtpTest(); }

void MailTester::checkMail() { MailHandler::handler().checkMail(); }

// The text is read from the task class, not from this object, so it does not matter which tester
// started the send.
std::string MailTester::lastSendFailure() { return TSMTPTask::LastFailure(); }

std::string MailTester::lastCheckFailure() { return TPOPTask::LastFailure(); }

PrefsListEditor::~PrefsListEditor() = default;

}  // namespace varn::ui::prefs
