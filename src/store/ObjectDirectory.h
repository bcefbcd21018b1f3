// Where references by ID find their targets: the program's message-set list
// and account list.  Each list registers itself here when it is made and
// unregisters when it goes; references resolved while a list is missing
// fail with kNilPointerErr.
#pragma once

namespace varn {

class CVarnObjectList;

class ObjectDirectory {
public:
    static void SetMessageSetList(CVarnObjectList* list);
    static CVarnObjectList* GetMessageSetList();
    static void SetAccountList(CVarnObjectList* list);
    static CVarnObjectList* GetAccountList();
};

}  // namespace varn
