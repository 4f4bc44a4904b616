#include "urlclient/install_files.h"

#include "base/byte_buffer.h"
#include "base/file_io.h"
#include "base/files.h"
#include "base/log_line.h"
#include "urlclient/url_client.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

using pexo_detail::OpenFd;
using pexo_detail::UniqueFd;
using pexo_detail::WriteAll;

namespace {

// A new file beside the target that is removed again unless it was renamed
// over the target.
class PartialFile {
public:
    explicit PartialFile(std::string const& target) {
        static std::atomic<unsigned int> counter{0};
        // O_EXCL with names no other writer uses; the mode passes the umask
        // like that of any new file.
        for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
            name_ = target + ".part-" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1));
            fd_ = OpenFd(name_, O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (!fd_ && errno != EEXIST)
                break;
        }
    }
    PartialFile(PartialFile const&) = delete;
    PartialFile& operator=(PartialFile const&) = delete;
    ~PartialFile() {
        if (fd_) {
            fd_.reset();
            ::unlink(name_.c_str());
        }
    }

    bool Open() const { return static_cast<bool>(fd_); }
    bool Write(TQInputStreamBinary& bytes) {
        bool written = WriteAll(fd_.get(), bytes.GetBuffer(), bytes.length());
        bytes.clear();
        return written;
    }
    // Syncs and closes the file and gives it the target's name.
    bool Commit(std::string const& target) {
        bool synced = ::fsync(fd_.get()) == 0;
        if (::close(fd_.release()) != 0 || !synced ||
            ::rename(name_.c_str(), target.c_str()) != 0) {
            ::unlink(name_.c_str());
            return false;
        }
        return true;
    }

private:
    std::string name_;
    UniqueFd fd_;
};

// Fetches url into path; true only after a complete download.
bool Download(std::string const& url, std::string const& path) {
    TQURLxClient downloader;
    TQDataSourceDescriptor* source = downloader.ConnectURL(url, TQ_PROTOCOL_IN, "", "");
    TQLogLine(TQ_LOG_NETWORK, "retrieve " + url);
    PartialFile partial(path);
    if (!partial.Open())
        return false;
    TQInputStreamBinary received(2048);
    TQDSDState state;
    do {
        state = downloader.GetData(source, received);
        if (!partial.Write(received))
            return false;
    } while (state < TQDSD_EOF);
    return state == TQDSD_EOF && partial.Commit(path);
}

} // namespace

bool CheckInstallFiles(std::string directory, std::list<std::string> names, std::string baseURL) {
    if (!TryOpenDirectory(directory, true))
        return false;
    for (std::string const& name : names) {
        std::string path = directory + "/" + name;
        if (TryOpenFile(path))
            continue;
        if (!Download(baseURL + "/" + name, path) || !TryOpenFile(path))
            return false;
    }
    return true;
}
