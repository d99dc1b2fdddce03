/*
 * Writes a score store to a text file of JSON lines and reads such a file back into a store.
 * Export streams rows from the store straight to a temporary file, counting as it goes, and
 * renames it once the data is on disk. Import runs as a callback inside the store's importRows: it
 * checks each line, hands the row to the store's adders and compares its own counts with those on
 * the last line. Failures leave the callback as exceptions, mostly with the file name and line
 * number in front.
 */
#include "app/leaderboard/board_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/leaderboard/score_store.h"
#include "engine/leaderboard/protocol.h"

namespace brask::lbserver {

using json = nlohmann::json;

namespace {

constexpr const char* kFormatKey = "brask_leaderboard_export";
constexpr int kFormatVersion = 1;

std::string hexOf(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char ch : bytes) {
        s += d[ch >> 4];
        s += d[ch & 15];
    }
    return s;
}

// Expects hex digits that were checked already, since std::stoi throws on a pair it can't read. An
// odd last digit would be dropped: the loop takes whole pairs only.
std::string bytesOf(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The fields of one row, each checked; throws std::runtime_error naming the field.
struct Fields {
    // Refers to the parsed line and does not copy it, so a Fields must not outlive that line's
    // json.
    const json& j;
    int64_t whole(const char* k, int64_t lo, int64_t hi) const {
        const auto it = j.find(k);
        // The library keeps a non-negative integer as unsigned, and one above INT64_MAX would turn
        // negative in get<int64_t>. It is therefore compared as unsigned first, which needs hi to
        // be zero or more.
        if (it == j.end() || !it->is_number_integer() || (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(hi)))
            throw std::runtime_error(std::string("'") + k + "': expected a whole number");
        const int64_t v = it->get<int64_t>();
        if (v < lo || v > hi)
            throw std::runtime_error(std::string("'") + k + "': " + std::to_string(v) + " is out of range");
        return v;
    }
    std::string text(const char* k) const {
        const auto it = j.find(k);
        if (it == j.end() || !it->is_string()) throw std::runtime_error(std::string("'") + k + "': expected text");
        return it->get<std::string>();
    }
};

}  // namespace

TransferCounts exportBoard(ScoreStore& store, const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec))
        throw TransferError(file.string() + ": exists already; export to a new file");
    // The suffix is added to the whole path, so the temporary file lies in the same directory and
    // the rename at the end stays within one file system.
    const std::filesystem::path part = file.string() + ".partial";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);  // token hashes inside
    if (fd < 0) throw TransferError(part.string() + ": cannot write");
    FILE* out = ::fdopen(fd, "w");
    if (!out) {
        ::close(fd);
        throw TransferError(part.string() + ": cannot write");
    }
    TransferCounts n;
    bool ok = true;
    // A short write only clears ok. The rows keep coming, and the flag is looked at after the file
    // is closed.
    auto line = [&](const json& j) {
        const std::string s = j.dump() + "\n";
        if (std::fwrite(s.data(), 1, s.size(), out) != s.size()) ok = false;
    };
    try {
        line(json{{kFormatKey, kFormatVersion}});
        store.exportRows(
            [&](const PlayerRow& p) {
                line(json{{"player",
                           {{"id", p.id}, {"name", p.name}, {"token_hash", hexOf(p.tokenHash)}, {"created", p.created}}}});
                ++n.players;
            },
            [&](const ScoreRow& s) {
                line(json{{"score",
                           {{"id", s.id},
                            {"board", s.board},
                            {"player_id", s.playerId},
                            {"ms", s.ms},
                            {"report_id", s.reportId ? json(*s.reportId) : json(nullptr)},
                            {"received_ms", s.receivedMs},
                            {"date", s.date}}}});
                ++n.scores;
            });
        // The counts are written last, so import can tell a complete file from one that lost its
        // tail.
        line(json{{"end", {{"players", n.players}, {"scores", n.scores}}}});
    } catch (...) {
        std::fclose(out);
        std::filesystem::remove(part, ec);
        throw;
    }
    // fflush moves the stdio buffer to the kernel and fsync moves that to the disk. Both come
    // before the rename, so the final name is not given to data that could still fail to be
    // written.
    if (std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0) ok = false;
    // Closing can report a write error too, so its result counts like the others.
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::filesystem::remove(part, ec);
        throw TransferError(part.string() + ": cannot write (disk full?)");
    }
    std::filesystem::rename(part, file, ec);
    if (ec) throw TransferError(file.string() + ": cannot write: " + ec.message());
    return n;
}

TransferCounts importBoard(ScoreStore& store, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw TransferError(file.string() + ": cannot read");
    TransferCounts n;
    int lineNo = 0;
    auto where = [&] { return file.string() + ":" + std::to_string(lineNo) + ": "; };
    store.importRows([&](const ScoreStore::Adders& add) {
        std::string text;
        bool started = false, ended = false;
        while (std::getline(in, text)) {
            ++lineNo;
            // Blank lines are skipped but already counted, so the line numbers in messages match
            // the file.
            if (text.empty()) continue;
            if (ended) throw TransferError(where() + "more after the last line");
            // With false as the last argument a syntax error gives a discarded value instead of an
            // exception, and the test below catches it.
            const json j = json::parse(text, nullptr, false);
            if (j.is_discarded() || !j.is_object() || j.size() != 1)
                throw TransferError(where() + "expected one JSON object a line");
            // The key and value of the line's one entry (a binding to items() would
            // outlive the iteration proxy it reads from).
            const std::string kind = j.begin().key();
            const json& v = j.begin().value();
            try {
                // The format line has to come before any row; rows are looked at only once started
                // is set.
                if (!started) {
                    if (kind != kFormatKey) throw std::runtime_error("not a board written by brask-leaderboard --export");
                    if (!v.is_number_integer() || v.get<int64_t>() != kFormatVersion)
                        throw std::runtime_error("written by another version (" + v.dump() + ")");
                    started = true;
                    continue;
                }
                if (!v.is_object()) throw std::runtime_error("expected an object");
                const Fields f{v};
                if (kind == "player") {
                    PlayerRow p{f.whole("id", 1, INT64_MAX), f.text("name"), {}, f.text("created")};
                    if (!eng::lb::validPlayerName(p.name)) throw std::runtime_error("'name': not a name the server takes");
                    const std::string hash = f.text("token_hash");
                    // 64 digits make the 32 bytes of the hash. The check has to come before
                    // bytesOf, which relies on it.
                    if (hash.size() != 64 || !eng::lb::isHex(hash)) throw std::runtime_error("'token_hash': expected 64 hex digits");
                    p.tokenHash = bytesOf(hash);
                    add.first(p);
                    ++n.players;
                } else if (kind == "score") {
                    ScoreRow s{f.whole("id", 1, INT64_MAX), f.text("board"), f.whole("player_id", 1, INT64_MAX),
                               f.whole("ms", 1, eng::lb::kMaxScoreMs), std::nullopt,
                               f.whole("received_ms", 0, INT64_MAX), f.text("date")};
                    if (!eng::lb::validBoardId(s.board)) throw std::runtime_error("'board': not a leaderboard id");
                    // A missing report_id and a null one both leave the field empty; export writes
                    // null for a score without one.
                    if (const auto r = v.find("report_id"); r != v.end() && !r->is_null()) {
                        const std::string id = r->is_string() ? r->get<std::string>() : "";
                        if (id.size() < 16 || id.size() > 64 || !eng::lb::isHex(id))
                            throw std::runtime_error("'report_id': expected 16 to 64 hex digits or null");
                        s.reportId = id;
                    }
                    add.second(s);
                    ++n.scores;
                } else if (kind == "end") {
                    const TransferCounts said{f.whole("players", 0, INT64_MAX), f.whole("scores", 0, INT64_MAX)};
                    // With 3 player rows and 10 score rows read, only an end line saying 3 and 10
                    // is accepted. A file that lost a row in the middle fails here.
                    if (said.players != n.players || said.scores != n.scores)
                        throw std::runtime_error("says " + std::to_string(said.players) + " players and " +
                                                 std::to_string(said.scores) + " scores, the file holds " +
                                                 std::to_string(n.players) + " and " + std::to_string(n.scores));
                    ended = true;
                } else {
                    throw std::runtime_error("unknown row '" + kind + "'");
                }
            } catch (const TransferError&) {
                // Rethrown as it is because its message already names the place; the
                // std::exception handler below would put the file and line in front a second time.
                throw;
            } catch (const StoreUnavailable&) {
                // A store that can't be reached is no fault of the current line, so it keeps its
                // own type for the caller.
                throw;
            } catch (const std::exception& e) {
                // A row the store refused (an id twice, a score of no player) or a bad field.
                throw TransferError(where() + e.what());
            }
        }
        if (!started) throw TransferError(file.string() + ": empty, not a board export");
        // Thrown inside the callback, so importRows does not return normally for a file without
        // its last line.
        if (!ended) throw TransferError(file.string() + ": cut short (no last line with the counts)");
    });
    return n;
}

}  // namespace brask::lbserver
