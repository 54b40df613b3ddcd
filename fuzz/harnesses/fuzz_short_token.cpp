// The platform service's short login token as a client presents it: any
// text is refused unless it is one the service issued, and an issued token
// verifies to exactly what was put in until it expires.
#include "fuzz_support.h"

#include <short_token_codec.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ShortTokenCodec codec("fuzz-secret");
    FuzzedDataProvider in(data, size);
    const int64_t now = in.ConsumeIntegral<int64_t>();
    const std::string token = in.ConsumeRemainingBytesAsString();
    int64_t uid = 0, expire = 0;
    if (codec.verify(token, now, &uid, &expire) == ShortTokenCodec::Status::Valid) {
        if (expire <= now)
            std::abort(); // an expired token never verifies
    }
    // Times and ids as the service issues them (a token holds at most 18
    // characters per number).
    if (now >= 0 && now < 100000000000000LL) {
        const int64_t issuedUid = static_cast<int64_t>(size) * 7919 - 1000;
        const std::string issued = codec.issue(issuedUid, now + 1000);
        if (codec.verify(issued, now, &uid, &expire) != ShortTokenCodec::Status::Valid || uid != issuedUid
            || expire != now + 1000)
            std::abort();
        if (codec.verify(issued, now + 1000, &uid, &expire) != ShortTokenCodec::Status::Expired)
            std::abort();
    }
    return 0;
}
