#pragma once
// What the server tells of a database it was given: a PostgreSQL URI may hold
// a password (postgresql://user:secret@host/db, or ?password=secret), which
// is never written to a log or an error.
#include <string>
#include <string_view>

namespace brask::lbserver {

// postgresql:// or postgres:// (any case).
bool isPostgresUri(std::string_view database);
// The URI with any password replaced by "***"; anything else as it is.
std::string maskedDatabase(std::string_view database);
// The password the URI carries (decoded from %XX), empty when none.
std::string uriPassword(std::string_view database);
// `message` on one line (newlines and tabs become spaces), with every
// occurrence of the URI's password masked.
std::string safeMessage(std::string_view message, std::string_view database);

}  // namespace brask::lbserver
