/*
 * Logs the exception being handled, then asks for the errors window. Each step has its own catch
 * and falls back to stderr, so a failed log does not keep the window from opening.
 */
#include "ui/base/Guarded.h"

#include "store/ErrorLog.h"

#include <cstdio>

namespace varn::ui {

namespace {

std::function<void()>& Opener()
{
    static std::function<void()> opener;
    return opener;
}

}  // namespace

void SetErrorsWindowOpener(std::function<void()> opener) { Opener() = std::move(opener); }

void ReportGuardedFailure(const char* what) noexcept
{
    try {
        LogCurrentException(what);
    } catch (...) {
        std::fprintf(stderr, "varnholt: %s (the error log could not be written)\n", what);
    }
    try {
        if (Opener())
            Opener()();
    } catch (...) {
        std::fprintf(stderr, "varnholt: the errors window could not be shown\n");
    }
}

void ReportGuardedFailure(std::exception_ptr error, const char* what) noexcept
{
    try {
        // Rethrowing makes the stored error the current exception, which the other overload logs.
        std::rethrow_exception(error);
    } catch (...) {
        ReportGuardedFailure(what);
    }
}

}  // namespace varn::ui
