// Our "unrar" command: extracts RAR archives (RAR 4 and RAR 5, single or
// volume sets, encrypted data) for the RAR task, accepting its command line
//     unrar x -idp -o+ -p<password>|-p-|-p -kb <archive> <folder>
// and printing the progress lines it reads ("Extracting from <volume>",
// "Extracting  <path>   OK", "...         <name>   OK", and the failure
// lines "Cannot find volume", "Unexpected end of archive", "- CRC failed",
// "ERROR: ", "is not RAR archive", "The specified password is incorrect.",
// "No files to extract", "Total errors: N").
//
// The work is done by Debian's lsar and unar, run with argument vectors:
//   1. The volumes of the set are found by their names (".partN.rar", or
//      ".rar", ".r00", ".r01" ...) and linked, alone, into a private work
//      folder inside the destination: unar takes any file whose name
//      differs only in a number as a further volume, which would mix up
//      two archives of one folder.
//   2. lsar lists the set.  Entries with "..", absolute paths or links
//      leading out of the destination refuse the whole archive.
//   3. unar extracts into the work folder ("-f -D -nr": no questions, no
//      containing folder).  Every file is checked against its listed size
//      and kind, flushed to disk and renamed into the destination, never
//      through a link.  The work folder is removed.
//
// Passwords: "-p" alone reads one line from standard input, so the
// password stays off the command line of this command.  unar asks for a
// password only on a terminal, so it runs on a pseudo-terminal of its own
// and the password is typed when it asks; it never shows in the process
// list.  Archives whose names are encrypted need the password to be listed
// at all: lsar's JSON listing takes one only on its command line, so its
// plain long listing ("-L"), which asks on a terminal like unar, is read
// for those instead.
//
// Exit status: 0 success, 3 a checksum failure, 10 no files to extract,
// 11 wrong or missing password, 2 any other failure.
#pragma once

#include "postprocess/unrar/LsarListing.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace varn::unrar {

// Runs the command with its arguments (without the program name), reading
// a password from in when asked and printing to out.  Answers the exit
// status.
int RunUnrarCommand(const std::vector<std::string>& arguments, std::FILE* in, std::FILE* out);

// The paths of the listing's links as they lie on the disk once extracted
// (empty and "." components left out).
std::set<std::string> LinkPaths(const std::vector<Entry>& entries);

// Why the entry may not be extracted into the destination (a name that is
// empty, absolute, holds control characters or "..", passes through one of
// the links, or a link whose target leaves the destination or passes
// through another link); empty when it may.
std::string UnsafeEntryReason(const Entry& entry, const std::set<std::string>& links);

}  // namespace varn::unrar
