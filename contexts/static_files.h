// The file side of a context: the MIME type a static file is served with. The
// file check itself (TQHTMLStartKontext::_URL_request_check, in
// static_files.cpp) keeps every file it finds under the context's start path
// or cgi-bin path. Stateless; any thread.
#pragma once

#include "model/mime_types.h"

#include <string>

// The type by the extension from the path's last ".": ".js" JavaScript,
// ".css" CSS, any extension beginning with ".htm" HTML, anything else (and no
// extension) application/octet-stream. Letter case counts.
TQMIMEtype _typesniff(std::string const& path);
