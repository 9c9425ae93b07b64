/*
 * Turns each member-system call into one JSON request. The public calls pick their own fields and
 * hand them to send, which adds the common log-in members, encrypts the marked ones and starts an
 * HTTPTask. A failure before sending is reported as status "0" on the main queue; otherwise the
 * task's answer goes to the callback unchanged. The mutex guards the host, the port and the cached
 * key, and encryption works on a copy of the key outside it.
 */
#include "net/http/MemberSystemManager.h"

#include "core/GlobleData.h"
#include "net/http/DRSA.h"
#include "net/http/HTTPLog.h"
#include "net/http/HTTPTask.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/TextEncoding.h"

namespace pos {

std::shared_ptr<MemberSystemManager> MemberSystemManager::sharedInstance() {
    // The constructor is private, so make_shared could not reach it; a local static is also
    // initialised only once when several threads arrive together.
    static std::shared_ptr<MemberSystemManager> shared(new MemberSystemManager());
    return shared;
}

void MemberSystemManager::setServiceAddress(const std::string& host, int port) {
    // Host and port change under one lock, so serviceURL cannot join a new host to an old port.
    std::lock_guard lock(mutex_);
    host_ = host;
    port_ = port;
}

std::string MemberSystemManager::serviceURL(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return "http://" + host_ + ":" + std::to_string(port_) + path;
}

std::optional<DRSA> MemberSystemManager::memberKey() const {
    std::lock_guard lock(mutex_);
    // A failed creation leaves key_ empty, so the next encryption tries again.
    if (!key_) key_ = DRSA::create();
    return key_;
}

std::optional<std::string> MemberSystemManager::encryptionData(const std::optional<std::string>& text) const {
    auto rsa = memberKey();
    if (!rsa) {
        httpLog().write("init rsa error");
        return std::nullopt;
    }
    if (!text) return std::nullopt;
    std::string encrypted = rsa->encryptWithString(*text);
    // An empty cipher text counts as failure, so no caller can put an empty encrypted field in a
    // request.
    if (encrypted.empty()) return std::nullopt;
    return encrypted;
}

std::string MemberSystemManager::encodeLocation(const std::string& latitude, const std::string& longitude) {
    auto pad = [](const std::string& text) {
        // Widths count UTF-16 units, not bytes. "31.2" has 4, so it gets 18 spaces in front, and
        // two texts of at most 22 units give a result of 45 units.
        size_t length = platform::TextEncoding::utf16Length(text);
        // The comparison comes before the subtraction because size_t would wrap round for a text
        // longer than 22; such a text is kept whole and widens the result.
        return std::string(length < 22 ? 22 - length : 0, ' ') + text;
    };
    return "G" + pad(latitude) + pad(longitude);
}

std::string MemberSystemManager::getErrorCodeDesc(const std::optional<std::string>& code) {
    static const std::pair<const char*, const char*> table[] = {
        {"0001", "格式错误"},     {"0002", "不存在该应用"},   {"0003", "校验格式错"},
        {"0004", "密码错误"},     {"0005", "用户不存在"},     {"1001", "APP版本已更新"},
        {"1002", "APP版本作废"}, {"1003", "硬件版本已更新"}, {"1004", "硬件版本作废"},
    };
    if (code) {
        for (const auto& [key, text] : table) {
            if (*code == key) return text;
        }
    }
    // An absent code and a code that is not in the table both end here.
    return "未知错误";
}

void MemberSystemManager::send(const std::string& path, std::vector<Field> leading, std::vector<Field> trailing,
                               platform::Json numbers, Callback callback) {
    auto global = GlobleData::sharedInstance();
    platform::Json request = platform::Json::object();
    auto put = [&request](const char* key, const std::optional<std::string>& value) {
        if (value) request[key] = *value;  // an unset plain field is left out
    };
    auto fail = [callback] {
        // Queued rather than called in place, so the caller's callback does not run while its own
        // call is still on the stack.
        if (callback) platform::DispatchQueue::main()->async([callback] { callback("0", std::nullopt); });
    };

    // Both are encrypted before the request is filled, so an absent password or sign ends the call
    // here.
    auto password = encryptionData(global->login_password());
    auto sign = encryptionData(global->login_sign());
    if (path == "/tally/tallyLogin.service") httpLog().log("sign:%s", global->login_sign().value_or("(null)").c_str());
    if (!password || !sign) {
        httpLog().write("member request not sent: a field could not be encrypted");
        fail();
        return;
    }
    put("appcd", global->login_appcd());
    put("appver", global->login_appver());
    put("hwver", global->login_hwver());
    put("devicecd", global->login_devicecd());
    put("username", global->login_username());
    for (const auto& field : leading) put(field.key, field.plain);
    request["password"] = *password;
    request["sign"] = *sign;
    // These keep their JSON type: the start and limit of getTrads travel as numbers, while the
    // other fields are strings.
    for (const auto& [key, value] : numbers.items()) request[key] = value;
    for (const auto& field : trailing) {
        // An unset plain field is skipped, but an unset encrypted field gives no cipher text and
        // fails the whole call.
        if (!field.encrypted) {
            put(field.key, field.plain);
            continue;
        }
        auto encrypted = encryptionData(field.plain);
        if (!encrypted) {
            httpLog().log("member request not sent: %s could not be encrypted", field.key);
            fail();
            return;
        }
        request[field.key] = *encrypted;
    }

    auto task = HTTPTask::create();
    task->setUrl(serviceURL(path));
    task->setParms(request);
    task->setCallback([callback](const std::string& status, const std::optional<platform::Json>& answer) {
        if (callback) callback(status, answer);
    });
    // The task refuses parameters it cannot write as JSON (text that is not UTF-8) and
    // then never answers; the caller still gets its one failure.
    if (!task->excute()) {
        httpLog().write("member request not sent: the parameters cannot be written as JSON");
        fail();
    }
}

void MemberSystemManager::login(Callback callback) {
    send("/tally/tallyLogin.service", {}, {}, platform::Json::object(), std::move(callback));
}

void MemberSystemManager::getTrads(int page, int size, const std::string& startdate, const std::string& enddate, Callback callback) {
    // Page and size are passed on unchanged: page 2 with size 20 sends start 2 and limit 20.
    send("/tally/tallyQuery.service", {{"startdate", startdate, false}, {"enddate", enddate, false}}, {},
         platform::Json{{"start", page}, {"limit", size}}, std::move(callback));
}

void MemberSystemManager::getBizInfo(Callback callback) {
    send("/tally/tallyGetRiskMStat.service", {}, {}, platform::Json::object(), std::move(callback));
}

void MemberSystemManager::verifyAdmin(Callback callback) {
    auto global = GlobleData::sharedInstance();
    send("/tally/tallyVerifyManger.service", {}, {{"manger", global->manger(), false}, {"mpassword", global->mpassword(), true}},
         platform::Json::object(), std::move(callback));
}

void MemberSystemManager::modifyPsw(Callback callback) {
    auto global = GlobleData::sharedInstance();
    // Both passwords are read from the global state, so they must be set there before the call.
    send("/tally/tallyCgPwd.service", {}, {{"opassword", global->opassword(), true}, {"npassword", global->npassword(), true}},
         platform::Json::object(), std::move(callback));
}

void MemberSystemManager::uploadLocation(const std::string& latitude, const std::string& longitude,
                                         const std::optional<std::string>& transtype, Callback callback) {
    std::string position = encodeLocation(latitude, longitude);
    httpLog().log("Location is %s", position.c_str());
    std::vector<Field> fields{{"apptype", std::string("02"), false}};
    // An absent and an empty transtype are treated alike: the field is left out.
    if (transtype && !transtype->empty()) fields.push_back({"transtype", *transtype, false});
    fields.push_back({"position", position, false});
    send("/tally/tallyPosition.service", {}, std::move(fields), platform::Json::object(), std::move(callback));
}

}  // namespace pos
