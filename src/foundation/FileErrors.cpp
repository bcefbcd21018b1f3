/*
 * Translates errno values into file codes with a single switch; several values can share one code,
 * so the errno cannot always be recovered from the result.
 */
#include "foundation/FileErrors.h"

#include <cerrno>

namespace varn {

OSErr OSErrFromErrno(int error)
{
    switch (error) {
    case 0: return kNoErr;
    case ENOENT: return kFileNotFoundErr;
    case ENOTDIR: return kDirNotFoundErr;
    case EEXIST: return kDuplicateFileErr;
    case EBUSY:
    case ENOTEMPTY: return kFileBusyErr;
    case ETXTBSY: return kFileOpenErr;
    case EACCES: return kAccessDeniedErr;
    case EPERM: return kPermissionErr;
    case EROFS: return kWriteProtectErr;
    case ENOSPC:
    case EDQUOT: return kDiskFullErr;
    case EMFILE:
    case ENFILE: return kTooManyFilesErr;
    case ENAMETOOLONG:
    case EILSEQ: return kBadNameErr;
    case ENOMEM: return kMemFullErr;
    case EINVAL: return kParamErr;
    case EBADF: return kRefNumErr;
    // An errno without a case of its own becomes the general I/O error, so an unfamiliar failure
    // is still reported as one.
    default: return kIOErr;
    }
}

}  // namespace varn
