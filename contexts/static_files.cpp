#include "contexts/static_files.h"

#include "base/files.h"
#include "base/text_bytes.h"
#include "contexts/start_context.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace {

// A decoded path that cannot leave its directory: no NUL byte (which would
// cut the name short), no backslash (a separator elsewhere) and no ".."
// segment.
bool StaysInside(std::string const& path) {
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
        return false;
    std::string::size_type from = 0;
    while (from <= path.size()) {
        std::string::size_type end = path.find('/', from);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(from, end - from, "..") == 0)
            return false;
        from = end + 1;
    }
    return true;
}

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

std::string RealPath(std::string const& path) {
    std::unique_ptr<char, FreeDeleter> const real(::realpath(path.c_str(), nullptr));
    return real ? std::string(real.get()) : std::string();
}

// A regular, non-empty file, not a symbolic link itself, whose real path (the
// links of its directories followed) lies under the real path of root.
bool IsServable(std::string const& candidate, std::string const& root, std::int64_t& size) {
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        return false;
    std::string const real = RealPath(candidate);
    std::string const realRoot = RealPath(root);
    if (real.empty() || realRoot.empty())
        return false;
    if (realRoot != "/" && (real.compare(0, realRoot.size(), realRoot) != 0 ||
                            real.size() <= realRoot.size() || real[realRoot.size()] != '/'))
        return false;
    size = static_cast<std::int64_t>(info.st_size);
    return true;
}

// The path without empty and "." segments ("//cgi-bin/./x" gives
// "/cgi-bin/x"); one that named a directory ("/a/", "/a/.") keeps its final
// "/". The path begins with "/" and holds no ".." segment.
std::string WithoutEmptySegments(std::string const& path) {
    std::string out;
    bool directory = true;
    std::string::size_type from = 1;
    while (from <= path.size()) {
        std::string::size_type end = path.find('/', from);
        if (end == std::string::npos)
            end = path.size();
        std::string::size_type const length = end - from;
        directory = length == 0 || (length == 1 && path[from] == '.');
        if (!directory)
            out.append("/").append(path, from, length);
        from = end + 1;
    }
    return directory ? out + "/" : out;
}

// True when the file lies in the folder or anywhere below it, however either
// is spelled: the directories of the file's real path, up to the root of the
// file system, are compared with the folder by device and inode, so links,
// letter case on a file system that ignores it and extra separators all
// count.
bool LiesBelow(std::string const& file, std::string const& folder) {
    struct stat target {};
    if (folder.empty() || ::stat(folder.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
        return false;
    std::string path = RealPath(file);
    while (path.size() > 1) {
        std::string::size_type const slash = path.rfind('/');
        path.erase(slash == 0 ? 1 : slash);
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && info.st_dev == target.st_dev &&
            info.st_ino == target.st_ino)
            return true;
    }
    return false;
}

bool EndsWith(std::string const& text, char const* tail, std::string::size_type n) {
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

} // namespace

TQMIMEtype _typesniff(std::string const& path) {
    std::string::size_type const dot = path.rfind('.');
    if (dot == std::string::npos)
        return TQ_MIME_TYPE_NONE;
    std::string const extension = path.substr(dot);
    if (extension == ".js")
        return TQ_MIME_TYPE_TEXT_JAVASCRIPT;
    if (extension == ".css")
        return TQ_MIME_TYPE_TEXT_CSS;
    if (extension.compare(0, 4, ".htm") == 0)
        return TQ_MIME_TYPE_TEXT_HTML;
    return TQ_MIME_TYPE_NONE;
}

int TQHTMLStartKontext::_DirectoryIntrusion(std::string const& path) {
    return StaysInside(TQPercentDecoded(path, kTQPercentPath)) ? 0 : -1;
}

int TQHTMLStartKontext::_check_path(std::string& path) {
    if (path.empty()) {
        path = "./";
        return 1;
    }
    if (path.back() != '/')
        path += '/';
    return TryOpenDirectory(path.substr(0, path.size() - 1), false) ? 1 : 0;
}

int TQHTMLStartKontext::_URL_request_check(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    out.status = 404;
    if (_DirectoryIntrusion(in.path) < 0)
        return 404;
    // Decided on the decoded path, the one the file system sees, without
    // the segments it ignores: an encoded "/cgi%2Dbin/", a "/./cgi-bin/" or a
    // "//cgi-bin/" must not serve a program's source as a static file.
    std::string const decoded = TQPercentDecoded(in.path, kTQPercentPath);
    if (!StaysInside(decoded) || decoded.empty() || decoded[0] != '/')
        return 404;
    std::string const path = WithoutEmptySegments(decoded);
    std::string::size_type const slash = path.rfind('/');
    std::string const dir = path.substr(0, slash);
    bool const isDirectory = slash + 1 == path.size();
    std::int64_t size = 0;

    if (path.compare(0, 9, "/cgi-bin/") == 0) {
        if (cgiBinPath.empty() || isDirectory)
            return 404;
        // "cgibinpath" may be given with or without its final "/".
        std::string const candidate = DataPath(ConcatPaths(cgiBinPath, path.substr(9)), 0);
        if (!IsServable(candidate, cgiBinPath, size))
            return 404;
        out.servedPath = path;
        in.fileToSend = candidate;
        return 1;
    }
    if (startPath.empty())
        return 404;

    // Whatever path reaches a file below the cgi-bin folder (a link to it, a
    // spelling the check above does not know), its text is never handed out
    // and it is never run as a script.
    auto const servable = [this](std::string const& file, std::int64_t& bytes) {
        return IsServable(file, startPath, bytes) && !LiesBelow(file, cgiBinPath);
    };
    std::string candidate;
    if (isDirectory) {
        candidate = startPath + dir + "/index.html";
        if (servable(candidate, size)) {
            out.servedPath = path + "index.html";
        } else {
            candidate = startPath + dir + "/index.php";
            if (!servable(candidate, size))
                return 404;
            out.servedPath = path + "index.php";
            in.fileToSend = candidate;
            return 2;
        }
    } else {
        candidate = startPath + path;
        if (!servable(candidate, size))
            return 404;
        out.servedPath = path;
        if (path.size() > 4 && EndsWith(path, ".php", 4)) {
            in.fileToSend = candidate;
            return 2;
        }
    }
    in.fileToSend = candidate;
    out.status = 200;
    out.CreateHeader(0, "OK", size, _typesniff(out.servedPath), 0);
    return 200;
}
