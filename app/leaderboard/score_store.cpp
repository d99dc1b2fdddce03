/*
 * Picks the kind of store from the form of the database string, and supplies raw SHA-256 digests
 * and the arithmetic of a sign-in bucket.
 */
#include "app/leaderboard/score_store.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>

#include "app/leaderboard/db_uri.h"
#include "app/leaderboard/pg_store.h"
#include "app/leaderboard/sqlite_store.h"

namespace brask::lbserver {

std::string sha256(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    // The length is passed because a digest can hold zero bytes.
    return std::string(reinterpret_cast<const char*>(md), len);
}

BucketStep stepBucket(double tokens, int64_t elapsedMs, const SignInLimit& limit) {
    const double perMs = limit.count / static_cast<double>(std::max<int64_t>(1, limit.windowMs));
    // A clock that went back (another server's, a little behind) adds nothing.
    BucketStep s;
    s.tokens = std::min(double(limit.count), tokens + static_cast<double>(std::max<int64_t>(0, elapsedMs)) * perMs);
    if (s.tokens >= 1.0) {
        s.tokens -= 1.0;
        s.taken = true;
        return s;
    }
    // With 10 per 3600000 ms, an empty bucket holds about 0.251 after 90500 ms; the missing part
    // takes 269.5 s, rounded up to 270 so a client doesn't return too early.
    s.retryAfterSeconds = std::max(1, static_cast<int>(std::ceil((1.0 - s.tokens) / perMs / 1000.0)));
    return s;
}

std::unique_ptr<ScoreStore> openStore(const std::string& database, bool fullSync, int poolSize) {
    if (isPostgresUri(database)) return std::make_unique<PgStore>(database, poolSize);
    return std::make_unique<SqliteStore>(database, fullSync);
}

}  // namespace brask::lbserver
