/*
 * Maps errno values to the program's codes and back through one table of pairs, read in either
 * direction. Small numbers that the table lacks pass unchanged; other errno values move into an
 * offset family, which subtraction undoes.
 */
#include "foundation/SocketErrors.h"

#include <cerrno>

namespace varn {

namespace {

struct ErrnoPair {
    int linuxErrno;
    OSErr code;
};

// Linux errno and the BSD number of the same condition.  Numbers 1 to 34
// other than EAGAIN agree on both systems.
constexpr ErrnoPair kErrnoPairs[] = {
    {EAGAIN, 35},          {EDEADLK, 11},         {ENAMETOOLONG, 63},    {ENOLCK, 77},
    {ENOSYS, 78},          {ENOTEMPTY, 66},       {ELOOP, 62},           {ENOMSG, 91},
    {EIDRM, 90},           {ENOSTR, 99},          {ENODATA, 96},         {ENOSR, 98},
    {EREMOTE, 71},         {ENOLINK, 97},         {EMULTIHOP, 95},       {EBADMSG, 94},
    {EOVERFLOW, 84},       {EILSEQ, 92},          {EUSERS, 68},          {ENOTSOCK, 38},
    {EDESTADDRREQ, 39},    {EMSGSIZE, 40},        {EPROTOTYPE, 41},      {ENOPROTOOPT, 42},
    {EPROTONOSUPPORT, 43}, {ESOCKTNOSUPPORT, 44}, {EOPNOTSUPP, 45},      {EPFNOSUPPORT, 46},
    {EAFNOSUPPORT, 47},    {EADDRINUSE, 48},      {EADDRNOTAVAIL, 49},   {ENETDOWN, 50},
    {ENETUNREACH, 51},     {ENETRESET, 52},       {ECONNABORTED, 53},    {ECONNRESET, 54},
    {ENOBUFS, 55},         {EISCONN, 56},         {ENOTCONN, 57},        {ESHUTDOWN, 58},
    {ETOOMANYREFS, 59},    {ETIMEDOUT, 60},       {ECONNREFUSED, 61},    {EHOSTDOWN, 64},
    {EHOSTUNREACH, 65},    {EALREADY, 37},        {EINPROGRESS, 36},     {ESTALE, 70},
    {EDQUOT, 69},          {ECANCELED, 89},
};

}  // namespace

OSErr TranslateSocketErrno(int linuxErrno)
{
    if (linuxErrno == 0)
        return 0;
    // The table has to be searched before the 1 to 34 pass-through: EAGAIN is 11 on Linux and must
    // become 35, while 11 is the program's code for EDEADLK.
    for (const ErrnoPair& pair : kErrnoPairs)
        if (pair.linuxErrno == linuxErrno)
            return pair.code;
    if (linuxErrno >= 1 && linuxErrno <= 34)
        return linuxErrno;
    // EPROTO, 71 on Linux, has no pair and becomes base + 71, so it cannot be mistaken for code
    // 71, which is EREMOTE.
    return kUntranslatedSocketErrorBase + linuxErrno;
}

int LinuxErrnoForSocketCode(OSErr code)
{
    // Both bounds are exclusive: the base itself is no member, since errno 0 translates to plain
    // 0.
    if (code > kUntranslatedSocketErrorBase && code < kUntranslatedSocketErrorBase + 0x10000)
        return code - kUntranslatedSocketErrorBase;
    if (code < 1 || code > 99)
        return 0;
    for (const ErrnoPair& pair : kErrnoPairs)
        if (pair.code == code)
            return pair.linuxErrno;
    if (code <= 34 && code != 11)
        return code;
    return 0;
}

// Tests ranges only, so an unpaired code such as 72 passes here although LinuxErrnoForSocketCode
// gives 0 for it.
bool IsSocketErrorCode(OSErr code)
{
    return (code >= 1 && code <= 99) ||
           (code > kUntranslatedSocketErrorBase && code < kUntranslatedSocketErrorBase + 0x10000);
}

}  // namespace varn
