// The command journeys' own steps over the shared news steps: the composer
// and raw-source windows shown, and a whole first subscription.
#pragma once

#include "acceptance/support/NewsSteps.h"
#include "acceptance/support/ProgramDriver.h"

#include <QString>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class QAbstractItemView;
class QWebEngineView;

namespace varn::ui {
class MessageWindowController;
}

namespace varn::acceptance::news {

// The text of the shown raw-source window, empty without one.
QString rawSourceShown();
// The shown composer window, null without one.
ui::MessageWindowController* shownComposer();

// The whole first subscription of a start: the group list opened, the
// groups found in it and subscribed, the latest headers asked for.
void subscribeAndGetLatest(ProgramRun& run, const std::vector<std::string>& names, const QString& description);

}  // namespace varn::acceptance::news
