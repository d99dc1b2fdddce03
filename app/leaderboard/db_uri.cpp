#include "app/leaderboard/db_uri.h"

#include <cctype>
#include <vector>

namespace brask::lbserver {
namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

size_t schemeEnd(std::string_view s) {
    for (std::string_view p : {"postgresql://", "postgres://"})
        if (startsWithNoCase(s, p)) return p.size();
    return std::string_view::npos;
}

std::string percentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Where the password sits in the URI: [begin, end) ranges, raw (still encoded).
std::vector<std::pair<size_t, size_t>> passwordRanges(std::string_view s) {
    std::vector<std::pair<size_t, size_t>> out;
    const size_t start = schemeEnd(s);
    if (start == std::string_view::npos) return out;
    // user:password@ before the first '/', '?' or '#'; the last '@' counts,
    // since a password may hold one.
    size_t authorityEnd = s.find_first_of("/?#", start);
    if (authorityEnd == std::string_view::npos) authorityEnd = s.size();
    const std::string_view authority = s.substr(start, authorityEnd - start);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        if (const size_t colon = authority.substr(0, at).find(':'); colon != std::string_view::npos)
            out.emplace_back(start + colon + 1, start + at);
    }
    // password=... among the query parameters.
    if (const size_t q = s.find('?', start); q != std::string_view::npos) {
        size_t i = q + 1;
        while (i <= s.size()) {
            size_t amp = s.find('&', i);
            if (amp == std::string_view::npos) amp = s.size();
            const std::string_view kv = s.substr(i, amp - i);
            const size_t eq = kv.find('=');
            if (eq != std::string_view::npos && percentDecoded(kv.substr(0, eq)) == "password")
                out.emplace_back(i + eq + 1, amp);
            i = amp + 1;
        }
    }
    return out;
}

}  // namespace

bool isPostgresUri(std::string_view database) { return schemeEnd(database) != std::string_view::npos; }

std::string maskedDatabase(std::string_view database) {
    std::string out(database);
    auto ranges = passwordRanges(database);
    // From the back, so that earlier ranges keep their places.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) out.replace(it->first, it->second - it->first, "***");
    return out;
}

std::string uriPassword(std::string_view database) {
    const auto ranges = passwordRanges(database);
    if (ranges.empty()) return {};
    const auto& r = ranges.back();
    return percentDecoded(database.substr(r.first, r.second - r.first));
}

std::string safeMessage(std::string_view message, std::string_view database) {
    std::string out;
    for (char ch : message) {
        const bool space = ch == '\n' || ch == '\r' || ch == '\t' || ch == ' ';
        if (!space) out += ch;
        else if (!out.empty() && out.back() != ' ') out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // The password as given and as decoded, wherever it shows.
    std::vector<std::string> secrets;
    for (const auto& r : passwordRanges(database)) {
        const std::string_view raw = database.substr(r.first, r.second - r.first);
        secrets.emplace_back(raw);
        secrets.push_back(percentDecoded(raw));
    }
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
            out.replace(at, secret.size(), "***");
    }
    return out;
}

}  // namespace brask::lbserver
