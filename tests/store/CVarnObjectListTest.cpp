/*
 * Checks object lists with small test items: sorting by a property, adding to a list that is kept
 * sorted, looking objects up, and views that share a master's objects. SortBy also decides where
 * later additions go, so order is checked after sorting and again after adding. Positions start at
 * 1, and a failed search answers 0 or null. Views hold the same object pointers as their master,
 * so a deletion or the master's last close reaches them too.
 */
#include "store/CVarnObjectList.h"
#include "store/ObjectComparators.h"
#include "store/StoreTestKinds.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

using Names = std::vector<std::string>;

// A list holding items named after their position, with the given orders,
// values and marks.
void Fill(TestList& list, const std::vector<std::int16_t>& orders)
{
    for (std::size_t i = 0; i < orders.size(); ++i) {
        TestItem* item = list.Make(std::string(1, char('a' + i)).c_str(), orders[i], orders[i]);
        // Marks run backwards from z, so sorting by mark gives the reverse of the name order and
        // cannot pass by leaving the list untouched.
        item->mark = std::uint8_t('z' - i);
        list.AddObjectNoWrite(item);
    }
}

}  // namespace

TEST(CVarnObjectList, SortByProperty)
{
    struct Case {
        const char* what;
        PropertyKey key;
        TypeCode type;
        bool descending;
        Names expected;
    };
    // Items a..f have orders (and values) 5, -1, 32767, 0, 5, 256.
    const Case cases[] = {
        {"shor as unsigned 16-bit, equal ones keep their order", kPropOrder, 'shor', false, {"d", "a", "e", "f", "c", "b"}},
        {"shor descending", kPropOrder, 'shor', true, {"b", "c", "f", "a", "e", "d"}},
        {"long as unsigned 32-bit", kPropValue, 'long', false, {"d", "a", "e", "f", "c", "b"}},
        {"TEXT by byte", kPropMark, 'TEXT', false, {"f", "e", "d", "c", "b", "a"}},
        {"strp by name", kPropName, 'strp', true, {"f", "e", "d", "c", "b", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestList list;
        Fill(list, {5, -1, 32767, 0, 5, 256});
        list.SortBy(c.key, c.type, c.descending);
        EXPECT_EQ(list.Names(), c.expected);
        EXPECT_TRUE(list.IsKeptSorted());
        EXPECT_EQ(list.IsAscending(), !c.descending);
    }
}

TEST(CVarnObjectList, SortByNameIgnoresCaseAndFinishesWithinFirstLetters)
{
    TestList list;
    for (const char* name : {"beta", "Alpha", "bETA2", "apple", "", "Banana"})
        list.AddObjectNoWrite(list.Make(name));
    list.SortBy(kPropName, 'strp', false);
    // Case is ignored, the empty name comes first, and a name that begins with another one follows
    // it: "beta" comes before "bETA2".
    EXPECT_EQ(list.Names(), (Names{"", "Alpha", "apple", "Banana", "beta", "bETA2"}));
}

TEST(CVarnObjectList, KeptSortedInsertionFollowsDirection)
{
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        TestList list;
        Fill(list, {10, 30, 20});   // a b c
        list.SortBy(kPropOrder, 'shor', descending);
        list.AddObjectNoWrite(list.Make("x", 20));   // after the equal c
        list.AddObjectNoWrite(list.Make("y", 5));
        list.AddObjectNoWrite(list.Make("z", 40));
        // The new x has the same 20 as c and goes after it in both directions, which is why the
        // two expected orders are not mirror images.
        const Names ascending{"y", "a", "c", "x", "b", "z"};
        const Names reversed{"z", "b", "c", "x", "a", "y"};
        EXPECT_EQ(list.Names(), descending ? reversed : ascending);
    }
}

TEST(CVarnObjectList, SortByOnEmptyOrUnknownCode)
{
    TestList empty;
    // Sorting an empty list records the direction and nothing else. The comparator has to stay the
    // same object, and the list does not count as sorted.
    LComparator* before = empty.GetComparator();
    empty.SortBy(kPropOrder, 'shor', true);
    EXPECT_FALSE(empty.IsAscending());
    EXPECT_FALSE(empty.IsKeptSorted());
    EXPECT_EQ(empty.GetComparator(), before);

    TestList list;
    Fill(list, {3, 1, 2});
    list.SortBy(kPropOrder, 'shor', false);
    ASSERT_EQ(list.Names(), (Names{"b", "c", "a"}));
    // SortBy cannot sort by this type code. The items stay where they are, but the list stops
    // being kept sorted, so the next item goes to the end although its order of 0 would have put
    // it first.
    list.SortBy(kPropName, 'cstr', true);
    EXPECT_EQ(list.Names(), (Names{"b", "c", "a"}));
    EXPECT_FALSE(list.IsKeptSorted());
    EXPECT_FALSE(list.IsSorted());
    list.AddObjectNoWrite(list.Make("0", 0));
    EXPECT_EQ(list.Names().back(), "0");
}

TEST(CVarnObjectList, ListsSortedByDifferentPropertiesKeepTheirOwnOrder)
{
    TestList byOrder;
    TestList byName;
    Fill(byOrder, {3, 1, 2});
    Fill(byName, {3, 1, 2});
    byOrder.SortBy(kPropOrder, 'shor', false);
    byName.SortBy(kPropMark, 'TEXT', false);
    // Added after the other list was sorted by mark. If the two shared a comparator's settings, m
    // would be placed by mark instead of directly after the equal c.
    byOrder.AddObjectNoWrite(byOrder.Make("m", 2));
    EXPECT_EQ(byOrder.Names(), (Names{"b", "c", "m", "a"}));
}

TEST(CVarnObjectList, FindingObjects)
{
    TestList list;
    EXPECT_EQ(list.GetObjectByFirstID(), nullptr);
    Fill(list, {0, 0, 0});
    list.GetObject(1)->SetID(0);
    list.GetObject(2)->SetID(9);
    list.GetObject(3)->SetID(4);
    // An ID of 0 means none: the first item has it and still cannot be found by it. For the same
    // reason the first ID below is 4, the lowest one above 0, not the first in list order.
    EXPECT_EQ(list.GetObjectByID(0), nullptr);
    EXPECT_EQ(list.GetObjectByID(9), list.GetObject(2));
    EXPECT_EQ(list.GetObjectByID(5), nullptr);
    EXPECT_EQ(list.GetObjectByFirstID(), list.GetObject(3));
    EXPECT_EQ(list.GetIndexOf(list.GetObject(3)), 3);
    EXPECT_EQ(list.GetIndexOf(nullptr), 0);
    EXPECT_EQ(list.GetObject(4), nullptr);
}

TEST(CVarnObjectList, ViewsShareObjectsAndGoWithTheirMaster)
{
    TestList master;
    Fill(master, {1, 2, 3});
    // Neither view is released by the test's scope: one is deleted by hand below, the other is
    // destroyed by its master.
    auto* view = new CVarnObjectList(&master, nullptr);
    auto* other = new CVarnObjectList(&master, nullptr);
    EXPECT_FALSE(view->IsMaster());
    EXPECT_EQ(view->GetOpenCount(), 1);
    EXPECT_EQ(view->GetClassID(), master.GetClassID());
    for (ArrayIndexT i = 1; i <= master.GetCount(); ++i) {
        view->AddObjectToList(master.GetObject(i));
        other->AddObjectToList(master.GetObject(i));
    }
    master.SetDisplayChild(other);
    EXPECT_EQ(master.CountChildren(), 2);

    // Deleting through one view removes the object everywhere.
    CVarnObject* gone = master.GetObject(2);
    view->DeleteObject(2, false);
    for (CVarnObjectList* list : {static_cast<CVarnObjectList*>(&master), view, other}) {
        EXPECT_EQ(list->GetCount(), 2);
        EXPECT_EQ(list->GetIndexOf(gone), 0);
    }
    // The pointer can still be read after the deletion, because the master keeps the object among
    // its deleted ones.
    EXPECT_TRUE(gone->IsDeleted());
    EXPECT_EQ(master.GetDeletedCount(), 1);

    delete other;   // its owner may delete it: it leaves the master
    EXPECT_EQ(master.CountChildren(), 1);
    // The master must drop its display child together with the view, or it would keep a pointer to
    // freed memory.
    EXPECT_EQ(master.GetDisplayChild(), nullptr);

    master.IncrementOpenCount();
    master.DecrementOpenCount();   // the last close destroys the remaining view
    EXPECT_EQ(master.CountChildren(), 0);
    // The last close empties the master too, so neither the view nor object pointers may be used
    // from here on.
    EXPECT_EQ(master.GetCount(), 0);
}
