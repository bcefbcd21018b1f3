// Holds on objects that a thread keeps working on after their owner may
// have let them go.  A download task holds the header and the stored
// article it fetches for, from its making to its end; the lists that own
// them honour the hold: deleting a held object takes it out of every list
// at once (it is gone for everyone else), but its memory is given back only
// when the last holder lets go, on that holder's thread.
//
//   HeldObjects::Hold hold(header);           // the task's side
//   HeldObjects::ReleaseWhenLetGo(header, [list, header] {   // the owner's
//       list->DeallocateHeader(header);
//   });
//
// The table's lock is a leaf: the release runs after it is released, so it
// may take any lock the holder's thread may take at that point.  A holder
// lets go with no lock held that ranks after the owner's memory pool.
#pragma once

#include <functional>

namespace varn::HeldObjects {

// Counts a hold on object (null is ignored).
void Take(const void* object);
// Ends one hold; the last one runs the release the owner left behind.
void LetGo(const void* object);
// Runs release at once when nothing holds object (answering true); else
// keeps it for the last holder to run and answers false.
bool ReleaseWhenLetGo(const void* object, std::function<void()> release);
// Whether anything holds object.
bool IsHeld(const void* object);

// One hold, taken at construction and let go at destruction or reset.
class Hold {
public:
    Hold() = default;
    explicit Hold(const void* object) : fObject(object) { Take(object); }
    ~Hold() { reset(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold(Hold&& other) noexcept : fObject(other.fObject) { other.fObject = nullptr; }
    Hold& operator=(Hold&& other) noexcept
    {
        if (this != &other) {
            reset();
            fObject = other.fObject;
            other.fObject = nullptr;
        }
        return *this;
    }
    // Lets go of the object held and holds object instead (null: none).
    void reset(const void* object = nullptr)
    {
        if (object == fObject)
            return;
        Take(object);
        const void* previous = fObject;
        fObject = object;
        if (previous)
            LetGo(previous);
    }
    const void* get() const { return fObject; }

private:
    const void* fObject = nullptr;
};

}  // namespace varn::HeldObjects
