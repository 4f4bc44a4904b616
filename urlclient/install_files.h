// Installing missing files: an application makes sure that the files it needs
// exist in a local directory and fetches each missing one from a base URL
// (http or file) with a URL client of its own. A download lands under a
// temporary name beside its target and takes the target's name only when it
// is complete, so an interrupted or failed one never leaves a file that would
// count as present. Any thread may call it; calls for different directories
// do not interfere.
#pragma once

#include <list>
#include <string>

// Creates the directory when missing (mode 0775), then fetches every listed
// name that does not exist in it from baseURL + "/" + name and logs
// "retrieve <url>" at level 1 for each. True when every named file exists
// afterwards; false when the directory cannot be made or a download ends in an
// error or cannot be written (the files fetched before it stay). Throws
// TQException "can't create data source descriptor" when a URL cannot be
// opened, and what the HTTP source throws when its connection fails.
bool CheckInstallFiles(std::string directory, std::list<std::string> names, std::string baseURL);
