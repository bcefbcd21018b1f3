// Every call from Qt into engine code runs in guarded(...): what it throws
// is caught, written to the error log and the errors window is shown, so
// no exception ever unwinds through Qt.
#pragma once

#include <exception>
#include <functional>
#include <utility>

namespace varn::ui {

// Inside a catch block: logs the exception being handled with what (what
// failed) and asks for the errors window.
void ReportGuardedFailure(const char* what) noexcept;
// Logs error (caught elsewhere) the same way.
void ReportGuardedFailure(std::exception_ptr error, const char* what) noexcept;

// Who shows the errors window (empty: the failure is only logged).
void SetErrorsWindowOpener(std::function<void()> opener);

// Runs fn; false when it threw (the failure is reported).
template <class Fn>
bool guarded(Fn&& fn, const char* what = "An interface command failed") noexcept
{
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (...) {
        ReportGuardedFailure(what);
        return false;
    }
}

}  // namespace varn::ui
