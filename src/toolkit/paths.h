// Path rules shared by the window, the drivers and the command line.
//
// Paths are UTF-8 byte strings. The separator is "/"; a "\" or ":" is an
// ordinary character of a Linux file name. The file-name part of a path is the
// text after its last "/" (the whole text without one), with blanks and
// control characters (bytes 0x00-0x20 and 0x7F) trimmed at both ends. Case
// rules fold the ASCII letters only, so UTF-8 names are never altered.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/folder_case.h"

namespace velumbra {

// `text` without blanks and control characters at either end.
std::string_view trimBlanksAndControls(std::string_view text);

// The trimmed file-name part of `path`.
std::string fileNamePart(std::string_view path);

// The file-name part without its last extension: "x.tar.jpg" gives "x.tar",
// "photo" stays "photo", ".hidden" gives "".
std::string baseNameOf(std::string_view path);

// The file-name part's last extension, lower-cased (A-Z only), dot included:
// "A.JPG" gives ".jpg"; a name without a dot gives "".
std::string extensionOf(std::string_view path);

// The folder part of `path`, ending in "/" ("/opt/v/prog" gives "/opt/v/");
// "" for a path without "/".
std::string folderOf(std::string_view path);

// `folder` with a "/" appended unless it already ends in one. "" stays "".
std::string withTrailingSeparator(std::string_view folder);

// ASCII case folding of a whole text.
std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);

// True when the two texts are equal but for the case of ASCII letters.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

// True when the two paths name one file by their text: they are equal, or
// equal but for the case of ASCII letters where every name that differs
// only by case lies in a folder that ignores case (`ignoresCase`, asked
// with that folder ending in "/", "./" for the first name of a relative
// path; asked only for such names). No normalisation: "a/./b" and "a/b"
// differ. This is the rule the file lists use to keep out duplicates.
bool samePath(std::string_view a, std::string_view b,
              const FolderCaseProbe& ignoresCase = folderIgnoresCase);

}  // namespace velumbra
