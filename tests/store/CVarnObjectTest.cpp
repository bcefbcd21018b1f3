/*
 * Checks single objects: properties read and set by key and four-character type, names copied into
 * buffers of limited size, the hexadecimal and text fields of a record line, and the comparators
 * used for sorting. Items are made through a list and belong to it, so a test that needs one
 * creates the list first and hands the item over. An unsupported key gives a false answer and a
 * debug message, whereas corrupt record text throws an error code, which Thrown turns into a value
 * that can be compared.
 */
#include "store/CVarnObject.h"
#include "store/ObjectComparators.h"
#include "store/RecordFields.h"
#include "store/StoreTestKinds.h"

#include <gtest/gtest.h>

#include "support/Thrown.h"

#include <cstring>

using namespace varn;
using namespace varn::test;

using varn::test::Thrown;

TEST(CVarnObject, PropertyConventionForWrongKeysAndTypes)
{
    TestList list;
    TestItem* item = list.Make("Item");
    list.AddObjectNoWrite(item);

    struct Case {
        const char* what;
        bool set;
        PropertyKey key;
        TypeCode type;
        bool expected;
        const char* message;   // null: no debug message
    };
    // The last case differs from the others: an unknown type code for the name answers true and
    // logs nothing, yet writes nothing either. A caller cannot tell from the result alone that its
    // buffer was filled.
    const Case cases[] = {
        {"colour cannot be set on the base", true, kPropColor, 'cRGB', false, "CVarnObject::setValue: Unsupported tag"},
        {"ID read as short", false, kPropID, 'shor', false, "CVarnObject::getValue: Wrong tag"},
        {"ID set as short", true, kPropID, 'shor', false, "CVarnObject::setValue: Wrong tag"},
        {"unknown key read", false, 7999, 'long', false, "CVarnObject::getValue: Unsupported tag"},
        {"state other than 0 or 1", true, kPropState, 'TEXT', false, "CVarnObject::setValue: Bad state"},
        {"name with a code the string does not know", false, kPropName, 'long', true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedDebugMessages debug;
        const std::uint64_t pending = list.GetPendingChanges();
        std::uint8_t buffer[8];
        // The fives serve two purposes: they show a write into the buffer, and as input they are a
        // state other than 0 or 1.
        std::memset(buffer, 5, sizeof buffer);
        const bool result = c.set ? item->setValue(c.key, c.type, buffer) : item->getValue(c.key, c.type, buffer, sizeof buffer);
        EXPECT_EQ(result, c.expected);
        if (c.message) {
            ASSERT_EQ(debug.messages.size(), 1u);
            EXPECT_EQ(debug.messages[0], c.message);
        } else {
            EXPECT_TRUE(debug.messages.empty());
        }
        // Nothing was changed or written into the destination.
        EXPECT_EQ(list.GetPendingChanges(), pending);
        for (std::uint8_t b : buffer)
            EXPECT_EQ(b, 5);
    }
    EXPECT_EQ(std::string(item->GetName().c_str()), "Item");
    EXPECT_EQ(item->GetState(), kObjectLive);

    // A null value answers false without a message.
    CapturedDebugMessages debug;
    EXPECT_FALSE(item->getValue(kPropID, 'long', nullptr, 4));
    EXPECT_FALSE(item->setValue(kPropID, 'long', nullptr));
    EXPECT_TRUE(debug.messages.empty());

    // The base colour is black.
    RGBColor16 color{1, 2, 3};
    EXPECT_TRUE(GetProperty(*item, kPropColor, 'cRGB', color));
    // The components are unsigned, so their sum is 0 only if each of them is 0.
    EXPECT_EQ(color.red + color.green + color.blue, 0);
}

TEST(CVarnObject, SuccessfulSetMarksDirtyAndRaisesPendingOnce)
{
    TestList list;
    TestItem* item = list.Make("Item");
    list.AddObjectNoWrite(item);   // new objects are pending until written
    ASSERT_EQ(list.GetPendingChanges(), 1u);
    list.CommitChanges(true);      // no file: nothing is written, still pending
    ASSERT_EQ(list.GetPendingChanges(), 1u);

    TestList other;
    // Made by the list but not added yet; its changes are nevertheless counted in that list's
    // pending changes.
    TestItem* fresh = other.Make("");
    const std::int32_t id = 44;
    EXPECT_TRUE(fresh->setValue(kPropID, 'long', &id));
    EXPECT_TRUE(fresh->IsDirty());
    EXPECT_TRUE(fresh->setValue(kPropName, 'cstr', "two\tlines\nhere"));
    // Two properties were set, but the count goes up once for each object and not once for each
    // change.
    EXPECT_EQ(other.GetPendingChanges(), 1u);
    EXPECT_STREQ(fresh->GetName().c_str(), "two lines here");
    // Added at the end so that the list owns the item and releases it.
    other.AddObjectToList(fresh);
}

TEST(CVarnObject, StringReadsNeverExceedTheCallersBuffer)
{
    TestList list;
    // The literal is split before the last letter because "e" is a hexadecimal digit and would
    // otherwise be taken into the \x9F escape.
    TestItem* item = list.Make("Gr\xC3\xBC\xC3\x9F" "e");   // "Grüße": 7 bytes
    list.AddObjectNoWrite(item);

    char small[6];
    std::memset(small, 'x', sizeof small);
    // Four bytes leave room for three and the terminator. The third would be the first half of the
    // two-byte character, so the copy stops after two.
    EXPECT_TRUE(item->getValue(kPropName, 'cstr', small, 4));
    EXPECT_STREQ(small, "Gr");   // cut before the two-byte character
    EXPECT_EQ(small[4], 'x');

    // Here the first byte holds the length and there is no terminator, so four bytes of text fit
    // and the two-byte character is complete.
    unsigned char pstr[5];
    EXPECT_TRUE(item->getValue(kPropName, 'pstr', pstr, sizeof pstr));
    EXPECT_EQ(pstr[0], 4);
    EXPECT_EQ(std::memcmp(pstr + 1, "Gr\xC3\xBC", 4), 0);

    const char* own = nullptr;
    EXPECT_TRUE(GetProperty(*item, kPropName, 'strp', own));
    // This type hands out the object's own text pointer, not a copy, so it must not be freed or
    // kept beyond the object.
    EXPECT_EQ(own, item->GetName().c_str());

    CString copy;
    EXPECT_TRUE(GetProperty(*item, kPropName, 'strC', copy));
    EXPECT_TRUE(copy == item->GetName());
    CapturedDebugMessages debug;
    EXPECT_FALSE(item->getValue(kPropName, 'strC', &copy, 2));   // too small for a CString
}

TEST(CVarnObject, HexFields)
{
    struct Case {
        const char* text;
        // Wide enough for FFFFFFFF as a positive number, which leaves -1 free to mark corrupt
        // input.
        std::int64_t value;   // -1: corrupt
    };
    // One to eight hexadecimal digits are accepted and nothing else. For example, A1F is 10 * 256
    // + 1 * 16 + 15 = 2591, while a ninth digit, a leading space or a sign counts as corrupt.
    const Case cases[] = {
        {"00000A1F", 2591}, {"a", 10}, {"FFFFFFFF", 4294967295LL}, {"0", 0},
        {"12G4", -1}, {"", -1}, {"123456789", -1}, {" 1", -1}, {"-1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.value < 0)
            EXPECT_EQ(Thrown([&] { hexstring(c.text); }), kCorruptErr);
        else
            EXPECT_EQ(hexstring(c.text), c.value);
    }
    EXPECT_EQ(hexstring_64("7FFFFFFFFFFFFFFF"), INT64_MAX);
    EXPECT_EQ(Thrown([] { hexstring_64("10000000000000000"); }), kCorruptErr);

    EXPECT_EQ(CVarnObject::PeekAtID("0000002A\t0\tname\t"), 42);
    // The ID is a field like the others: without the tab that ends it, it is corrupt.
    EXPECT_EQ(Thrown([] { CVarnObject::PeekAtID("0000002A"); }), kCorruptErr);
}

TEST(CVarnObject, TextFieldsNeverBreakARecord)
{
    // Texts that did not pass a CString setter (pool copies) are cleaned as
    // they are written.
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    // The tab, both kinds of line break and the control character each become a space, because
    // tabs and line breaks separate fields and records. A null text is written as an empty field,
    // so the number of fields stays the same.
    PrintTextField(stream, "a\tb\nc\rd\x01");
    PrintTextField(stream, nullptr);
    std::rewind(stream);
    char written[32] = {};
    const std::size_t got = std::fread(written, 1, sizeof written - 1, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(written, got), "a b c d \t\t");
}

TEST(CVarnObject, RecordParserEnds)
{
    struct Case {
        const char* text;
        bool embedded;
        bool good;
        std::size_t length;
    };
    // The good record has 8 + 1 + 1 + 1 + 4 + 1 = 16 characters with its tabs. A line of its own
    // adds one for the line break; an embedded record adds one for the tab of the empty field that
    // closes it, so both lengths are 17.
    const Case cases[] = {
        {"0000000A\t0\tname\t", false, true, 17},          // counts the cut line break
        {"0000000A\t0\tname\tmore", false, false, 0},       // something after the last field
        {"0000000A\t0\tname", false, false, 0},             // no TAB after the last field
        {"0000000A\t2\tname\t", false, false, 0},           // bad state
        {"0000000A\t0\tname\t\t0000000B\t", true, true, 17},
        {"0000000A\t0\tname\t0000000B\t", true, false, 0},  // no empty field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The parser is given a writable buffer, so each case works on its own copy and not on the
        // literal.
        std::string text = c.text;
        RecordParser parser(text.data(), c.embedded);
        // The whole parse runs inside the call because different cases fail at different steps.
        // The length is checked only when the parse succeeded.
        const OSErr err = Thrown([&] {
            EXPECT_EQ(parser.Hex32(), 10);
            parser.State();
            EXPECT_STREQ(parser.Text(), "name");
            parser.End();
        });
        EXPECT_EQ(err, c.good ? kNoErr : kCorruptErr);
        if (c.good) {
            EXPECT_EQ(parser.Length(), c.length);
        }
    }
}

TEST(CVarnObject, ObjectsAreReleasedOnlyByTheirList)
{
    CapturedDebugMessages debug;
    {
        TestList list;
        TestItem* item = list.Make("x");
        list.AddObjectNoWrite(item);
        CVarnObject* asBase = item;
        delete asBase;   // refused: the object stays with the list, intact
        EXPECT_EQ(list.GetObject(1), item);
        // The name can still be read, so the refusal takes effect before a destructor has emptied
        // the object.
        EXPECT_STREQ(list.GetObject(1)->GetName().c_str(), "x");
    }
    // Counted after the list is gone: the list's own release of the item must not go through the
    // refused delete and log a second message.
    ASSERT_EQ(debug.messages.size(), 1u);
    EXPECT_EQ(debug.messages[0], "CVarnObject::operator delete: Can't explicitly delete CVarnObject");

    // Without a list there is nowhere to create the object, so the allocation throws instead of
    // returning null.
    EXPECT_EQ(Thrown([] { new (static_cast<CVarnObjectList*>(nullptr)) TestItem(nullptr); }), kNilPointerErr);
}

TEST(CVarnObject, WriteStateNeedsARecord)
{
    TestList list;
    TestItem* item = list.Make("x");
    list.AddObjectNoWrite(item);
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(item->WriteState(stream));
    EXPECT_FALSE(item->CommitChanges(stream));
    EXPECT_EQ(std::ftell(stream), 0);
    // The position alone could be 0 after a seek back to the start, so the length of the file is
    // checked as well.
    std::fseek(stream, 0, SEEK_END);
    EXPECT_EQ(std::ftell(stream), 0);
    std::fclose(stream);
}

// ---------------------------------------------------------------------------
// Comparators

TEST(ObjectComparators, StringComparatorTreatsMissingTextAsEqual)
{
    TestList list;
    TestItem* alpha = list.Make("alpha");
    TestItem* beta = list.Make("BETA");
    list.AddObjectNoWrite(alpha);
    list.AddObjectNoWrite(beta);
    CObjectStringComparator comparator;
    comparator.SetTagType(kPropName, 'strp');
    // The comparator receives the addresses of the item pointers, as a list stores them, and 8 is
    // the size of such a pointer. Compared by plain bytes, "BETA" would come before "alpha";
    // ignoring case puts it after.
    EXPECT_LT(comparator.Compare(&alpha, &beta, 8, 8), 0);
    EXPECT_FALSE(comparator.IsEqualTo(&alpha, &beta, 8, 8));

    // A key the objects do not have gives no text.
    CapturedDebugMessages debug;
    comparator.SetTagType(7999, 'strp');
    // Missing text counts as equal for ordering but not as a match, so the two calls disagree here
    // on purpose and neither can replace the other.
    EXPECT_EQ(comparator.Compare(&alpha, &beta, 8, 8), 0);
    EXPECT_FALSE(comparator.IsEqualTo(&alpha, &beta, 8, 8));
}

TEST(ObjectComparators, LongComparatorOrdersAsUnsigned)
{
    TestList list;
    TestItem* minusOne = list.Make("a", -1, -1);
    TestItem* top = list.Make("b", 32767, 5);
    list.AddObjectNoWrite(minusOne);
    list.AddObjectNoWrite(top);
    CObjectLongComparator comparator;
    comparator.SetTagType(kPropOrder, 'shor');
    // As an unsigned short -1 is 65535, which comes after 32767.
    EXPECT_GT(comparator.Compare(&minusOne, &top, 8, 8), 0);
    comparator.SetTagType(kPropValue, 'long');
    EXPECT_GT(comparator.Compare(&minusOne, &top, 8, 8), 0);   // 0xFFFFFFFF after 5, no overflow
    EXPECT_LT(comparator.Compare(&top, &minusOne, 8, 8), 0);
}

TEST(ObjectComparators, RawStringComparator)
{
    CStringComparator comparator;
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Length decides only when the shared part is the same: "abc" comes before "abcd", but "abd"
    // comes after it although it is shorter.
    const Case cases[] = {{"abc", "abcd", -1}, {"abcd", "abc", 1}, {"abc", "abc", 0}, {"abd", "abcd", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const std::int32_t result =
            comparator.Compare(c.a, c.b, std::uint32_t(std::strlen(c.a)), std::uint32_t(std::strlen(c.b)));
        // Reduces the result to -1, 0 or 1, since its sign is what counts and not its size.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
    // Only as many characters as the key has are compared, so a longer text matches its own
    // beginning. The full comparison above puts the same two texts in order instead.
    EXPECT_EQ(comparator.CompareToKey("abcd", 4, "abc"), 0);   // begins with the key
    EXPECT_TRUE(comparator.IsEqualToKey("abcd", 4, "abc"));
    EXPECT_GT(comparator.CompareToKey("abd", 3, "abc"), 0);
}
