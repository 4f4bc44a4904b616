/*
 * Moves the URL in and leaves both connection pointers null.
 */
#include "urlclient/ftp_client.h"

#include "server/io_buffer.h"

#include <utility>

TQFTPClient::TQFTPClient(TQURL url) : url_(std::move(url)) {}

// Defined here because unique_ptr's deleter needs the complete TQStandardIOBuffer, which the
// header only forward-declares.
TQFTPClient::~TQFTPClient() = default;
