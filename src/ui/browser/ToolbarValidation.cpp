/*
 * Decides whether a toolbar item is enabled, given its identifier and a context of state flags. A
 * hash maps identifiers to small predicates; the lookup picks one and its result is the answer.
 * The predicates read nothing but the context and keep no state, so equal contexts give equal
 * answers and the caller must pass current values.
 */
#include "ui/browser/ToolbarValidation.h"

#include <QHash>

#include <functional>

namespace varn::ui::browser {

namespace {

using Rule = bool (*)(const ToolbarContext&);

// Serves as the base of many rules and as the whole rule for several view items. Rules that test
// hasSet directly, such as the one for Clear, can also hold while outgoing is true.
bool Plain(const ToolbarContext& c) { return c.hasSet && !c.outgoing; }

const QHash<QString, Rule>& Rules()
{
    // Built on the first call and shared afterwards. The lambdas capture nothing, which lets them
    // convert to the function pointer type Rule. With only hasSet and selection true, "Toolbar
    // Download" is enabled; once paused is true as well, it is disabled and "Toolbar Resume NZB"
    // becomes enabled.
    static const QHash<QString, Rule> rules{
        {QStringLiteral("Toolbar Download"),
         [](const ToolbarContext& c) { return Plain(c) && (c.queued || c.selection) && !c.paused; }},
        {QStringLiteral("Toolbar Pause Resume NZB"), [](const ToolbarContext&) { return true; }},
        {QStringLiteral("Toolbar Latest More"), [](const ToolbarContext& c) { return c.subscription && !c.updating; }},
        {QStringLiteral("Toolbar Latest"), [](const ToolbarContext& c) { return c.subscription && !c.updating; }},
        {QStringLiteral("Toolbar More"), [](const ToolbarContext& c) { return c.subscription && !c.updating; }},
        {QStringLiteral("Toolbar Pause NZB"), [](const ToolbarContext& c) { return Plain(c) && c.setActive; }},
        {QStringLiteral("Toolbar Resume NZB"),
         [](const ToolbarContext& c) { return Plain(c) && (c.paused || c.setPausedConnections); }},
        {QStringLiteral("Toolbar Pause Resume"), [](const ToolbarContext& c) { return !c.outgoing; }},
        {QStringLiteral("Toolbar Pause"), [](const ToolbarContext& c) { return c.anyActive; }},
        {QStringLiteral("Toolbar Resume"), [](const ToolbarContext& c) { return c.anyPaused; }},
        {QStringLiteral("Toolbar Expand All"),
         [](const ToolbarContext& c) { return c.hasSet && c.mode == 0 && c.viewIndex != 2; }},
        {QStringLiteral("Toolbar Collapse All"),
         [](const ToolbarContext& c) { return c.hasSet && c.mode == 0 && c.viewIndex != 2; }},
        {QStringLiteral("Toolbar Archive"), [](const ToolbarContext& c) { return c.selection && Plain(c); }},
        {QStringLiteral("Toolbar Copy"), [](const ToolbarContext& c) { return c.selection && Plain(c); }},
        {QStringLiteral("Toolbar Clear"), [](const ToolbarContext& c) { return c.hasSet; }},
        {QStringLiteral("Toolbar View"), Plain},
        {QStringLiteral("Toolbar Mode"), [](const ToolbarContext& c) { return Plain(c) && !c.nzb; }},
        {QStringLiteral("Toolbar View Files"), Plain},
        {QStringLiteral("Toolbar View Collections"), Plain},
        {QStringLiteral("Toolbar View Images"), Plain},
        {QStringLiteral("Toolbar View Text"), Plain},
        {QStringLiteral("Toolbar Text Mode"), Plain},
        {QStringLiteral("Toolbar Files Mode"), Plain},
        {QStringLiteral("Toolbar Flag"), [](const ToolbarContext& c) { return c.selection && Plain(c); }},
        {QStringLiteral("Toolbar Queue UnQueue"), [](const ToolbarContext&) { return true; }},
        {QStringLiteral("Toolbar Queue"), [](const ToolbarContext& c) { return c.selection && c.hasSet; }},
        {QStringLiteral("Toolbar Unqueue"), [](const ToolbarContext& c) { return c.selection && c.hasSet; }},
        {QStringLiteral("Toolbar Delete"), [](const ToolbarContext& c) { return c.selection && c.hasSet; }},
        {QStringLiteral("Toolbar Post Process"),
         [](const ToolbarContext& c) { return c.selection && Plain(c) && c.postProcessable; }},
        {QStringLiteral("Toolbar Action"), [](const ToolbarContext&) { return true; }},
        {QStringLiteral("Toolbar Stop All"), [](const ToolbarContext& c) { return c.busy; }},
    };
    return rules;
}

}  // namespace

// An identifier without a rule counts as enabled, so an item that must be disabled at times needs
// an entry in the table. The match is exact, including case and spaces.
bool ToolbarIdentifierEnabled(const QString& identifier, const ToolbarContext& context)
{
    const auto found = Rules().constFind(identifier);
    // Both calls to Rules() return the same hash, so the iterator may be compared with its end.
    // That test has to come first, since the end iterator must not be dereferenced.
    return found == Rules().constEnd() || (*found)(context);
}

}  // namespace varn::ui::browser
