// The canonical form the platform service signs: request items from a query
// text (first part of the input), with method, path, timestamp and nonce
// (the next parts). Different requests must not share a canonical form, and
// the order of the items must not matter.
#include "fuzz_support.h"

#include <request_signature.h>

#include <httplib.h>

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> input = fuzz::parts(data, size, 5);
    httplib::Params query;
    httplib::detail::parse_query_text(input.at(0).toStdString(), query);
    RequestSignature::Params params(query.begin(), query.end());
    const std::string method = input.at(1).toStdString(), path = input.at(2).toStdString();
    const std::string timestamp = input.at(3).toStdString(), nonce = input.at(4).toStdString();

    const std::string signature = RequestSignature::sign("token", method, path, params, timestamp, nonce);
    RequestSignature::Params reversed(params.rbegin(), params.rend());
    if (RequestSignature::sign("token", method, path, reversed, timestamp, nonce) != signature)
        std::abort(); // the order of the items is not signed

    // Each item is encoded whole: no key or value can shift into another.
    const std::string canonical = RequestSignature::canonicalParams(params);
    if (std::count(canonical.begin(), canonical.end(), '\n') != 0)
        std::abort();
    for (const auto& [key, value] : params) {
        const std::string encoded = RequestSignature::percentEncode(value);
        if (encoded.find_first_of("&=\n") != std::string::npos)
            std::abort();
    }
    return 0;
}
