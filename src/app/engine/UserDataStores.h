// The stores of the UserData folder, opened once at start-up (after the data
// folders exist) and closed at quit, each on its file of that folder.
//
// Start-up order: "Accounts", "Settings", "Mail UIDL", "Signatures",
// "Aliases", "Colors", "Rules", "Locations", "Snippets" (the newsgroups and
// the set list open after the settings, the article ranges and group lists
// after the snippets).  A store that cannot be read is logged
// and start-up goes on with it empty.
//
// Quit order: accounts, identities, signatures, colours, rules, mail unique
// IDs (after the set list).  The locations, the snippets and the settings
// stay open until the program ends.
#pragma once

namespace varn {

void OpenUserDataStores();
void CloseUserDataStores();

}  // namespace varn
