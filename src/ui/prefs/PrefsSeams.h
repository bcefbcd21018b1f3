// What the preferences window reaches outside itself: the engine's account
// bookkeeping (NZB sets, group lists, the network threads), the mail
// handler's tests, and the list editors of later panes.  The program uses
// the engine's implementations; tests record what they are asked.
#pragma once

#include <string>

namespace varn {
class CAccountObject;
class CAccountObjectList;
}  // namespace varn

namespace varn::ui::prefs {

class ServerPrefsEngine {
public:
    virtual ~ServerPrefsEngine();

    // The program's account list (null when it is not open).
    virtual CAccountObjectList* accounts();
    // Every NZB set re-reads its accounts.
    virtual void syncAccounts();
    // The three group lists of a new news account.
    virtual void makeGroupLists(CAccountObject* account);
    // The account's group lists and their files go away.
    virtual void deleteGroupLists(CAccountObject* account);
    // The group-list files follow the account's host.
    virtual void renameGroupLists(CAccountObject* account);
    // The windows showing the account's groups let go of them.
    virtual void groupsWillClear(CAccountObject* account);
    // The news and update threads take the account's stored settings.
    virtual void updateThreadsForAccount(CAccountObject* account);
};

class MailTester {
public:
    virtual ~MailTester();
    // A real send of the test mail to the "SMTPToAddress" address.
    virtual void smtpTest();
    // A real mail check with the mail account rebuilt from the settings.
    virtual void checkMail();
    // What the last failed send was told: the server's own words, or the
    // program's text of the error; empty after a send that went well.
    virtual std::string lastSendFailure();
    // What the last failed mail check was told, likewise.
    virtual std::string lastCheckFailure();
};

// A list editor of a pane (identities, signatures, snippets, rules): told
// when its pane is shown, left, or the window closes.
class PrefsListEditor {
public:
    virtual ~PrefsListEditor();
    // The pane is shown: a new, default-named object gets the focus.
    virtual void selectNewObject() {}
    // Saves the object being edited (the pane is left or the window
    // closes).
    virtual void saveEditedObject() {}
    // The window closed: the list is sorted by name and the editor
    // selects the object it shows again.
    virtual void selectDisplayedObject() {}
    // Asked to add a new object and focus it (the identities' "add").
    virtual void addNewObject() {}
    // Asked to show one object (a snippet or rule ID; isNew for rules).
    virtual void selectObjectID(int /*id*/, bool /*isNew*/) {}
};

}  // namespace varn::ui::prefs
