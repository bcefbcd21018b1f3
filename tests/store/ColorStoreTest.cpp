/*
 * Checks the colour list through its class-level calls: the built-in colours, picked colours that
 * get IDs of their own, property access by type, and recovery from a damaged file. A test writes
 * the Colors file first if it needs one, then calls Open, since the list reads the file at that
 * point. The list is shared by the whole process rather than owned by a test, so the fixture
 * closes it at the end, and a restart is played through by Close followed by Open.
 */
#include "store/CColorObject.h"
#include "store/StoreKindsFixture.h"

#include <cmath>

using namespace varn;
using namespace varn::test;

namespace {

// The tolerance is smaller than one 8-bit channel step (1/255 is about 0.0039), so rounding is
// forgiven while neighbouring hex values still count as different. Alpha must match exactly.
bool Near(const RGBColor& a, const RGBColor& b)
{
    return std::fabs(a.red - b.red) < 0.003 && std::fabs(a.green - b.green) < 0.003 &&
           std::fabs(a.blue - b.blue) < 0.003 && a.alpha == b.alpha;
}

class ColorStore : public StoreKindsTest {
protected:
    // Closing here also covers a test that an ASSERT ended early; otherwise the next test would
    // start with this one's colours loaded.
    ~ColorStore() override { CColorObjectList::Close(); }
    void Open() { CColorObjectList::Init(File("Colors")); }
    std::filesystem::path file = File("Colors");
};

}  // namespace

TEST_F(ColorStore, BuiltInColoursAndIDsWithoutAColour)
{
    // Hex 14 is 20, the ID looked up at the end of this test.
    WriteText(file, StoreHeader(1, 1, 0x14) + "00000014\t#102030\t0000\t\n");
    Open();
    const struct {
        int index;
        RGBColor background;
        RGBColor text;
    } table[] = {
        {1, {0.85, 0.95, 0.74, 1}, {0.66, 0.77, 0.24, 1}}, {2, {0.99, 0.95, 0.70, 1}, {0.85, 0.73, 0.24, 1}},
        {3, {0.98, 0.84, 0.64, 1}, {0.95, 0.62, 0.29, 1}}, {4, {0.96, 0.68, 0.65, 1}, {0.84, 0.29, 0.19, 1}},
        {5, {0.85, 0.77, 0.91, 1}, {0.57, 0.45, 0.64, 1}}, {6, {0.70, 0.83, 0.98, 1}, {0.33, 0.53, 0.78, 1}},
        {7, {0.82, 0.85, 0.88, 1}, {0.50, 0.55, 0.61, 1}},
    };
    // Backgrounds sit at IDs 1 to 7 and the matching text colours seven higher: index 3 has its
    // background at ID 3 and its text colour at ID 10.
    for (const auto& row : table) {
        ASSERT_NE(CColorObjectList::GetNSColorForID(row.index), nullptr);
        ASSERT_NE(CColorObjectList::GetNSColorForID(row.index + 7), nullptr);
        EXPECT_EQ(*CColorObjectList::GetNSColorForID(row.index), row.background) << row.index;
        EXPECT_EQ(*CColorObjectList::GetNSColorForID(row.index + 7), row.text) << row.index;
        // Pointers are compared here, not values: the default must be the very object the ID
        // lookup returns.
        EXPECT_EQ(CColorObjectList::GetDefaultColor(row.index, true), CColorObjectList::GetNSColorForID(row.index));
        EXPECT_EQ(CColorObjectList::GetDefaultColor(row.index, false),
                  CColorObjectList::GetNSColorForID(row.index + 7));
    }
    for (int id : {0, -1, -20, 15, 16, 19, 21})
        EXPECT_EQ(CColorObjectList::GetNSColorForID(id), nullptr) << id;
    // Index 8 must be refused even though ID 8 exists, because that ID is the text colour of index
    // 1.
    for (int index : {0, 8})
        EXPECT_EQ(CColorObjectList::GetDefaultColor(index, true), nullptr) << index;
    ASSERT_NE(CColorObjectList::GetNSColorForID(20), nullptr);
    EXPECT_TRUE(Near(*CColorObjectList::GetNSColorForID(20), colorWithHexString("#102030")));
}

TEST_F(ColorStore, APickedColourIsMadeOnceFromID20AndSurvivesARestart)
{
    // The highest ID in the file is 3, so getting 20 below shows that picked colours start at 20
    // instead of following on with 4.
    WriteText(file, StoreHeader(1, 1, 3) + "00000003\t#000000\t0000\t\n");
    Open();
    const RGBColor orange = colorWithHexString("#ff8000");
    EXPECT_EQ(CColorObjectList::GetObjectByColor(orange, false), nullptr);
    CColorObject* first = CColorObjectList::GetObjectByColor(orange, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetID(), 20);
    EXPECT_EQ(CColorObjectList::GetObjectByColor(orange, true), first);
    // The new record is in the file while the list is still open, and asking twice for orange
    // added one line, not two.
    EXPECT_EQ(RecordLines(file), (std::vector<std::string>{"00000003\t#000000\t0000\t", "00000014\t#ff8000\t0000\t"}));

    CColorObjectList::Close();
    Open();
    ASSERT_NE(CColorObjectList::GetNSColorForID(20), nullptr);
    EXPECT_TRUE(Near(*CColorObjectList::GetNSColorForID(20), orange));
    EXPECT_EQ(CColorObjectList::GetObjectByColor(colorWithHexString("#00ff00"), true)->GetID(), 21);
}

TEST_F(ColorStore, PropertiesAndTheirTypes)
{
    Open();
    CColorObject* color = CColorObjectList::GetObjectByColor(colorWithHexString("#336699"), true);
    char text[16] = {};
    EXPECT_TRUE(color->getValue(kPropColorText, 'cstr', text, sizeof text));
    EXPECT_STREQ(text, "#336699");
    const std::int16_t value = 0x1234;
    EXPECT_TRUE(color->setValue(kPropColorValue, 'shor', &value));
    std::int16_t read = 0;
    EXPECT_TRUE(GetProperty(*color, kPropColorValue, 'shor', read));
    EXPECT_EQ(read, 0x1234);
    // The value is a 16-bit 'shor'; asking for it or setting it as 'long' is refused and leaves
    // one debug message each, in call order.
    std::int32_t wide = 0;
    EXPECT_FALSE(GetProperty(*color, kPropColorValue, 'long', wide));
    EXPECT_FALSE(color->setValue(kPropColorValue, 'long', &wide));
    EXPECT_EQ(debug.messages,
              (std::vector<std::string>{"CColorObject::getValue: Wrong type", "CColorObject::setValue: Wrong type"}));

    // A text that names no colour gives none.
    EXPECT_TRUE(color->setValue(kPropColorText, 'cstr', "none"));
    EXPECT_EQ(color->GetColor(), nullptr);
}

TEST_F(ColorStore, DamagedRecordsAndAFailedOpen)
{
    // A record without its trailing TAB is damaged and skipped.
    WriteText(file, StoreHeader(1, 2, 0x15) + "00000014\t#ff0000\t0000\t\n00000015\t#00ff00\t0000\n");
    Open();
    EXPECT_NE(CColorObjectList::GetNSColorForID(20), nullptr);
    EXPECT_EQ(CColorObjectList::GetNSColorForID(21), nullptr);
    // One damaged record among good ones is not reported as an error.
    EXPECT_TRUE(errors.entries.empty());
    CColorObjectList::Close();

    // A file that cannot be read is logged and left alone until the first
    // write, which keeps it as a damaged copy and writes the file anew.
    const std::string damaged = "not a header\n";
    WriteText(file, damaged);
    Open();
    EXPECT_TRUE(Logged(527, "Problem reading custom colors defined in Rules"));
    EXPECT_EQ(ReadText(file), damaged);
    // Passing true makes the missing colour, and that is the first write to the unreadable file.
    // Nothing was loaded from it, so numbering begins at 20 again.
    CColorObject* red = CColorObjectList::GetObjectByColor(colorWithHexString("#ff0000"), true);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->GetID(), 20);
    EXPECT_TRUE(AnyDamagedCopy("Colors"));
    EXPECT_EQ(RecordLines(file), std::vector<std::string>{"00000014\t#ff0000\t0000\t"});
}
