#include "network/TSetWorkerThread.h"

namespace varn {

TSetWorkerThread::~TSetWorkerThread()
{
    // Run may use the derived part: end the thread before it goes.
    StopThread(std::chrono::milliseconds::max());
}

}  // namespace varn
