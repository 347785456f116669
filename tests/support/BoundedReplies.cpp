/*
 * Turns a given fixture reply into one whose stall mode makes the peer flood or trickle, leaving
 * its other fields as they are.
 */
#include "support/BoundedReplies.h"

namespace BoundedReplies {

HttpsFixture::Reply flood(HttpsFixture::Reply reply, bool announced)
{
    reply.stall = HttpsFixture::Reply::Stall::Flood;
    // 4 << 30 is 4294967296 bytes, the same figure the Content-Length header announces.
    reply.floodBytes = qint64(4) << 30;
    if (announced)
        reply.headers = {{"Content-Length", "4294967296"}};
    return reply;
}

HttpsFixture::Reply trickle(HttpsFixture::Reply reply, int intervalMs)
{
    reply.stall = HttpsFixture::Reply::Stall::Trickle;
    reply.intervalMs = intervalMs;
    return reply;
}

} // namespace BoundedReplies
