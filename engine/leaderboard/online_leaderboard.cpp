/*
 * Sends scores to a server and fetches its boards on a worker thread, with the local database as
 * queue and fallback. Calls on the board record runs locally and hand jobs to the worker, which
 * has its own HTTP client and database connection. The worker doesn't touch the board itself: it
 * queues closures that poll() runs on the caller's thread, so boards_ and lastError_ need no lock.
 * A report is on disk before it is sent and is removed only after the server has accepted or
 * finally refused it, so it outlives lost connections and restarts.
 */
#include "engine/leaderboard/online_leaderboard.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "engine/leaderboard/local_store.h"
#include "engine/leaderboard/protocol.h"
#include "engine/services/log.h"

namespace eng {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A queue of 45 goes out in rounds of 20, 20 and 5, and a fourth round finds it empty.
constexpr int kBatch = 20;  // reports read from the queue per round

httplib::Headers bearer(const lb::Account& a) { return {{"Authorization", "Bearer " + a.token}}; }

std::string describe(const httplib::Result& r) {
    if (!r) return "no answer (" + httplib::to_string(r.error()) + ")";
    return "status " + std::to_string(r->status);
}

// A field that is absent or of the wrong type throws; fetch catches that and drops the whole
// answer.
LeaderboardEntry entryFromJson(const json& j) {
    LeaderboardEntry e;
    e.rank = j.at("rank").get<int>();
    e.player = j.at("player").get<std::string>();
    e.milliseconds = j.at("ms").get<int64_t>();
    e.date = j.at("date").get<std::string>();
    return e;
}

}  // namespace

// Everything here but the queues under `m` belongs to the worker thread.
struct OnlineLeaderboard::Worker {
    using Delivery = std::function<void(OnlineLeaderboard&)>;
    // One request from the board's thread to the worker. SignIn uses done, Fetch uses board and
    // topN, Rename uses name. Jobs are built with brace lists, so the order of the fields matters.
    struct Job {
        enum Kind { SignIn, Fetch, Rename } kind;
        std::function<void(bool)> done;
        std::string board;
        int topN = 0;
        std::string name;  // Rename: the name wanted
    };

    Worker(const OnlineOptions& o, const std::filesystem::path& file, std::string player)
        : opt(o), player(lb::cleanPlayerName(player)), backoff(o.retryMin) {
        // This body runs on the thread that calls start(), before the worker thread exists.
        // Neither a database that won't open nor a bad address stops it: store or http stays null,
        // a note says why, and the worker's methods test for null.
        try {
            // A second connection to the file the local board uses, because one LocalStore may
            // serve only one thread at a time.
            store = std::make_unique<lb::LocalStore>(file);
            // Finds reports left unsent by an earlier session, which are then tried at once.
            hasQueue = store->pendingCount(opt.serverUrl) > 0;
        } catch (const std::exception& e) {
            deliverNote(std::string("queue unavailable: ") + e.what(), true);
        }
        // rfind with position 0 is a starts-with test, so an address without its scheme counts as
        // bad.
        const bool schemeOk = opt.serverUrl.rfind("http://", 0) == 0 || opt.serverUrl.rfind("https://", 0) == 0;
        if (schemeOk) {
            http = std::make_unique<httplib::Client>(opt.serverUrl);
            if (!http->is_valid()) http.reset();
        }
        if (http) {
            http->set_connection_timeout(opt.connectTimeout);
            http->set_read_timeout(opt.readTimeout);
            http->set_write_timeout(opt.readTimeout);
            http->set_tcp_nodelay(true);  // headers and body go in separate writes
        } else {
            deliverNote("bad server address '" + opt.serverUrl + "'", true);
        }
        sendNow = hasQueue;
        // Started last, when the fields that run() reads have been set.
        thread = std::thread([this] { run(); });
    }

    ~Worker() {
        {
            std::lock_guard lk(m);
            // Set under the lock, so run() can't test it, miss the notify and then go to sleep.
            stopping = true;
        }
        cv.notify_all();
        // Cuts a request in flight short instead of waiting out its timeout.
        if (http) http->stop();
        // The thread uses this object's members, so it must end before they go. Jobs still waiting
        // are dropped, while unsent reports stay in the database for the next start.
        thread.join();
    }

    void post(Job j) {
        {
            std::lock_guard lk(m);
            jobs.push_back(std::move(j));
        }
        cv.notify_all();
    }

    // Tells the worker that the database may hold reports to send. The row has to be written
    // before this call, because the worker reads reports from there and gets no data here.
    void queued() {
        {
            std::lock_guard lk(m);
            ++queueGen;
            hasQueue = true;
            sendNow = true;
        }
        cv.notify_all();
    }

    std::vector<Delivery> take() {
        std::lock_guard lk(m);
        // Empties the list in one step, so the deliveries run without the lock; a callback among
        // them may then post a new job, which takes the same mutex.
        return std::exchange(out, {});
    }

    void deliver(Delivery d) {
        // The mutex isn't recursive, so the worker must not hold m when it calls this, deliverNote
        // or retryLater.
        std::lock_guard lk(m);
        out.push_back(std::move(d));
    }

    void deliverNote(std::string line, bool failure) {
        deliver([line = std::move(line), failure](OnlineLeaderboard& b) {
            // The error is kept even with debug logging off, when note() prints nothing.
            if (failure) b.lastError_ = line;
            b.note(line);
        });
    }

    void run() {
        // The lock is held except while sendQueue or handle is working, so the board's thread can
        // add work during a slow request. Due reports go before jobs, so a board fetched after a
        // run can already include it.
        std::unique_lock lk(m);
        while (!stopping) {
            const bool due = hasQueue && (sendNow || Clock::now() >= nextTry);
            if (due) {
                // Cleared before the send, because a good round or a call of queued() meanwhile
                // sets it again.
                sendNow = false;
                const uint64_t gen = queueGen;
                lk.unlock();
                const bool empty = sendQueue();
                lk.lock();
                // A report queued while we looked keeps the queue marked.
                if (empty && gen == queueGen) hasQueue = false;
                continue;
            }
            if (!jobs.empty()) {
                Job j = std::move(jobs.front());
                jobs.pop_front();
                lk.unlock();
                handle(j);
                lk.lock();
                continue;
            }
            // Nothing is due and no job waits. A wake-up for whatever reason just goes round the
            // loop, which tests everything again.
            if (hasQueue)
                cv.wait_until(lk, nextTry);
            else
                cv.wait(lk);
        }
    }

    // Waits the current backoff and doubles it for the next failure: with a retryMin of 2 s and a
    // retryMax of 60 s the waits are 2, 4, 8, 16, 32, 60 and 60 s. A round of sendQueue without a
    // failure puts it back to retryMin.
    void retryLater() {
        std::lock_guard lk(m);
        nextTry = Clock::now() + backoff;
        backoff = std::min(backoff * 2, opt.retryMax);
    }

    bool registerAccount() {
        const json body = {{"name", player}};
        // dump() throws on bytes that are not valid UTF-8 unless told to replace them, and the
        // name comes from the player.
        auto r = http->Post(lb::kSignInPath, body.dump(-1, ' ', false, json::error_handler_t::replace),
                            "application/json");
        if (!r || r->status != 201) {
            deliverNote("sign-in failed: " + describe(r), true);
            return false;
        }
        try {
            const json j = json::parse(r->body);
            // The id and token are required. The name may come back changed, and the server's form
            // is kept; if it is absent, ours is taken as accepted.
            lb::Account a{j.at("player_id").get<int64_t>(), j.at("token").get<std::string>(),
                          j.value("name", player)};
            // Two hex digits stand for each byte, so 16 bytes would need 32 characters. Checked
            // before saving, as the token later goes into a request header.
            if (a.token.size() != 2 * lb::kTokenBytes || !lb::isHex(a.token)) throw std::runtime_error("bad token");
            // Stored before it is used, so an account already in use isn't lost if the program
            // ends.
            store->saveAccount(opt.serverUrl, a);
            account = a;
        } catch (const std::exception& e) {
            deliverNote(std::string("sign-in answer not understood: ") + e.what(), true);
            return false;
        }
        signedIn = true;
        deliverNote("signed in", false);
        return true;
    }

    // Looks in memory, then in the database, and only then registers a new account. False means
    // that registering failed and nothing can be sent yet.
    bool ensureAccount() {
        if (!account) account = store->account(opt.serverUrl);
        return account || registerAccount();
    }

    // Gives the account the name the player chose, when the server knows it by
    // another. True when nothing is left to do (done, or refused for good).
    bool syncName() {
        // Three cases need no request: there is no account, the server has this name already, or
        // it has refused this very name. Choosing another name makes the last test fail, so the
        // new one is tried.
        if (!account || account->name == player || refusedName == player) return true;
        const json body = {{"name", player}};
        auto r = http->Post(lb::kRenamePath, bearer(*account),
                            body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
        if (r && r->status == 200) {
            try {
                account->name = json::parse(r->body).value("name", player);
            } catch (const std::exception&) {
                account->name = player;
            }
            store->saveAccount(opt.serverUrl, *account);
            deliverNote("renamed", false);
            // The copies we hold show the old name.
            deliver([](OnlineLeaderboard& b) {
                // Clearing at makes each copy stale, and clearing asked lifts the retryMin limit,
                // so the next view() may ask at once. The old copy is shown until the answer
                // comes.
                for (auto& [id, c] : b.boards_) c.at = c.asked = {};
            });
            return true;
        }
        if (r && r->status == 401) {
            // The server no longer knows us: a new account under the new name.
            store->dropAccount(opt.serverUrl);
            account.reset();
            signedIn = false;
            return registerAccount();
        }
        // No answer, server errors, a timeout (408) and too many requests (429) may pass.
        // refusedName stays as it is, so a later sign-in or round of sendQueue tries the name
        // again.
        if (!r || r->status >= 500 || r->status == 408 || r->status == 429) {
            deliverNote("rename not sent, will retry: " + describe(r), true);
            return false;
        }
        // A server without renames, or one that will not take this name: asking
        // again would get the same answer.
        refusedName = player;
        deliverNote("server refused the new name (" + describe(r) + ")", true);
        return true;
    }

    void signIn() {
        account = store->account(opt.serverUrl);
        if (!account) {
            registerAccount();
            return;
        }
        // A stored token proves nothing about the server's side, so ask whether it still knows us.
        auto r = http->Get(lb::kMePath, bearer(*account));
        if (r && r->status == 200) {
            signedIn = true;
            deliverNote("signed in", false);
            try {
                // The 200 alone settles the sign-in; if the body can't be read, the stored name
                // stays.
                account->name = json::parse(r->body).value("name", account->name);
            } catch (const std::exception&) {
            }
            // A name chosen while the server was out of reach gets there now.
            syncName();
        } else if (r && r->status == 401) {
            // The server no longer knows us (a new database): start over.
            store->dropAccount(opt.serverUrl);
            account.reset();
            signedIn = false;
            registerAccount();
        } else {
            // Offline: keep the account for later reports.
            deliverNote("sign-in check failed: " + describe(r), true);
        }
    }

    // Sends what the queue holds; true when the queue was found empty.
    bool sendQueue() {
        // With no database or client there is nothing to try. Returning true lets run() clear
        // hasQueue and sleep instead of coming back at once.
        if (!store || !http) return true;
        try {
            const auto rows = store->pending(opt.serverUrl, kBatch);
            if (rows.empty()) return true;
            if (!ensureAccount()) {
                retryLater();
                return false;
            }
            syncName();  // the reports go whatever came of it
            // syncName may have dropped the account on a 401 and then failed to register a new
            // one, so it has to be tested again before it is used below.
            if (!account && !ensureAccount()) {
                retryLater();
                return false;
            }
            for (const auto& row : rows) {
                // The report id is stored with the row, so each try sends the same one and the
                // server can tell a repeat from a new run when its answer got lost.
                const json body = {{"ms", row.milliseconds}, {"report_id", row.reportId}};
                auto r = http->Post(lb::scoresPath(row.board), bearer(*account), body.dump(), "application/json");
                // Ends the round at the first such failure. This row and those after it stay in
                // the database for the next try.
                if (!r || r->status >= 500 || r->status == 408) {
                    deliverNote("report not sent, will retry: " + describe(r), true);
                    retryLater();
                    return false;
                }
                // The row stays queued: the next round finds no account, registers a new one and
                // sends the report under that.
                if (r->status == 401) {
                    store->dropAccount(opt.serverUrl);
                    account.reset();
                    signedIn = false;
                    deliverNote("server refused our token; signing in again", true);
                    retryLater();
                    return false;
                }
                if (r->status == 429) {
                    long wait = 60;
                    try {
                        // stol throws when the header is absent or doesn't start with a number,
                        // which leaves the wait at 60 seconds.
                        wait = std::stol(r->get_header_value("Retry-After"));
                    } catch (const std::exception&) {
                    }
                    std::lock_guard lk(m);
                    // The wait is kept between a second and an hour, so a Retry-After of 86400
                    // becomes 3600. The server sets the time here, and backoff is not changed.
                    nextTry = Clock::now() + std::chrono::seconds(std::clamp(wait, 1L, 3600L));
                    return false;
                }
                // 200 (already had it) and 201 are done; any other refusal would
                // come again on every try, so the report leaves the queue too.
                if (r->status != 200 && r->status != 201)
                    deliverNote("server refused a report (" + describe(r) + "); dropped", true);
                // Removed as soon as its answer is in, so a failure later in the batch doesn't
                // send it again.
                store->removePending(row.id);
            }
            {
                std::lock_guard lk(m);
                backoff = opt.retryMin;
                sendNow = true;  // there may be more than one batch
            }
            // Only a read that returns no rows counts as empty, so a good round still returns
            // false and run() comes straight back.
            return false;
        } catch (const std::exception& e) {
            deliverNote(std::string("queue: ") + e.what(), true);
            retryLater();
            return false;
        }
    }

    void fetch(const std::string& board, int topN) {
        // Good answer or not, the fetch ends with a delivery that clears fetching; without it
        // requestView would turn down this board from then on.
        std::string path = lb::boardPath(board) + "?top=" + std::to_string(topN);
        try {
            // The account only adds the player's own row to the request, so failing to read it
            // doesn't stop the fetch.
            if (!account) account = store ? store->account(opt.serverUrl) : std::nullopt;
        } catch (const std::exception&) {
        }
        if (account) path += "&player=" + std::to_string(account->playerId);
        auto r = http->Get(path);
        std::optional<LeaderboardView> got;
        if (r && r->status == 200) {
            try {
                const json j = json::parse(r->body);
                LeaderboardView v;
                for (const auto& e : j.at("top")) v.top.push_back(entryFromJson(e));
                if (j.contains("own") && !j["own"].is_null()) v.own = entryFromJson(j["own"]);
                // Set once the whole answer has been read. An exception before this leaves got
                // empty, and the delivery then keeps the old copy.
                got = std::move(v);
            } catch (const std::exception& e) {
                deliverNote(std::string("board answer not understood: ") + e.what(), true);
            }
        } else {
            deliverNote("board " + board + " not fetched: " + describe(r), true);
        }
        deliver([board, topN, got = std::move(got)](OnlineLeaderboard& b) {
            auto& c = b.boards_[board];
            c.fetching = false;
            if (got) {
                c.view = got;
                c.topN = topN;
                // The age counts from the poll() that runs this, not from the moment the answer
                // arrived.
                c.at = Clock::now();
            }
        });
    }

    void handle(Job& j) {
        // Taken over even without a client or an account, because registerAccount and syncName
        // read the name from here.
        if (j.kind == Job::Rename) player = j.name;
        // With a bad address the board's thread still gets its answers: done(false) for a sign-in,
        // and the fetching mark cleared for a fetch.
        if (!http) {
            if (j.kind == Job::SignIn) deliver([done = std::move(j.done)](OnlineLeaderboard&) { if (done) done(false); });
            if (j.kind == Job::Fetch)
                deliver([board = j.board](OnlineLeaderboard& b) { b.boards_[board].fetching = false; });
            return;
        }
        if (j.kind == Job::Rename) {
            try {
                if (store) {
                    if (!account) account = store->account(opt.serverUrl);
                    // Without an account, the next sign-in registers under the new name.
                    if (account) syncName();
                }
            } catch (const std::exception& e) {
                deliverNote(std::string("rename: ") + e.what(), true);
            }
            return;
        }
        if (j.kind == Job::SignIn) {
            try {
                if (store) signIn();
            } catch (const std::exception& e) {
                deliverNote(std::string("sign-in: ") + e.what(), true);
            }
            const bool ok = signedIn;
            deliver([done = std::move(j.done), ok](OnlineLeaderboard&) { if (done) done(ok); });
            if (ok) {
                std::lock_guard lk(m);
                // The server has just been reached, so waiting reports are tried now instead of
                // after the rest of the backoff.
                sendNow = hasQueue;
            }
        } else {
            fetch(j.board, j.topN);
        }
    }

    OnlineOptions opt;
    std::string player;
    std::string refusedName;  // the server will not take it; not asked again
    std::unique_ptr<lb::LocalStore> store;  // this thread's own connection
    std::unique_ptr<httplib::Client> http;
    std::optional<lb::Account> account;
    // Atomic because the board's signedIn() reads it from another thread without taking m.
    std::atomic<bool> signedIn{false};

    // Guards the fields from stopping down to out, which both threads use.
    std::mutex m;
    std::condition_variable cv;
    bool stopping = false;
    std::deque<Job> jobs;
    bool hasQueue = false;  // the queue may hold reports
    bool sendNow = false;   // try it without waiting for nextTry
    // Counts the calls of queued(); run() compares it before and after a send to notice a report
    // that came in between.
    uint64_t queueGen = 0;
    Clock::time_point nextTry{};
    std::chrono::milliseconds backoff;
    std::vector<Delivery> out;
    std::thread thread;
};

OnlineLeaderboard::OnlineLeaderboard(std::unique_ptr<SqliteLeaderboard> local, OnlineOptions options)
    : local_(std::move(local)), options_(std::move(options)) {}

// Defined here because unique_ptr needs the full Worker type to destroy it. Destroying the worker
// joins its thread.
OnlineLeaderboard::~OnlineLeaderboard() = default;

// Makes the worker on first need. Whichever of activate, signIn, reportScore, requestView or flush
// comes first starts it, with the name the local board has at that moment.
void OnlineLeaderboard::start() {
    if (!worker_) worker_ = std::make_unique<Worker>(options_, local_->file(), local_->player());
}

void OnlineLeaderboard::note(const std::string& line) {
    if (debugLog_) log::info("leaderboard: " + line);
}

void OnlineLeaderboard::activate(bool debugLog) {
    debugLog_ = debugLog;
    start();
}

// done isn't called from here: the worker queues it, and it runs inside a later poll().
void OnlineLeaderboard::signIn(std::function<void(bool ok)> done) {
    start();
    worker_->post({Worker::Job::SignIn, std::move(done), {}, 0, {}});
}

void OnlineLeaderboard::setPlayerName(const std::string& name) {
    local_->setPlayerName(name);
    // A worker not made yet starts with the new name.
    if (worker_) worker_->post({Worker::Job::Rename, {}, {}, 0, lb::cleanPlayerName(name)});
}

bool OnlineLeaderboard::signedIn() const { return worker_ && worker_->signedIn; }

void OnlineLeaderboard::reportScore(int64_t ms, const std::string& board) {
    start();
    // The run must be stored before the worker is woken, since the worker finds reports by reading
    // the database. When storing fails there is nothing to send.
    if (!local_->record(ms, board, options_.serverUrl)) {
        lastError_ = local_->lastError();
        note("report not kept: " + lastError_);
        return;
    }
    worker_->queued();
    // The copy we hold lacks this run: ask again once it has been sent.
    auto it = boards_.find(board);
    if (it != boards_.end()) it->second.at = {};
}

void OnlineLeaderboard::requestView(const std::string& board, int topN, bool force) {
    // Tested before the lookup below can create an entry for a bad id, and before the id goes into
    // a request path.
    if (!lb::validBoardId(board)) return;
    auto& c = boards_[board];
    const auto now = Clock::now();
    // One fetch per board at a time, even with force.
    if (c.fetching) return;
    // Without force, a failed fetch is not retried every frame.
    if (!force && c.asked != Clock::time_point{} && now - c.asked < options_.retryMin) return;
    start();
    c.fetching = true;
    c.asked = now;
    worker_->post({Worker::Job::Fetch, {}, board, std::clamp(topN, 1, 100), {}});
}

LeaderboardView OnlineLeaderboard::view(const std::string& board, int topN) {
    auto it = boards_.find(board);
    const bool have = it != boards_.end() && it->second.view;
    // The wanted size is clamped just as requestView clamps it. Otherwise a call for 500 rows
    // would find a copy of 100 too small each time and never count it as fresh.
    const bool fresh = have && it->second.topN >= std::clamp(topN, 1, 100) && it->second.at != Clock::time_point{} &&
                       Clock::now() - it->second.at < options_.viewMaxAge;
    if (!fresh) requestView(board, topN, false);
    it = boards_.find(board);
    // A stale copy is still shown while its replacement is on the way; the local board stands in
    // only until the first answer.
    if (it != boards_.end() && it->second.view) {
        LeaderboardView v = *it->second.view;
        if (topN < 0) topN = 0;
        // A copy may hold more rows than this call wants: one fetched with 100 serves a call for
        // 10 by being cut.
        if (v.top.size() > static_cast<size_t>(topN)) v.top.resize(static_cast<size_t>(topN));
        return v;
    }
    return local_->view(board, topN);
}

void OnlineLeaderboard::show(const std::string& board) {
    auto it = boards_.find(board);
    // Asks for as many rows as the copy was fetched with, so a refresh doesn't shrink it, or 10
    // for a board not fetched before.
    requestView(board, it != boards_.end() && it->second.topN > 0 ? it->second.topN : 10, true);
}

// Results of the worker reach the board only here, so this has to be called regularly on the
// thread that uses the board. What the worker delivers after take() waits for the next call.
void OnlineLeaderboard::poll() {
    if (!worker_) return;
    for (auto& d : worker_->take()) d(*this);
}

std::optional<LeaderboardView> OnlineLeaderboard::onlineView(const std::string& board) const {
    auto it = boards_.find(board);
    if (it == boards_.end()) return std::nullopt;
    // Empty as well when the board has been asked for but no answer has been taken in yet.
    return it->second.view;
}

int OnlineLeaderboard::pendingReports() { return local_->pendingReports(options_.serverUrl); }

void OnlineLeaderboard::flush() {
    start();
    // There need be no new report: this also makes the worker try the old ones without waiting for
    // nextTry.
    worker_->queued();
}

// Blocks the caller until the queue is empty or the time is up, and returns how many reports are
// left. Zero doesn't mean that all were accepted, as a report the server refuses for good leaves
// the queue too.
int OnlineLeaderboard::settle(std::chrono::milliseconds within) {
    if (pendingReports() == 0) return 0;
    flush();
    const auto until = Clock::now() + within;
    int left = pendingReports();
    while (left > 0 && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Keeps notes and callbacks running during the wait. The count itself comes from the
        // database, where the worker deletes rows through its own connection.
        poll();
        left = pendingReports();
    }
    return left;
}

}  // namespace eng
