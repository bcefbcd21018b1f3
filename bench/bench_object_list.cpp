// Object lists: sorting by a property (counting passes plus one ordering
// pass) and reading a list file of many records.
#include "store/CVarnObjectList.h"
#include "store/RecordFields.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace varn;

namespace {

// Item::getValue answers this key itself, before the base class sees it.
constexpr PropertyKey kOrder = 9000;

class Item : public CVarnObject {
public:
    using CVarnObject::CVarnObject;
    // The fields are taken in the order BM_ReadListFile writes them: ID and state, name, then
    // order as hexadecimal. A record ending in 03E7 gives an order of 999. Changing one side means
    // changing the other.
    bool Read(char* text, std::int64_t offset, std::int64_t& next) override
    {
        RecordParser parser(text, false);
        ReadIDAndState(parser);
        fName = parser.Text();
        order = parser.Hex16();
        return FinishRead(parser, offset, next);
    }
    // kOrder is served as 'shor' alone; asked for with another type it answers false and does not
    // fall through to the base class.
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override
    {
        if (key == kOrder)
            return type == 'shor' && PutValue(order, value, size);
        return CVarnObject::getValue(key, type, value, size);
    }
    std::int16_t order = 0;
};

class Items : public CVarnObjectList {
public:
    CVarnObject* NewObject() override { return new (this) Item(this); }
    std::int32_t GetCurrentVersion() const override { return 1; }
    // Opens still held are given back here, while the object is still an Items: once this body
    // ends, virtual calls would no longer reach its overrides.
    ~Items() override
    {
        while (GetOpenCount() > 0)
            DecrementOpenCount();
    }
};

// The same seed gives the same twelve lowercase letters, so runs are comparable. Letters come from
// bits 16 and up, because the low bits of such a generator repeat after short periods.
std::string Name(std::uint32_t seed)
{
    std::string name(12, 'a');
    for (char& c : name) {
        seed = seed * 1103515245u + 12345u;
        c = char('a' + (seed >> 16) % 26);
    }
    return name;
}

void Fill(Items& list, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i) {
        auto* item = new (&list) Item(&list);
        // 7919 shares no factor with 1000, so 1000 consecutive items take each value from 0 to 999
        // once, scattered: 0, 919, 838 and so on. Longer lists therefore contain equal keys.
        item->order = std::int16_t((i * 7919) % 1000);
        item->setValue(kPropName, 'cstr', Name(std::uint32_t(i)).c_str());
        list.AddObjectNoWrite(item);
    }
}

void BM_SortByShort(benchmark::State& state)
{
    Items list;
    Fill(list, state.range(0));
    bool descending = false;
    for (auto _ : state) {
        list.SortBy(kOrder, 'shor', descending);
        // Flipping the direction keeps a pass from being handed a list already in the order it
        // asks for.
        descending = !descending;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortByShort)->Range(1024, 65536);

void BM_SortByName(benchmark::State& state)
{
    Items list;
    Fill(list, state.range(0));
    bool descending = false;
    for (auto _ : state) {
        list.SortBy(kPropName, 'strp', descending);
        descending = !descending;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortByName)->Range(1024, 65536);

void BM_ReadListFile(benchmark::State& state)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/varn-bench-XXXXXX";
    // mkdtemp replaces the six X's in place, so folder holds the real name afterwards.
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::filesystem::path file = std::filesystem::path(folder) / "Items";
    {
        // The inner block closes the stream, so the file is completely written before the timed
        // loop reads it.
        std::ofstream out(file, std::ios::binary);
        out << "1\n00000000\t00000000\n00000000\t00000000\n00000000\t00000000\t00000000\n";
        // A record takes 30 characters and the terminating null, well within 64.
        char record[64];
        for (std::int64_t i = 1; i <= state.range(0); ++i) {
            std::snprintf(record, sizeof record, "%08X\t0\t%s\t%04X\t\n", unsigned(i), Name(std::uint32_t(i)).c_str(),
                          unsigned(i % 1000));
            out << record;
        }
    }
    for (auto _ : state) {
        // A new list for each pass, so that records loaded by an earlier one are not reused.
        Items list;
        list.SetURL(file);
        list.IncrementOpenCount();
        benchmark::DoNotOptimize(list.GetCount());
        list.DecrementOpenCount();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReadListFile)->Range(1024, 65536);

}  // namespace

BENCHMARK_MAIN();
