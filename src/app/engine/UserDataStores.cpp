#include "app/engine/UserDataStores.h"

#include "rules/CFilterObject.h"
#include "rules/CLocationObject.h"
#include "sets/CMessageSetBase.h"
#include "store/CAccountObject.h"
#include "store/CAliasObject.h"
#include "store/CColorObject.h"
#include "store/CMailUIDLObject.h"
#include "store/CPreferenceObjectList.h"
#include "store/CSignatureObject.h"
#include "store/CSnippetObject.h"
#include "store/UserDataFiles.h"

namespace varn {

void OpenUserDataStores()
{
    CAccountObject::Init(UserDataFileURL("Accounts"));
    CPreferenceObjectList::Init(UserDataFileURL("Settings"));
    // The message sets and their standard boxes, the Errors box among them.
    CMessageSetBase::Init(UserDataFileURL("MessageSetList"));
    CMailUIDLObjectList::Init(UserDataFileURL("Mail UIDL"));
    CSignatureObjectList::Init(UserDataFileURL("Signatures"));
    CAliasObject::Init(UserDataFileURL("Aliases"));
    CColorObjectList::Init(UserDataFileURL("Colors"));
    CFilterObject::Init(UserDataFileURL(kRulesFileName));
    CLocationObject::Init(UserDataFileURL(kLocationsFileName));
    CSnippetObjectList::Init(UserDataFileURL("Snippets"));
}

void CloseUserDataStores()
{
    // The set list closes first: its closing writes may still log errors.
    CMessageSetBase::Close();
    CAccountObject::Close();
    CAliasObject::Close();
    CSignatureObjectList::Close();
    CColorObjectList::Close();
    CFilterObject::Close();
    CMailUIDLObjectList::Close();
}

}  // namespace varn
