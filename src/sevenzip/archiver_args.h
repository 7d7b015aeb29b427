#pragma once
// Switches every archiver command of this platform shares.
#include <string>
#include <vector>

namespace qm {

// The charset switch for list files ("@n.lst"): we always write them as UTF-8.
inline constexpr const char* list_charset_switch = "-scsUTF-8";
// Names on the command line and in list files are literal: "a*b" names one file.
inline constexpr const char* literal_names_switch = "-spd";
// A symbolic link is stored as the link it is, never as the file it points to.
inline constexpr const char* links_as_links_switch = "-snl";

// Appends the words of a switch text, split at blanks (" -m2=a -m3=b" gives two words).
void append_words(std::vector<std::string>& args, const std::string& text);

}  // namespace qm
