// The part files' folder as the writer chooses it (the download folders)
// and as the assembly reads it (the header settings) is one folder for
// the sub-folder switch on, for a partial folder chosen, and for neither.
#include "bodies/DownloadFolders.h"
#include "headers/HeaderServices.h"
#include "store/CPreferenceObjectList.h"
#include "store/SettingsFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

using namespace varn;
namespace fs = std::filesystem;

namespace {

class PartialFolder : public test::SettingsFixture {
protected:
    PartialFolder() { Start(); }
};

TEST_F(PartialFolder, PartsAreReadFromTheFolderTheyAreWrittenTo)
{
    const fs::path downloads = MakeFolder("Downloads");
    const fs::path chosen = MakeFolder("chosen");
    struct Case {
        bool subFolder;
        bool choosePartial;
        fs::path expected;
    };
    const Case cases[] = {
        {false, false, downloads / "Varnholt_Parts.noindex"},
        {true, false, downloads / "Varnholt_Parts.noindex"},
        {false, true, chosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sub-folder " << c.subFolder << ", chosen " << c.choosePartial);
        StartWithFile("");
        const std::uint8_t subFolder = c.subFolder ? 1 : 0;
        ASSERT_TRUE(CPreferenceObjectList::SetValue(kFolderPrefSubFolderForPartial, 'bool', &subFolder));
        if (c.choosePartial)
            ASSERT_TRUE(CPreferenceObjectList::SetValue(kFolderPrefPartialFolder, 'fsrf', &chosen));
        fs::path written;
        ASSERT_EQ(DownloadFolders::GetPartialDirectory(nullptr, written, 0), 0);
        HeaderSettings settings;
        EXPECT_EQ(settings.PartialFilesFolder(), written);
        EXPECT_EQ(written, c.expected);
    }
}

}  // namespace
