// How a start ends when it does not go through the quit's questions (a
// session that ends, a step of a journey that failed): windows that hold
// the program's sets open let go of them before the sets are closed.
#include "acceptance/support/ProgramDriver.h"

#include "ui/composer/MessageWindowController.h"

#include <gtest/gtest.h>

namespace varn::acceptance {
namespace {

ui::MessageWindowController* shownComposer()
{
    for (QWidget* window : shownWindows())
        if (auto* composer = dynamic_cast<ui::MessageWindowController*>(window))
            return composer;
    return nullptr;
}

TEST(ProgramEnd, AComposerStillOpenGoesBeforeTheSetsItHolds)
{
    Profile profile;
    {
        ProgramRun run(profile);
        run.chooseMenuItem(QStringLiteral("File"), QStringLiteral("New Post"));
        ASSERT_EVENTUALLY(shownComposer() != nullptr) << describeScreen();
        // The start ends here, the composer open.
    }
    // The next start opens the same profile and quits in order.
    ProgramRun again(profile);
    ASSERT_NE(again.browserWindow(), nullptr) << describeScreen();
    again.quitWithMenu();
}

}  // namespace
}  // namespace varn::acceptance
