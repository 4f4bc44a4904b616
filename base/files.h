// Paths, files and directories: free functions and the small value class
// TQPath with which the library forms directory and file names, tests and
// creates directories, lists them, copies and removes files, and prepares a
// path for a shell command line. Paths are POSIX texts with "/" separators; a
// backslash is accepted as a separator on input and the normalising operations
// turn it into "/". All storage is relative to the working directory (".").
// Nothing here keeps shared state: any thread may call these functions; a
// TQPath object is used by one thread at a time. Every descriptor opened here
// is close-on-exec. Defaults: new directories get mode 0775 and copied files
// 0666, both before the process's umask.
#pragma once

#include <list>
#include <string>

// The directory of the application's storage: always ".", whatever is asked.
std::string TQGetAppStoragePath(std::string name);
// The same as TQGetAppStoragePath: ".".
std::string TQGetStoragePath(std::string name);
// The value of the environment variable "TANGO_HOST" (the argument is not
// consulted); empty when it is not set.
std::string TQGetEnv(std::string name);
// The working directory as an absolute path; empty when it cannot be found.
std::string TQGetCurrentDirName();

// With mode below 1 every backslash becomes "/"; with mode 1 or more the path
// comes back unchanged.
std::string DataPath(std::string path, int mode);
// A directory path ending in "/" (appended unless the last character is "/"
// or a backslash), every backslash turned into "/". Empty stays empty.
std::string TQPathnameCorrection(std::string path);
// TQPathnameCorrection of the first path followed by the second one as it is.
std::string ConcatPaths(std::string first, std::string second);
// "../" repeated levels times.
std::string Pathlevelcorrection(unsigned int levels);
// The last component (separators "/" and backslash); for a path ending in a
// separator the component before it ("a/b/" gives "b", "b/" and "/" give "").
std::string FilenameLastPart(std::string path);
// The path as one word of a shell command line: every byte other than letters,
// digits and "/._-+,=:@%" gets a backslash in front ("my file" gives
// "my\ file"). Throws TQException for a line break or a NUL byte, which no
// backslash can carry through a shell.
std::string PrepareSysCallString(std::string const& path);

// A directory path, kept normalised as TQPathnameCorrection does. Only the
// operator+= forms store a text behind the directory as it stands (so a path
// may end in a file name); str() normalises again on the way out.
class TQPath {
public:
    TQPath() = default;
    TQPath(std::string path); // NOLINT: a text converts to a path on purpose
    TQPath(TQPath const& other);
    TQPath& operator=(std::string const& path);
    TQPath& operator=(TQPath const& other);

    // Stores the normalised path followed by the text (the other's raw text).
    TQPath& operator+=(std::string const& text);
    TQPath& operator+=(TQPath const& other);
    // A copy extended by operator+=, normalised: TQPath("a") + "b" holds "a/b/".
    TQPath operator+(std::string const& text) const;
    TQPath operator+(TQPath const& other) const;

    // The stored text normalised, and unchanged.
    std::string str() const;
    std::string str_nc() const { return path_; }

private:
    std::string path_;
};

// True when the directory can be opened. When it cannot and create is set,
// the last component is created (mode 0775; missing parents are not) and the
// result is that of a second attempt.
bool TryOpenDirectory(std::string path, bool create);
// True when the path exists and is reachable (stat succeeds).
bool TryOpenFile(std::string const& path);
// Removes a file or an empty directory; true on success.
bool RemoveFile(std::string const& path);

// Replaces the list by the names of the directory's entries in readdir order:
// mode 0 the regular files, mode 2 the subdirectories without "." and "..",
// any other mode the subdirectories with them. Links, devices, pipes, sockets
// and entries of unknown type are never listed. A directory that cannot be
// opened or examined leaves the list empty.
void GetDirectoriesOrFiles(std::string directory, std::list<std::string>& names, int mode);

// Copies from.str() + name to to.str() + newName (an empty newName keeps the
// name); the destination is created or truncated. Returns 0 when copied, 1 when
// the source cannot be opened or read, 2 when source and destination are the
// same file (nothing is touched), 3 when the destination cannot be created or
// written.
int CopyFile(std::string name, TQPath const& from, TQPath const& to, std::string newName);
