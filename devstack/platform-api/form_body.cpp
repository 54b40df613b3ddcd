/*
 * Wraps a plain handler so the service reads the body itself through the library's content reader,
 * checking the size limit as chunks arrive. An oversized body gets HTTP 413 with the TooLarge
 * envelope. Otherwise a URL-encoded form is parsed into the request's params, and the wrapped
 * handler gets that copy.
 */
#include "form_body.h"

#include "api_error.h"
#include "refusal_texts.h"
#include "request_fields.h"

#include <string>
#include <utility>

namespace {
constexpr int kHttpPayloadTooLarge = 413;
}

void FormBody::refuseTooLarge(httplib::Response& response, size_t limitBytes)
{
    response.status = kHttpPayloadTooLarge;
    ApiReply::fail(response, api_error::TooLarge, refusal_text::bodyTooLarge(limitBytes));
}

httplib::Server::HandlerWithContentReader FormBody::reading(httplib::Server::Handler handler, size_t limitBytes)
{
    return [handler = std::move(handler), limitBytes](const httplib::Request& request, httplib::Response& response,
                                                      const httplib::ContentReader& reader) {
        std::string body;
        const bool fits = reader([&body, limitBytes](const char* data, size_t length) {
            body.append(data, length);
            // Returning false stops reading after the chunk that crossed the limit: with a limit
            // of 100 and 64-byte chunks, the second chunk reaches 128 and reading stops.
            return body.size() <= limitBytes;
        });
        if (!fits || body.size() > limitBytes) {
            // The rest of the body stays unread, so the connection cannot serve another request.
            response.set_header("Connection", "close");
            return refuseTooLarge(response, limitBytes);
        }
        httplib::Request withFields = request;
        // A prefix test at position 0, so "application/x-www-form-urlencoded; charset=UTF-8" also
        // matches; other content types reach the handler without parsed fields.
        if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
            httplib::detail::parse_query_text(body, withFields.params);
        handler(withFields, response);
    };
}
