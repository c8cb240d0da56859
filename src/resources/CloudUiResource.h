// The cloud interface text resource set (cloud catalogue and Qt's Chinese dialog texts) as the
// bytes of a binary resource, which the interface text code registers itself on first use.
#pragma once

namespace orvane {

// Start of the binary resource data; valid for the life of the process.
const unsigned char* cloudUiResourceData();

} // namespace orvane
