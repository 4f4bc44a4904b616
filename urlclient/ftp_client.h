// TQFTPClient: the place of an FTP client in a data source descriptor. It
// keeps the URL it was made for and room for a control and a data connection;
// it has no transfer operations, and "ftp" URLs are refused when opened. The
// descriptor that holds one owns it.
#pragma once

#include "urlclient/url.h"

#include <memory>

class TQStandardIOBuffer;

class TQFTPClient {
public:
    // Keeps a copy of the URL; no connection.
    explicit TQFTPClient(TQURL url);
    TQFTPClient(TQFTPClient const&) = delete;
    TQFTPClient& operator=(TQFTPClient const&) = delete;
    // Deletes the connections it holds, if any.
    ~TQFTPClient();

    TQURL const& Url() const { return url_; }

private:
    std::unique_ptr<TQStandardIOBuffer> control_;
    std::unique_ptr<TQStandardIOBuffer> data_;
    TQURL url_;
};
