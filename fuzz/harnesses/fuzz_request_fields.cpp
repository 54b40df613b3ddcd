// The platform service's typed reads of query items and form fields, from a
// query text: every field the endpoints read, with the limits they use.
#include "fuzz_support.h"

#include <request_fields.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    httplib::Request request;
    httplib::detail::parse_query_text(std::string(reinterpret_cast<const char*>(data), size), request.params);
    RequestFields fields(request);
    const auto token = fields.text("token", 512);
    if (token && token->size() > 512)
        std::abort();
    const auto seq = fields.digits("msgSeq");
    if (seq && (seq->empty() || seq->size() > 20 || seq->find_first_not_of("0123456789") != std::string::npos))
        std::abort();
    const auto time = fields.integer("time", -1, 365LL * 24 * 3600);
    if (time && (*time < -1 || *time > 365LL * 24 * 3600))
        std::abort();
    const auto group = fields.groupId();
    if (group && (group->empty() || group->size() > 64))
        std::abort();
    fields.integer("role", 1, 3);
    fields.text("vid", 64);
    fields.error();

    httplib::Response response;
    ApiReply::ok(response, {{"token", token.value_or("")}, {"group", group.value_or("")}});
    ApiReply::fail(response, 1, fields.error());
    return 0;
}
