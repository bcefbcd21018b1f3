// One widgets application for the whole interface test program: fonts, painting
// on images and keyboard state need it.  Tests run with the offscreen
// platform plugin.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        fApp = std::make_unique<QApplication>(fArgc, fArgv);
    }
    void TearDown() override { fApp.reset(); }

private:
    int fArgc = 1;
    char fName[16] = "ui_tests";
    char* fArgv[2] = {fName, nullptr};
    std::unique_ptr<QApplication> fApp;
};

const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
