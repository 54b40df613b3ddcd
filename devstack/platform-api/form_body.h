#pragma once

#include <httplib.h>

#include <cstddef>

// Routes whose body the service reads itself. The HTTP library caps form
// bodies at a size of its own (8 KiB), refused before any plain handler
// runs; a route made with reading() takes bodies up to the limit given
// here, refuses larger ones with HTTP 413 and the envelope's TooLarge, and
// hands the handler the request with its form fields decoded.
class FormBody {
public:
    static httplib::Server::HandlerWithContentReader reading(httplib::Server::Handler handler, size_t limitBytes);
    // The refusal of a body above limitBytes.
    static void refuseTooLarge(httplib::Response& response, size_t limitBytes);
};
