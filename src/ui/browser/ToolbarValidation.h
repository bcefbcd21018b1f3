// Which browser toolbar items are enabled, decided from a snapshot of the
// displayed set, the list's selection and the connections.  The snapshot
// holds flags only, so a validation pass costs the same for any set size.
#pragma once

#include <QString>

namespace varn::ui::browser {

struct ToolbarContext {
    bool hasSet = false;
    bool outgoing = false;      // the outbox or the sent box
    bool nzb = false;
    bool subscription = false;
    bool paused = false;        // set property 8201
    bool queued = false;        // set property 8120 above 0
    bool updating = false;      // a header update of the set runs
    bool selection = false;
    bool setActive = false;     // the set has active connections
    bool setPausedConnections = false;
    bool anyActive = false;     // some connection of any set is active
    bool anyPaused = false;
    bool busy = false;          // a connection is busy
    int mode = 0;
    int viewIndex = 0;
    bool postProcessable = false;  // the first selection's content is above 2
};

// The first matching rule decides; any identifier without a rule is
// enabled.
bool ToolbarIdentifierEnabled(const QString& identifier, const ToolbarContext& context);

}  // namespace varn::ui::browser
