#include "app/services/guide/xmltv_model.h"

#include "platform/security/digest.h"

namespace orvane {
namespace {

foundation::UUID nameBasedUUID(std::string_view prefix, std::string_view name) {
    std::string text(prefix);
    text.append(name);
    foundation::Data digest = security::sha256(security::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    foundation::UUID::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest.bytes()[i];
    // RFC 4122 layout: version 5 style (name based, SHA) and the variant bits.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return foundation::UUID(bytes);
}

}  // namespace

foundation::UUID stableSourceID(const std::string& url) { return nameBasedUUID("orvane.epg.source.v1|", url); }

foundation::UUID stableProgramID(const std::string& rowId) { return nameBasedUUID("orvane.epg.program.v1|", rowId); }

}  // namespace orvane
