/*
 * Answers a terminal's member requests from a JSON fixture and a shared trade journal. A request
 * goes from the listener through reply() to handle(), which runs service() under mutex_, records
 * what was understood and then bends the finished answer as the current script asks. service()
 * decrypts the encrypted fields, checks identity and password, and only then branches on the path.
 * A journal read that fails travels upwards as a JournalRead failure until handle() turns it into
 * HTTP 500. The fixture, the script and the recorded requests are shared with the test-side calls
 * under mutex_, while held pages wait on hold_. start() must load the key, fixture and journal
 * first, so listening is its last step.
 */
#include "sim/member/MemberServer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "sim/member/JournalLedger.h"
#include "sim/member/PasswordDigest.h"

namespace sim {

namespace {

platform::Logger& memberLog() {
    static platform::Logger logger("member-sim", false);
    return logger;
}

// service() tries these on every request, whatever the path. Only "password" and "sign" are needed
// by every service; the others matter to the manager check and the password change.
const char* const kEncryptedFields[] = {"password", "sign", "mpassword", "opassword", "npassword"};

// The refusal a request is failed with when the journal could not be read for it; a terminal
// knows no text for it.
constexpr const char* kUnreadJournalCode = "0009";

// An absent key and a value that is not a string both read as empty, so a number sent where text
// is expected counts as missing.
std::string text(const platform::Json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Cents of a yuan text such as "12.50"; digits past the second decimal are dropped and
// anything that is not an amount counts as nothing.
long long cents(const std::string& amount) {
    long long whole = 0;
    // -1 means no decimal point has been seen yet; from the point on it counts the decimals taken.
    int decimals = -1;
    for (char c : amount) {
        if (c == '.' && decimals < 0) {
            decimals = 0;
        } else if (c >= '0' && c <= '9') {
            if (decimals >= 2) continue;
            // Checked before the multiplication: whole stays near 10^13 at most, and the two zeros
            // that may be added below still fit a long long.
            if (whole > 1'000'000'000'000LL) return 0;
            whole = whole * 10 + (c - '0');
            if (decimals >= 0) ++decimals;
        } else {
            // A sign, a blank or a second point makes the whole text count as nothing, not just
            // the part after it.
            return 0;
        }
    }
    // Fills up to two decimals: "12.5" arrives here as 125 with one decimal and becomes 1250,
    // while "12" is multiplied twice and becomes 1200.
    for (int d = decimals < 0 ? 0 : decimals; d < 2; ++d) whole *= 10;
    return whole;
}

std::string yuan(long long totalCents) {
    char out[32];
    // The cents are padded to two digits, so 1205 gives "12.05" and not "12.5".
    std::snprintf(out, sizeof out, "%lld.%02lld", totalCents / 100, totalCents % 100);
    return out;
}

// Noon of today moved by whole days, so a change of daylight saving time keeps the day.
platform::Date dayBeforeToday(int days) {
    platform::DateComponents noon = platform::Date::now().components();
    noon.hour = 12;
    noon.minute = 0;
    noon.second = 0;
    auto today = platform::Date::fromComponents(noon).value_or(platform::Date::now());
    // Counts in fixed days of 86400 seconds. From noon, a clock change of an hour lands on 11:00
    // or 13:00 of the same calendar day; from midnight it could slip into the day before.
    return today.addingSeconds(-86400.0 * days);
}

std::string digitsOf(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

// A record without a whole-number "daysAgo" belongs to today.
int daysAgoOf(const platform::Json& record) {
    auto found = record.find("daysAgo");
    return found != record.end() && found->is_number_integer() ? found->get<int>() : 0;
}

// The day ("yyyy-MM-dd") that many days before today.
std::string dayText(int daysAgo) { return dayBeforeToday(daysAgo).format("yyyy-MM-dd"); }

// "yyyyMMdd" of a "yyyy-MM-dd" day.
std::string compactDay(const std::string& day) {
    std::string digits = digitsOf(day);
    // Brings the result to exactly eight characters, because callers append a time and compare the
    // whole as text; an empty day becomes "00000000".
    digits.resize(8, '0');
    return digits;
}

// A seed row of today keeps its time unless that time is still to come: no host books a trade
// later than now, so such a row takes the time it is seeded at.
void keepInThePast(platform::Json& row) {
    const std::string now = platform::Date::now().format("HH:mm:ss");
    // Times of the fixed form "HH:mm:ss" order as text just as they do as times. A row without a
    // time reads as empty, which is never later, so it is left without one.
    if (text(row, "transTime") > now) row["transTime"] = now;
}

// Works on its own copy of the rows, so the caller's list keeps the other days.
std::vector<JournalLedger::Listed> ofToday(std::vector<JournalLedger::Listed> rows) {
    const std::string today = dayText(0);
    std::erase_if(rows, [&](const JournalLedger::Listed& listed) { return listed.day != today; });
    return rows;
}

// Today's sales, voids and refunds, as (count, cents) per kind: the host's trades the ledger
// totals and the listed records of today; a failed or reversed trade (state "10") counts for
// none. `latest` becomes the latest "yyyyMMddHHmmss" of them.
platform::Json todayTotals(const std::vector<JournalLedger::Total>& trades,
                           const std::vector<JournalLedger::Listed>& records, std::string& latest) {
    // The order fixes the rows of totals and with them the keys below: index 0 feeds "xf", 1 feeds
    // "cx" and 2 feeds "th". A trade of another type matches none and adds nothing.
    const char* const types[] = {"消费", "消费撤销", "退货"};
    long long totals[3][2] = {};
    auto add = [&](const std::string& type, long long count, long long amount) {
        for (int kind = 0; kind < 3; ++kind) {
            if (type != types[kind]) continue;
            totals[kind][0] += count;
            totals[kind][1] += amount;
        }
    };
    for (const auto& total : trades) {
        add(total.transType, total.count, total.cents);
        // Once the separators are gone, times of equal length compare as text in time order, and
        // an empty text is below every other.
        latest = std::max(latest, digitsOf(total.latest));
    }
    for (const auto& [day, record] : ofToday(records)) {
        std::string time = digitsOf(text(record, "transTime"));
        time.resize(6, '0');
        // Taken before the state is looked at, so a record in state "10" still moves the latest
        // time although it adds nothing to the totals.
        latest = std::max(latest, compactDay(day) + time);
        if (text(record, "transState") != "10") add(text(record, "transType"), 1, cents(text(record, "amount")));
    }
    return {{"xfcount", std::to_string(totals[0][0])}, {"xfamount", yuan(totals[0][1])},
            {"cxcount", std::to_string(totals[1][0])}, {"cxamount", yuan(totals[1][1])},
            {"thcount", std::to_string(totals[2][0])}, {"thamount", yuan(totals[2][1])}};
}

// A terminal's "yyyyMMddHHmmss" as the journal writes booking times ("yyyy-MM-dd HH:mm:ss"),
// as far as its digits go, so that both order alike.
std::string bookingTime(const std::string& terminalTime) {
    // "20240305091500" becomes "2024-03-05 09:15:00", and "20240305" becomes "2024-03-05". A
    // separator is written only when a digit follows it, so a short time stays a plain prefix and
    // sorts before every full time of that day.
    const std::string digits = digitsOf(terminalTime).substr(0, 14);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i == 4 || i == 6) out += '-';
        if (i == 8) out += ' ';
        if (i == 10 || i == 12) out += ':';
        out += digits[i];
    }
    return out;
}

}  // namespace

// Both default paths come from macros that have to be defined outside this file.
std::string MemberServer::defaultFixtureFile() { return POS_MEMBER_FIXTURE; }
std::string MemberServer::defaultPrivateKeyFile() { return POS_MEMBER_PRIVATE_KEY; }

MemberServer::MemberServer(Options options) : options_(std::move(options)) {}

// The listener's callback uses this object, so it has to be stopped before the members go.
MemberServer::~MemberServer() { stop(); }

void MemberServer::setLedger(std::shared_ptr<JournalLedger> ledger) { ledger_ = std::move(ledger); }

// Stops at the first step that fails. Each step needs the ones before it: seeding needs the
// fixture and an open journal, and the kept passwords are matched to the fixture's operators. No
// request can arrive before listen() at the end.
bool MemberServer::start() {
    key_ = MemberRsaKey::fromPemFile(options_.privateKeyFile);
    if (!key_) {
        memberLog().log("cannot read the private key %s", options_.privateKeyFile.c_str());
        return false;
    }
    std::ifstream file(options_.fixtureFile);
    std::stringstream content;
    content << file.rdbuf();
    auto parsed = platform::parseJson(content.str());
    if (!file || !parsed || !parsed->is_object()) {
        memberLog().log("cannot read the fixture %s", options_.fixtureFile.c_str());
        return false;
    }
    fixture_ = std::move(*parsed);
    // A ledger given through setLedger() wins over the journal file option.
    if (!ledger_) ledger_ = std::make_shared<JournalLedger>(options_.journalFile.empty() ? ":memory:" : options_.journalFile);
    if (!ledger_->isOpen() || !seedJournal()) {
        memberLog().log("cannot open or seed the journal %s", options_.journalFile.c_str());
        return false;
    }
    if (!takeKeptPasswords()) {
        memberLog().log("cannot read the passwords kept in the journal %s", options_.journalFile.c_str());
        return false;
    }
    // Only the port asked for; listen() replaces it with the one really bound.
    port_ = options_.port;
    return listen();
}

// Each operator's seed records go into the journal, after what it holds already; a journal
// kept from an earlier run that has them keeps its own.
bool MemberServer::seedJournal() {
    for (auto& account : fixture_["operators"]) {
        const auto seed = account.find("journalSeed");
        if (seed == account.end()) continue;
        // A copy, because the row is changed below before it goes into the journal.
        for (auto row : *seed) {
            if (!row.is_object()) return false;
            // Read before the field is erased: "daysAgo" exists only in the fixture, and the
            // journal takes a real day instead.
            const int daysAgo = daysAgoOf(row);
            const std::string day = dayText(daysAgo);
            row.erase("daysAgo");
            if (daysAgo == 0) keepInThePast(row);
            // Adding at the tail keeps the fixture's order and leaves the head to records that
            // addRecord() puts in later.
            ledger_->addRecord(text(account, "username"), row, day, HostJournal::ListPlace::Tail);
        }
        account.erase("journalSeed");
    }
    return true;
}

// A password changed in an earlier run, kept in the journal as a digest, replaces the
// fixture's, which is forgotten; false when the journal cannot be read for them.
bool MemberServer::takeKeptPasswords() {
    for (auto& account : fixture_["operators"]) {
        const auto digest = ledger_->passwordDigest(text(account, "username"));
        if (digest.failed()) return false;
        // With the entry gone, passwordOf() has nothing to give for this operator, and
        // passwordMatches() relies on the digest.
        if (digest->has_value()) account.erase("password");
    }
    return true;
}

// The digest kept in the journal is read at every check, so that a password changed by another
// member system on the same journal counts at once; the fixture's password counts only while
// none is kept.
JournalRead<bool> MemberServer::passwordMatches(const platform::Json& account, const std::string& password) const {
    const auto digest = ledger_->passwordDigest(text(account, "username"));
    if (digest.failed()) return JournalRead<bool>::failure();
    if (digest->has_value()) return PasswordDigest::matches(**digest, password);
    // The contains() test matters because text() reads a missing password as empty, which would
    // otherwise match an empty one.
    return account.contains("password") && text(account, "password") == password;
}

// The new password is kept as a digest in the journal before it counts, so that it lasts.
bool MemberServer::changePassword(platform::Json& account, const std::string& password) {
    const auto digest = PasswordDigest::of(password);
    // The journal is written before the copy in memory, so a failure here leaves the old password
    // in force in both places.
    if (!digest || !ledger_->setPasswordDigest(text(account, "username"), *digest)) return false;
    // This copy serves passwordOf(); checks go by the digest from now on.
    account["password"] = password;
    return true;
}

bool MemberServer::listen() {
    auto listener = std::make_unique<MemberHttpListener>(
        [this](const MemberHttpListener::Request& request) { return reply(request); }, options_.limits);
    // The member listener_ is set only after a successful start. port_ keeps the port bound the
    // first time, so with port 0 a listener reopened after RefuseConnection comes back under the
    // same address.
    if (!listener->start(options_.host, port_)) return false;
    port_ = listener->port();
    listener_ = std::move(listener);
    return true;
}

void MemberServer::stop() {
    {
        // Held pages have to be woken before the listener is stopped, since it waits for its
        // handlers and a held one would never end. The lock is given up at the end of the block
        // because a woken handler needs it to leave its wait.
        std::lock_guard lock(hold_);
        stopping_ = true;
        hold_.broadcast();
    }
    // Waits for a handler still sleeping through a scripted delay.
    if (listener_) listener_->stop();
    listener_.reset();
    std::lock_guard lock(hold_);
    // Cleared so that pages can be held again if listening is resumed.
    stopping_ = false;
}

MemberHttpListener::Reply MemberServer::reply(const MemberHttpListener::Request& request) {
    if (request.method != "GET") return {405, "text/plain", "only GET"};
    // A search allowed to match only at position 0, which makes it a test for the prefix.
    if (request.path.rfind("/tally/", 0) != 0) return {404, "text/plain", "not found"};
    auto found = request.query.find("parms");
    std::optional<std::string> parms;
    if (found != request.query.end()) parms = found->second;
    // A request without "parms" is passed on as nullopt, and handle() refuses it as malformed.
    Answer answer = handle(request.path, parms);
    return {answer.status, answer.contentType, answer.body};
}

std::string MemberServer::baseURL() const {
    return "http://" + options_.host + ":" + std::to_string(port_.load());
}

// The new script is stored under mutex_, but its effects follow after the lock is released: stop()
// waits for running handlers, and these take mutex_ themselves, so holding it here would deadlock.
// Going from HoldPages to RefuseConnection both releases the held pages and closes the socket.
void MemberServer::setScript(Script script, double delaySeconds) {
    Script previous;
    {
        std::lock_guard lock(mutex_);
        previous = script_;
        script_ = script;
        delaySeconds_ = delaySeconds;
    }
    if (previous == Script::HoldPages && script != Script::HoldPages) releaseHeld();
    if (script == Script::RefuseConnection && previous != Script::RefuseConnection) stop();
    if (script != Script::RefuseConnection && previous == Script::RefuseConnection) listen();
}

void MemberServer::releaseHeld() {
    std::lock_guard lock(hold_);
    // A count and not a flag: a page held after this call sees the new number and waits for the
    // next release.
    ++releases_;
    hold_.broadcast();
}

size_t MemberServer::heldPages() const {
    std::lock_guard lock(hold_);
    return held_;
}

bool MemberServer::isPageRequest(const std::string& path, const std::optional<platform::Json>& parms) {
    if (path != "/tally/tallyQuery.service" || !parms || !parms->is_object()) return false;
    auto limit = parms->find("limit");
    // A query with a limit of 1 is not taken for a page and is answered at once even under
    // HoldPages.
    return limit != parms->end() && limit->is_number_integer() && limit->get<long long>() > 1;
}

void MemberServer::holdUntilReleased() {
    std::lock_guard lock(hold_);
    // Each page remembers the release count at its arrival and leaves when the count differs. The
    // loop below checks again after every wake-up, so a wake-up without a release or a stop does
    // not let the page go.
    const uint64_t release = releases_;
    ++held_;
    while (releases_ == release && !stopping_) hold_.wait();
    --held_;
}

std::vector<MemberServer::Received> MemberServer::received() const {
    std::lock_guard lock(mutex_);
    return {received_.begin(), received_.end()};
}

void MemberServer::clearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

void MemberServer::setHardwareVersionAnswer(const std::string& hwver, const std::string& code, const std::string& url) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Kept in the loaded fixture, where the log-in service looks it up, so it lasts until start()
    // loads the fixture again.
    fixture_["hardwareVersions"][hwver] = platform::Json{{"code", code}, {"url", url}};
}

std::optional<std::string> MemberServer::passwordOf(const std::string& username) const {
    std::lock_guard lock(mutex_);
    for (const auto& account : fixture_["operators"]) {
        if (text(account, "username") == username && account.contains("password")) return text(account, "password");
    }
    return std::nullopt;
}

// The pointer leads into fixture_, so callers hold mutex_ for as long as they use it.
platform::Json* MemberServer::findOperator(const std::string& username) {
    for (auto& account : fixture_["operators"]) {
        if (text(account, "username") == username) return &account;
    }
    return nullptr;
}

// Treats the host's trades followed by the matching listed records as one long list and cuts the
// page out of it. With 3 trades, 4 records and a limit of 5, page 1 holds the 3 trades and records
// 0 and 1, and page 2 holds records 2 and 3.
JournalRead<platform::Json> MemberServer::tradeList(const platform::Json& account, const platform::Json& parms) {
    const std::string username = text(account, "username");
    const std::string from = text(parms, "startdate");
    const std::string to = text(parms, "enddate");
    const auto listed = ledger_->records(username);
    if (listed.failed()) return JournalRead<platform::Json>::failure();
    std::vector<platform::Json> records;
    for (const auto& [day, record] : *listed) {
        std::string time = digitsOf(text(record, "transTime"));
        time.resize(6, '0');
        std::string when = compactDay(day) + time;
        // Both ends are included, and the comparison is of digit texts. A missing start date is
        // empty and lets everything through from below; a missing end date is empty too and leaves
        // no listed record.
        if (when >= from && when <= to) records.push_back(record);
    }
    // The host's trades come first, newest first, read from the journal a page at a time.
    const std::string firstBooking = bookingTime(from);
    const std::string lastBooking = bookingTime(to);
    // Asks for no rows: only the count is used, to find where the trades end and the listed
    // records begin.
    const auto counted = ledger_->tradePage(username, firstBooking, lastBooking, 0, 0);
    if (counted.failed()) return JournalRead<platform::Json>::failure();
    const unsigned long long trades = counted->count;
    // Any page and size a terminal sends, however large, picks rows without overflow:
    // a page past the end is empty.
    auto wanted = [](const platform::Json& number, unsigned long long least) {
        // Handled apart because an unsigned number may be too large for the signed type below. A
        // negative or too small value is raised to the least one allowed.
        if (number.is_number_unsigned()) return std::max(number.get<unsigned long long>(), least);
        long long value = number.get<long long>();
        return value < static_cast<long long>(least) ? least : static_cast<unsigned long long>(value);
    };
    // service() has already checked that both fields are present and whole numbers.
    unsigned long long page = wanted(parms["start"], 1);
    unsigned long long size = wanted(parms["limit"], 0);
    unsigned long long count = trades + records.size();
    // Both factors are below the row count here, so the product cannot overflow.
    unsigned long long first = count;
    // If no condition holds, first stays at count and the page is empty. A page after the first
    // whose size reaches the row count lies past the end anyway, so it needs no product. With 7
    // rows, page 2 and size 5, first is 5.
    if (size > 0 && page - 1 < count && (page == 1 || size < count)) first = std::min((page - 1) * size, count);
    // Limits the size to the rows left before adding, since first + size could overflow for a huge
    // limit.
    unsigned long long last = first + std::min(size, count - first);
    platform::Json pageRows = platform::Json::array();
    if (first < trades) {
        // Only the part of the page that falls among the trades is read from the journal; the loop
        // after it fills the rest from the listed records.
        auto page = ledger_->tradePage(username, firstBooking, lastBooking, first, std::min(last, trades) - first);
        if (page.failed()) return JournalRead<platform::Json>::failure();
        for (auto& row : page->rows) pageRows.push_back(std::move(row.row));
    }
    for (unsigned long long i = std::max(first, trades); i < last; ++i) pageRows.push_back(records[static_cast<size_t>(i - trades)]);
    std::string latest;
    // Gets the full list and not the filtered one, so the totals describe today whatever dates
    // were asked for. The latest time is not used here.
    const auto model = todayModel(username, *listed, latest);
    if (model.failed()) return JournalRead<platform::Json>::failure();
    return platform::Json{{"count", count}, {"rows", pageRows}, {"model", *model}};
}

JournalRead<platform::Json> MemberServer::todayModel(const std::string& username,
                                                     const std::vector<JournalLedger::Listed>& records,
                                                     std::string& latest) const {
    const std::string today = dayText(0);
    // The bounds are in the journal's own form of booking time and cover today from its first to
    // its last second.
    const auto totals = ledger_->tradeTotals(username, today + " 00:00:00", today + " 23:59:59");
    if (totals.failed()) return JournalRead<platform::Json>::failure();
    return todayTotals(*totals, records, latest);
}

// The fixture's standing figures of the merchant with today's counts and amounts from the
// ledger; the last trade's time is the latest of today's.
JournalRead<platform::Json> MemberServer::summaryOf(const platform::Json& account) const {
    const auto found = account.find("summary");
    platform::Json summary = found != account.end() && found->is_object() ? *found : platform::Json::object();
    const std::string username = text(account, "username");
    std::string last;
    const auto records = ledger_->records(username);
    if (records.failed()) return JournalRead<platform::Json>::failure();
    const auto model = todayModel(username, *records, last);
    if (model.failed()) return JournalRead<platform::Json>::failure();
    // Today's figures replace fixture entries of the same name; the other standing figures stay.
    summary.update(*model);
    summary["settlDate"] = compactDay(dayText(0));
    // Without any trade today the fixture's own "lastTrans", if it has one, is kept.
    if (!last.empty()) summary["lastTrans"] = last;
    return summary;
}

bool MemberServer::addRecord(const std::string& username, platform::Json row, int daysAgo) {
    std::lock_guard lock(mutex_);
    // Refuses an unknown operator, and every call made before there is a ledger.
    if (!findOperator(username) || !ledger_) return false;
    return ledger_->addRecord(username, row, dayText(daysAgo), HostJournal::ListPlace::Head);
}

bool MemberServer::addSale(const std::string& username, const Sale& sale) {
    platform::Json row{{"transNo", sale.trace}, {"transTime", platform::Date::now().format("HH:mm:ss")},
                       {"transType", "消费"}, {"amount", sale.amount}, {"pan", sale.pan}, {"inpan", ""},
                       {"sysTraceNum", sale.referenceNumber}, {"auth", ""}, {"bankName", "工商银行"},
                       {"acqInsIdCd", "01020000"}, {"dateExpr", ""}, {"mchtCd", "898100000000001"},
                       {"termCd", "10000001"}, {"partno", "000001"}, {"serviceCode", "0000000001"},
                       {"transState", "00"}, {"openQuash", "1"}, {"openQuery", "0"}, {"openRevoke", "1"}};
    // Called without holding mutex_, which addRecord() locks itself and which cannot be locked
    // twice by one thread.
    return addRecord(username, std::move(row), sale.daysAgo);
}

bool MemberServer::changeRecord(const std::string& username, const std::string& transNo, const platform::Json& changes) {
    std::lock_guard lock(mutex_);
    if (!findOperator(username) || !ledger_) return false;
    // A copy, so that "daysAgo" can be taken out and is not merged into the row as a field.
    // Without it day stays empty and no new day is passed on.
    platform::Json rowChanges = changes;
    std::optional<std::string> day;
    if (rowChanges.contains("daysAgo")) {
        day = dayText(daysAgoOf(rowChanges));
        rowChanges.erase("daysAgo");
    }
    return ledger_->changeRecord(username, transNo, rowChanges, day);
}

void MemberServer::setManagerSuccessForm(SuccessForm form) {
    std::lock_guard lock(mutex_);
    managerSuccess_ = form;
}

platform::Json MemberServer::refusal(const std::string& code, const std::string& message) {
    return platform::Json{{"success", false}, {"code", code}, {"msg", message}};
}

MemberServer::Answer MemberServer::handle(const std::string& path, const std::optional<std::string>& rawParms) {
    Script script;
    double delay;
    {
        std::lock_guard lock(mutex_);
        script = script_;
        delay = delaySeconds_;
    }
    // Sleeps before mutex_ is taken, so a delayed request does not block others or the test's
    // calls.
    if (script == Script::Delay) platform::Clock::sleepFor(platform::seconds(delay));

    Received received;
    received.path = path;
    received.rawParms = rawParms.value_or("");
    if (rawParms) received.parms = platform::parseJson(*rawParms);
    platform::Json body;
    bool unread = false;
    {
        // Held for the whole service call, so requests are worked out one at a time and a password
        // change cannot interleave with another check.
        std::lock_guard lock(mutex_);
        if (received.parms && received.parms->is_object()) {
            auto served = service(path, *received.parms, received);
            unread = served.failed();
            body = unread ? refusal(kUnreadJournalCode, "系统错误") : std::move(*served);
        } else {
            body = refusal("0001", "格式错误");
        }
        // Recorded before a page is held, so a test can already see the request while its answer
        // is waiting.
        received_.push_back(received);
        while (received_.size() > options_.maxRecorded) received_.pop_front();
    }
    if (unread) memberLog().log("%s: the journal could not be read; answered as a failure", path.c_str());
    // Only the outcome: the answers carry card numbers and expiry dates.
    memberLog().log("%s -> %s", path.c_str(), text(body, "code").c_str());
    // Runs after mutex_ is released; otherwise neither another request nor setScript() could get
    // through while a page waits. The page is already made, so later changes to the journal do not
    // show in it.
    if (script == Script::HoldPages && isPageRequest(path, received.parms)) holdUntilReleased();

    Answer answer;
    answer.body = platform::dumpJson(body);
    // A terminal takes any answer of the service as the truth, even a refusal (its list and
    // totals read as empty): what the member system could not read fails the exchange instead.
    if (unread) answer.status = 500;
    // Applied last, so the script changes only how the answer is sent: the service has run, and a
    // password change has taken effect even if the terminal gets an empty body.
    switch (script) {
    case Script::Status500: answer.status = 500; break;
    case Script::WrongContentType: answer.contentType = "application/json;charset=UTF-8"; break;
    case Script::EmptyBody: answer.body.clear(); break;
    case Script::BareNumber: answer.body = "1"; break;
    default: break;
    }
    return answer;
}

// Runs with mutex_ held by handle(). The order of the checks decides the code a terminal sees:
// encrypted fields and sign first, then the operator, then the password, and only then the path,
// so an unknown service is reported only to an operator who passed.
JournalRead<platform::Json> MemberServer::service(const std::string& path, const platform::Json& parms,
                                                 Received& received) {
    for (const char* field : kEncryptedFields) {
        auto found = parms.find(field);
        if (found == parms.end()) continue;
        auto plain = found->is_string() ? key_->decryptHex(found->get<std::string>()) : std::nullopt;
        if (plain) received.decrypted[field] = *plain;
        else received.undecryptable.push_back(field);
    }
    if (!received.decrypted.count("password") || !received.decrypted.count("sign")) return refusal("0003", "校验格式错");
    std::string username = text(parms, "username");
    // The decrypted sign must equal the plain fields joined by bars: "A", "1.0", "D1" and operator
    // "u" give "A|1.0|D1|u". A missing field leaves an empty place between its bars.
    std::string expectedSign = text(parms, "appcd") + "|" + text(parms, "appver") + "|" + text(parms, "devicecd") + "|" + username;
    if (received.decrypted["sign"] != expectedSign) return refusal("0003", "校验格式错");
    platform::Json* account = findOperator(username);
    if (!account) return refusal("0005", "用户不存在");
    const auto matches = passwordMatches(*account, received.decrypted["password"]);
    if (matches.failed()) return JournalRead<platform::Json>::failure();
    if (!*matches) return refusal("0004", "密码错误");

    platform::Json ok{{"success", true}, {"code", "0000"}, {"msg", "成功"}};
    if (path == "/tally/tallyLogin.service") {
        platform::Json obj{{"quota", text(*account, "quota")}, {"url", ""}};
        // The program version is looked up before the hardware version, so if both have an entry
        // the program's answer is sent. A version without an entry passes.
        for (const auto& [table, field] : {std::pair{"appVersions", "appver"}, std::pair{"hardwareVersions", "hwver"}}) {
            auto versions = fixture_.find(table);
            if (versions == fixture_.end()) continue;
            auto entry = versions->find(text(parms, field));
            if (entry == versions->end()) continue;
            obj["url"] = text(*entry, "url");
            // An upgrade is answered as a refusal, with "success" false and the fixture's code,
            // but it carries the object with the download address.
            platform::Json upgrade = refusal(text(*entry, "code"), "版本更新");
            upgrade["obj"] = obj;
            return upgrade;
        }
        ok["msg"] = "登录成功";
        ok["obj"] = obj;
        return ok;
    }
    if (path == "/tally/tallyQuery.service") {
        auto start = parms.find("start");
        auto limit = parms.find("limit");
        if (start == parms.end() || limit == parms.end() || !start->is_number_integer() || !limit->is_number_integer()) {
            return refusal("0001", "格式错误");
        }
        const auto list = tradeList(*account, parms);
        if (list.failed()) return JournalRead<platform::Json>::failure();
        // Puts the count, rows and totals beside the success fields at the top level, not inside
        // an "obj" as the log-in and the summary do.
        ok.update(*list);
        return ok;
    }
    if (path == "/tally/tallyGetRiskMStat.service") {
        auto summary = summaryOf(*account);
        if (summary.failed()) return JournalRead<platform::Json>::failure();
        ok["obj"] = std::move(*summary);
        return ok;
    }
    if (path == "/tally/tallyVerifyManger.service") {
        std::string manager = text(parms, "manger");
        auto managers = account->find("managers");
        if (!received.decrypted.count("mpassword")) return refusal("0003", "校验格式错");
        if (managers == account->end() || !managers->contains(manager)) return refusal("0005", "用户不存在");
        // Compares the JSON value itself, so a manager password the fixture holds as a number
        // never matches.
        if ((*managers)[manager] != received.decrypted["mpassword"]) return refusal("0004", "密码错误");
        if (managerSuccess_ == SuccessForm::Number) ok["success"] = 1;
        return ok;
    }
    if (path == "/tally/tallyCgPwd.service") {
        if (!received.decrypted.count("opassword") || !received.decrypted.count("npassword")) return refusal("0003", "校验格式错");
        // A password of nothing or of blanks alone could never be typed at the log-in again.
        const std::string& fresh = received.decrypted["npassword"];
        if (fresh.find_first_not_of(" \t\r\n") == std::string::npos) return refusal("0003", "校验格式错");
        // The old password is checked on its own although "password" already matched, because the
        // two arrive as separate fields and may differ.
        const auto old = passwordMatches(*account, received.decrypted["opassword"]);
        if (old.failed()) return JournalRead<platform::Json>::failure();
        if (!*old) return refusal("0004", "密码错误");
        if (!changePassword(*account, received.decrypted["npassword"])) return refusal("0006", "修改失败");
        return ok;
    }
    if (path == "/tally/tallyPosition.service") {
        std::string position = text(parms, "position");
        // A position is taken only with "apptype" "02" and a text starting with 'G'; the emptiness
        // test comes first so that position[0] is a real character.
        if (text(parms, "apptype") != "02" || position.empty() || position[0] != 'G') return refusal("0001", "格式错误");
        positions_.push_back(parms);
        while (positions_.size() > options_.maxRecorded) positions_.pop_front();
        ok["msg"] = "上送成功";
        return ok;
    }
    return refusal("0002", "不存在该应用");
}

}  // namespace sim
