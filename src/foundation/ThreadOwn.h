// A thread's own object, made on the thread's first use of it and freed
// when the thread ends.
//
// A thread_local object of the type itself lies in the static TLS block
// that every new thread gets and the C library clears byte by byte when the
// thread starts, so a large one costs every thread its size in resident
// memory, used or not: the connection threads would each carry the header
// caches they never touch.  Here only the pointer lies there.
#pragma once

#include <memory>

namespace varn {

// Tag tells apart two uses of one type.
template <class T, class Tag = T>
T& ThreadOwn()
{
    thread_local std::unique_ptr<T> own;
    if (!own) [[unlikely]]
        own = std::make_unique<T>();
    return *own;
}

}  // namespace varn
