// What a balancer's connection brings before its caller's bytes, as
// intro-serve reads it with --proxy-protocol: any bytes, read whole and cut
// at every length, as the server reads them while they come.
//
// A complete header is no longer than the bytes given nor than its form's
// bound (107 bytes of text, 1,024 binary); every shorter cut of it is
// incomplete and the cut at its end reads the same; a malformed start stays
// malformed whatever follows; a caller's address is IPv4 or IPv6.
#include <cstring>
#include <span>

#include "fuzz/guarded.h"
#include "platform/serve/proxy_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace intro::serve;
    using intro::fuzz::Require;
    const std::span<const std::uint8_t> bytes(data, size);
    const ProxyHeader whole = ReadProxyHeader(bytes);
    std::size_t end = size;
    if (whole.status == HeaderStatus::Complete) {
        end = whole.length;
        Require(end >= 1 && end <= size, "a header longer than the bytes given");
        Require(end <= (data[0] == 'P' ? kMostTextHeader : kMostBinaryHeader), "a header past its form's bound");
        const ProxyHeader cut = ReadProxyHeader(bytes.first(end));
        Require(cut.status == HeaderStatus::Complete && cut.length == end, "the header alone reads otherwise");
        Require(cut.source.has_value() == whole.source.has_value() &&
                    (!cut.source || std::memcmp(&*cut.source, &*whole.source, sizeof *cut.source) == 0),
                "the bytes after the header changed its address");
        if (whole.source) {
            Require(whole.source->ss_family == AF_INET || whole.source->ss_family == AF_INET6,
                    "an address neither IPv4 nor IPv6");
        }
    }
    bool malformed = false;
    for (std::size_t n = 0; n < end; ++n) {
        const HeaderStatus status = ReadProxyHeader(bytes.first(n)).status;
        Require(status != HeaderStatus::Complete, "a cut of the header complete before its end");
        Require(!malformed || status == HeaderStatus::Malformed, "a malformed start made good by more bytes");
        malformed = status == HeaderStatus::Malformed;
    }
    Require(!malformed || whole.status == HeaderStatus::Malformed, "a malformed start made good by more bytes");
    return 0;
}
