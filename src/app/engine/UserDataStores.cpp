#include "app/engine/UserDataStores.h"

#include "store/CAccountObject.h"
#include "store/CAliasObject.h"
#include "store/CColorObject.h"
#include "store/CFilterObject.h"
#include "store/CLocationObject.h"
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
    CAccountObject::Close();
    CAliasObject::Close();
    CSignatureObjectList::Close();
    CColorObjectList::Close();
    CFilterObject::Close();
    CMailUIDLObjectList::Close();
}

}  // namespace varn
