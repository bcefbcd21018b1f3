/*
 * Counts holds per object address in one process-wide table and postpones an owner's release until
 * the last hold ends. Take and LetGo move the count, and ReleaseWhenLetGo either runs the release
 * at once or parks it in the entry for LetGo to run. An address has an entry only while it is
 * held.
 */
#include "foundation/HeldObjects.h"

#include "foundation/TMutex.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace varn::HeldObjects {

namespace {

struct Entry {
    int holds = 0;
    // What the owner left to run once the last hold ends (empty: nothing).
    std::function<void()> release;
};

struct Table {
    TMutex mutex;
    std::unordered_map<const void*, Entry> entries;
    // The number of entries, read without the lock: an owner that deletes
    // while nothing at all is held skips the table.
    std::atomic<std::size_t> count{0};
};

Table& TheTable()
{
    static Table table;
    return table;
}

}  // namespace

void Take(const void* object)
{
    if (!object)
        return;
    // The hold must be in place before the owner can call ReleaseWhenLetGo; one taken later does
    // not stop the release.
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    ++table.entries[object].holds;
    table.count.store(table.entries.size(), std::memory_order_release);
}

void LetGo(const void* object)
{
    if (!object)
        return;
    Table& table = TheTable();
    std::function<void()> release;
    {
        std::lock_guard lock(table.mutex);
        const auto found = table.entries.find(object);
        if (found == table.entries.end())
            return;
        if (--found->second.holds > 0)
            return;
        // The release is moved out and the entry erased under the lock, but it runs after the lock
        // is dropped, so it may use this table itself.
        release = std::move(found->second.release);
        table.entries.erase(found);
        table.count.store(table.entries.size(), std::memory_order_release);
    }
    if (release)
        release();
}

bool ReleaseWhenLetGo(const void* object, std::function<void()> release)
{
    Table& table = TheTable();
    if (object && table.count.load(std::memory_order_acquire) != 0) {
        std::lock_guard lock(table.mutex);
        const auto found = table.entries.find(object);
        if (found != table.entries.end()) {
            // A second call during the same hold replaces the release left by the first.
            found->second.release = std::move(release);
            return false;
        }
    }
    if (release)
        release();
    return true;
}

bool IsHeld(const void* object)
{
    if (!object)
        return false;
    Table& table = TheTable();
    if (table.count.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard lock(table.mutex);
    // The answer may be out of date as soon as the lock is dropped.
    return table.entries.count(object) != 0;
}

}  // namespace varn::HeldObjects
