// What the headers and header lists need of the rest of the program beyond
// their own message set: numbered preferences and user defaults, account
// names for error captions, message sets by ID, the partial-files folder
// and the thread-tree window.  The base class answers from the program's
// stores (the settings list, the user defaults, the set and account lists);
// the mail account's servers have no store yet and answer empty.  Tests
// install a double.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace varn {

class CThreadTreeEntry;
class HeaderMessageSet;

// The numbered preference read by the trees when an entry gets its second
// reply.
inline constexpr std::int32_t kPrefCollapseOnSecondReply = 3107;
// The user-defaults key of the collapse state that lists start with.
inline constexpr const char* kCollapseThreadsByDefaultKey = "CollapseThreadsByDefault";

class HeaderServices {
public:
    virtual ~HeaderServices();

    // The stored value of a boolean numbered preference (the settings
    // list's GetOldValue); false when it has none.
    virtual bool GetBooleanPreference(std::int32_t number);
    // The user default "CollapseThreadsByDefault".
    virtual bool CollapseThreadsByDefault();

    // The name (property 7002) of the news account with the ID in the
    // account list; empty when unknown.
    virtual std::string NewsAccountName(std::int32_t accountID);
    // The mail account's SMTP server (property 7317) and incoming server
    // (property 7311); empty when there is no mail account.
    virtual std::string MailAccountSMTPServer();
    virtual std::string MailAccountIncomingServer();

    // The message set with the ID in the message-set list, or none.
    virtual HeaderMessageSet* FindMessageSet(std::int32_t setID);

    // The folder that holds the part files of multi-part downloads
    // (preference 3134 through the preferences bridge); empty when unknown.
    virtual std::filesystem::path PartialFilesFolder();

    // Asks the thread-tree window to redraw the entry when it shows it;
    // main thread only.
    virtual void RefreshThreadTreeEntry(CThreadTreeEntry* entry);
};

// The installed services (the base class's defaults when none is).
HeaderServices& GetHeaderServices();
// Installs services (null restores the defaults) and returns the previous
// ones.  Install before other threads use headers; the object must outlive
// its use.
HeaderServices* SetHeaderServices(HeaderServices* services);

}  // namespace varn
