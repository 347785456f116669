#pragma once

#include "support/HttpsFixture.h"

// Answers of a peer that would fill the program's memory or hold it without end.
namespace BoundedReplies {

// `reply`'s body repeated at full speed for 4 GiB; with `announced`, behind a Content-Length
// that says so.
HttpsFixture::Reply flood(HttpsFixture::Reply reply, bool announced);

// `reply`'s body a byte every `intervalMs`.
HttpsFixture::Reply trickle(HttpsFixture::Reply reply, int intervalMs);

} // namespace BoundedReplies
