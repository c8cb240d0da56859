// Every page of a cloud list collected into one reply, within fixed bounds.
#pragma once

#include "cloud/client/CloudResponse.h"

#include <QString>

namespace orvane {

class CloudClient;

inline constexpr int kFetchAllPagesMaxRequests = 334;
inline constexpr int kFetchAllPagesMaxRecords = 10000;

// GETs `path` with "page=1", "page=2", … until a page has no next link, and returns
// {"results": every record}. Stops with an error after 334 pages, beyond 10000 records, or when a
// page announces a next one without records; a failed page is returned as it came. Blocks: for
// worker threads only.
CloudResponse fetchAllPages(CloudClient& client, const QString& path);

} // namespace orvane
