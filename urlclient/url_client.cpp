/*
 * Opens, reads, writes and closes file URLs, and passes plain http reads on to the HTTP steps of
 * the same class. TQURLxClient builds a descriptor, connects it and only then stores its address,
 * which callers hand back as a handle; later calls look the handle up before they touch the
 * descriptor. A source or sink must be connected before data can move, and the scheme code and
 * direction of its URL pick the branch each call takes. File trouble while opening is thrown,
 * while trouble during a read or write comes back as TQDSD_ERROR.
 */
#include "urlclient/url_client.h"

#include "base/byte_buffer.h"
#include "base/errno_text.h"
#include "base/exception.h"
#include "server/io_buffer.h"
#include "urlclient/consume_front.h"
#include "urlclient/ftp_client.h"

#include <cerrno>
#include <iostream>
#include <sys/stat.h>

namespace {

constexpr unsigned int kFileBlock = 16384;

// The file name of a file URL: its path relative to the working directory.
std::string FileName(std::string const& path) {
    // "/logs/a.bin" becomes "logs/a.bin". A path of "/" alone becomes an empty name, which
    // ConnectURL refuses.
    return !path.empty() && path[0] == '/' ? path.substr(1) : path;
}

// Follows symbolic links, so a link to a directory counts as one. When stat fails the answer is
// false, and the open that follows then supplies the reason.
bool IsDirectory(std::string const& name) {
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

TQDataSourceDescriptor::TQDataSourceDescriptor(TQURLxClient* client, std::string url,
                                               TQNarvoProtocols direction, std::string user,
                                               std::string password)
    : client_(client), url_(url, direction) {
    // An empty argument leaves the user information parsed from the URL in place.
    if (!user.empty())
        url_.user = user;
    if (!password.empty())
        url_.password = password;
    if (client == nullptr || url.empty())
        throw TQException("missing URL client or descriptor ID", __LINE__, "src");
}

TQDataSourceDescriptor::TQDataSourceDescriptor(TQDataSourceDescriptor&& other)
    : client_(other.client_), url_(other.url_), receive_(std::move(other.receive_)),
      input_(std::move(other.input_)), output_(std::move(other.output_)),
      connection_(std::move(other.connection_)), ftp_(std::move(other.ftp_)), flags_(other.flags_),
      remaining_(other.remaining_), boundary_(std::move(other.boundary_)), target_(other.target_),
      status_(other.status_), redirections_(other.redirections_), log_(std::move(other.log_)),
      consumed_(other.consumed_), bodyLeft_(other.bodyLeft_), chunkLeft_(other.chunkLeft_),
      chunkPhase_(other.chunkPhase_), decoded_(std::move(other.decoded_)),
      decodedUsed_(other.decodedUsed_), readTimeout_(other.readTimeout_),
      partsSeen_(other.partsSeen_), inPreamble_(other.inPreamble_), socket_(other.socket_),
      peerClosed_(other.peerClosed_), readError_(other.readError_),
      scratch_(std::move(other.scratch_)) {
    // These two count bytes used at the front of receive_ and decoded_, which have just moved
    // away, so they must not outlive the buffers here.
    other.consumed_ = 0;
    other.decodedUsed_ = 0;
    // socket_ does not own its object; the connection_ that does now belongs to the new
    // descriptor.
    other.socket_ = nullptr;
}

// Defined here because destroying the unique_ptr members needs their complete types, which the
// header only forward-declares.
TQDataSourceDescriptor::~TQDataSourceDescriptor() = default;

bool TQDataSourceDescriptor::IsFileSource() const {
    return url_.schemeCode == TQURL::kFile && url_.direction == TQ_PROTOCOL_IN;
}

bool TQDataSourceDescriptor::IsFileSink() const {
    return url_.schemeCode == TQURL::kFile && url_.direction == TQ_PROTOCOL_OUT;
}

bool TQDataSourceDescriptor::IsHttpSource() const {
    return url_.schemeCode == TQURL::kHttp && url_.direction == TQ_PROTOCOL_IN;
}

void TQDataSourceDescriptor::ConnectURL() {
    if (flags_ != 0)
        throw TQException("there is an existing connection; can't connect twice", __LINE__, "src");
    remaining_ = 0;
    if (IsFileSource() || IsFileSink()) {
        std::string name = FileName(url_.path);
        if (IsFileSource())
            std::cout << "url path: " << url_.path << std::endl;
        if (name.empty())
            throw TQException("can't open file: no file name in the URL", __LINE__, "src");
        // A directory opens as an empty stream on Linux: refuse it here.
        bool opened = false;
        // Preset for the directory case, where no open is tried that could set errno.
        int error = EISDIR;
        if (!IsDirectory(name)) {
            // Cleared so that an older error is not reported as the reason for this open.
            errno = 0;
            if (IsFileSource()) {
                input_ = std::make_unique<std::ifstream>(name, std::ios::binary);
                opened = input_->is_open() && !input_->fail();
            } else {
                output_ = std::make_unique<std::ofstream>(name, std::ios::binary | std::ios::trunc);
                opened = output_->is_open() && !output_->fail();
            }
            error = errno;
        }
        if (!opened) {
            input_.reset();
            output_.reset();
            // The name as the file is opened, with the system's reason.
            throw TQException("can't open file " + name +
                                  (error != 0 ? ": " + TQErrnoText(error) : std::string()),
                              __LINE__, "src");
        }
        // File bytes travel through scratch_, not through this buffer; FileGetData only tests that
        // it exists.
        if (IsFileSource())
            receive_ = std::make_unique<TQInputStreamBinary>(kFileBlock);
    } else if (IsHttpSource()) {
        ConnectHttp();
    } else {
        // Reached by https, ftp, narvo and narvos in either direction, and by http opened for
        // writing.
        throw TQException("currently not supported protocol", __LINE__, "src");
    }
    // Set last, so a file that failed to open leaves the flags at 0 and ConnectURL can be tried
    // again.
    flags_ = kConnected;
}

TQDSDState TQDataSourceDescriptor::GetData(TQInputStreamBinary& out) {
    if (IsFileSource())
        return FileGetData(out);
    if (IsHttpSource())
        return HttpGetData(out);
    return TQDSD_ERROR;
}

TQDSDState TQDataSourceDescriptor::FileGetData(TQInputStreamBinary& out) {
    if (!receive_ || !input_)
        return TQDSD_ERROR;
    // The end shows one call late. A file of 20000 bytes gives 16384, then 3616 with eof set, and
    // the third call returns TQDSD_EOF. A file of exactly 16384 bytes gives one empty TQDSD_DATA
    // in between.
    if (input_->eof())
        return TQDSD_EOF;
    if (input_->bad())
        return TQDSD_ERROR;
    scratch_.resize(kFileBlock);
    input_->read(scratch_.data(), kFileBlock);
    auto got = static_cast<unsigned int>(input_->gcount());
    // Tests bad() and not fail(), because a short last block sets failbit as well and its bytes
    // must still be delivered.
    if (input_->bad())
        return TQDSD_ERROR;
    pexo_detail::AppendGrowing(out, scratch_.data(), got);
    return TQDSD_DATA;
}

TQDSDState TQDataSourceDescriptor::WriteData(TQInputStreamBinary& in) {
    if (!IsFileSink() || !output_)
        return TQDSD_ERROR;
    // A sink that could not write earlier bytes must not take later ones as
    // if the file were whole.
    if (output_->fail())
        return TQDSD_ERROR;
    // Nothing to write counts as success, but only after the checks for an open, unfailed sink.
    if (in.length() == 0)
        return TQDSD_DATA;
    errno = 0;
    output_->write(reinterpret_cast<char const*>(in.GetBuffer()),
                   static_cast<std::streamsize>(in.length()));
    // Flushed at once, so a full disk shows in this call's answer and not
    // only when the file is closed.
    output_->flush();
    // The stream's fail state is not cleared, so after one failure each later call is refused,
    // even with an empty buffer.
    if (output_->fail()) {
        int const error = errno;
        Log("\nerror: can't write " + FileName(url_.path) +
            (error != 0 ? ": " + TQErrnoText(error) : std::string()) + "\n");
        return TQDSD_ERROR;
    }
    // Emptied only after the flush succeeded; on an error the caller still has its bytes.
    in.clear();
    return TQDSD_DATA;
}

std::string TQDataSourceDescriptor::GetLog() {
    std::string text = std::move(log_);
    // A moved-from string has unspecified content, so it is cleared explicitly to start the next
    // log empty.
    log_.clear();
    return text;
}

TQURLxClient::~TQURLxClient() {
    for (TQDataSourceDescriptor* descriptor : descriptors_)
        delete descriptor;
}

TQDataSourceDescriptor* TQURLxClient::ConnectURL(std::string url, TQNarvoProtocols direction,
                                                 std::string user, std::string password) {
    if (direction != TQ_PROTOCOL_IN && direction != TQ_PROTOCOL_OUT)
        throw TQException("direction must be TQ_PROTOCOL_IN or TQ_PROTOCOL_OUT", __LINE__, "src");
    std::string reason;
    try {
        auto descriptor =
            std::make_unique<TQDataSourceDescriptor>(this, url, direction, user, password);
        descriptor->ConnectURL();
        // Inserted while the unique_ptr still owns the descriptor: if the insert throws, the
        // descriptor is deleted and not leaked. A failed connect likewise leaves nothing in the
        // set.
        descriptors_.insert(descriptor.get());
        return descriptor.release();
    } catch (std::exception const& failure) {
        reason = failure.what();
    }
    throw TQException("can't create data source descriptor", reason, __LINE__, "src");
}

TQDataSourceDescriptor* TQURLxClient::Find(TQDataSourceDescriptor const* descriptor) {
    // Compares addresses only and never dereferences the argument, so null or an unknown pointer
    // can be looked up. The const_cast merely matches the set's key type.
    auto found = descriptors_.find(const_cast<TQDataSourceDescriptor*>(descriptor));
    return found == descriptors_.end() ? nullptr : *found;
}

TQDSDState TQURLxClient::GetData(TQDataSourceDescriptor const* descriptor,
                                 TQInputStreamBinary& out) {
    TQDataSourceDescriptor* held = Find(descriptor);
    // An exception from the read passes through to the caller, and the descriptor stays held until
    // Disconnect or the client's destruction.
    return held == nullptr ? TQDSD_ERROR : held->GetData(out);
}

TQDSDState TQURLxClient::WriteData(TQDataSourceDescriptor const* descriptor,
                                   TQInputStreamBinary& in) {
    TQDataSourceDescriptor* held = Find(descriptor);
    return held == nullptr ? TQDSD_ERROR : held->WriteData(in);
}

void TQURLxClient::Disconnect(TQDataSourceDescriptor const* descriptor) {
    TQDataSourceDescriptor* held = Find(descriptor);
    if (held == nullptr)
        return;
    // Removed from the set before the delete, so the client's destructor cannot delete it a second
    // time.
    descriptors_.erase(held);
    delete held;
}

std::string TQURLxClient::GetLog(TQDataSourceDescriptor const* descriptor) {
    TQDataSourceDescriptor* held = Find(descriptor);
    return held == nullptr ? std::string() : held->GetLog();
}
