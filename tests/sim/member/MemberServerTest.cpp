// test-labels: threads
// The emulated member system spoken to directly over HTTP: request validation, the
// decryption of the encrypted fields, the signature check and the scripts.
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "sim/member/MemberServer.h"

using platform::Json;

namespace {

// Encrypts like a terminal does: PKCS#1 v1.5 under the certificate's key, hexadecimal.
std::string encrypt(const std::string& text) {
    std::string certFile = sim::MemberServer::defaultPrivateKeyFile();
    certFile = certFile.substr(0, certFile.rfind('/')) + "/member_cert.pem";
    FILE* file = std::fopen(certFile.c_str(), "r");
    if (!file) throw std::runtime_error("no certificate");
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    EVP_PKEY* key = X509_get_pubkey(cert);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    unsigned char out[512];
    size_t length = sizeof out;
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_encrypt(ctx, out, &length, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    X509_free(cert);
    std::string hex;
    char digits[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", out[i]);
        hex += digits;
    }
    return hex;
}

Json loginParms(const std::string& password = "123456") {
    return Json{{"appcd", "10000"}, {"appver", "vIM01.0001.10"}, {"hwver", "R8-1.0.2"}, {"devicecd", "SN1"},
                {"username", "13800000001"}, {"password", encrypt(password)},
                {"sign", encrypt("10000|vIM01.0001.10|SN1|13800000001")}};
}

class MemberServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::MemberServer::Options options;
        options.port = 0;
        server = std::make_unique<sim::MemberServer>(options);
        ASSERT_TRUE(server->start());
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    }
    httplib::Result get(const std::string& path, const std::optional<std::string>& parms) {
        std::string target = path;
        if (parms) target += "?parms=" + httplib::detail::encode_query_param(*parms);
        return client->Get(target.c_str());
    }
    Json answer(const std::string& path, const std::optional<std::string>& parms) {
        auto result = get(path, parms);
        if (!result) throw std::runtime_error("no answer");
        auto parsed = platform::parseJson(result->body);
        return parsed ? *parsed : Json();
    }
    std::unique_ptr<sim::MemberServer> server;
    std::unique_ptr<httplib::Client> client;
};

}  // namespace

TEST_F(MemberServerTest, MalformedRequestsAreFormatErrors) {
    EXPECT_EQ(answer("/tally/tallyLogin.service", std::nullopt)["code"], "0001");
    EXPECT_EQ(answer("/tally/tallyLogin.service", std::string("{not json"))["code"], "0001");
    EXPECT_EQ(answer("/tally/tallyLogin.service", std::string("[1,2]"))["code"], "0001");
}

TEST_F(MemberServerTest, EncryptedFieldsAreDecryptedAndTheSignChecked) {
    Json ok = answer("/tally/tallyLogin.service", loginParms().dump(2));
    EXPECT_EQ(ok["code"], "0000");
    EXPECT_EQ(ok["success"], true);
    auto received = server->received().back();
    EXPECT_EQ(received.decrypted.at("password"), "123456");

    Json garbled = loginParms();
    garbled["password"] = "zz" + garbled["password"].get<std::string>().substr(2);
    EXPECT_EQ(answer("/tally/tallyLogin.service", garbled.dump())["code"], "0003");
    EXPECT_EQ(server->received().back().undecryptable, std::vector<std::string>{"password"});

    Json forged = loginParms();
    forged["devicecd"] = "SN2";  // the sign no longer matches
    EXPECT_EQ(answer("/tally/tallyLogin.service", forged.dump())["code"], "0003");
    EXPECT_EQ(answer("/tally/tallyLogin.service", loginParms("bad").dump())["code"], "0004");
    EXPECT_EQ(answer("/tally/tallyUnknown.service", loginParms().dump())["code"], "0002");
}

TEST_F(MemberServerTest, PagingMembersMustBeNumbers) {
    Json parms = loginParms();
    parms["startdate"] = "20261201000000";
    parms["enddate"] = "20261231235959";
    parms["start"] = "1";
    parms["limit"] = 10;
    EXPECT_EQ(answer("/tally/tallyQuery.service", parms.dump())["code"], "0001");
    parms["start"] = 1;
    Json rows = answer("/tally/tallyQuery.service", parms.dump());
    EXPECT_EQ(rows["count"], 4);
    EXPECT_EQ(rows["model"]["thcount"], "1");
    EXPECT_EQ(rows["model"]["thamount"], "5.00");
}

TEST_F(MemberServerTest, PagesOfAnySizePickTheRightRows) {
    Json parms = loginParms();
    parms["startdate"] = "20261201000000";
    parms["enddate"] = "20261231235959";
    struct Case {
        Json start, limit;
        size_t rows;
    };
    const Case cases[] = {
        {1, 3, 3},  {2, 3, 1},  {3, 3, 0},  {0, 2, 2},  {-5, 2, 2},  {1, 0, 0},  {1, -1, 0},
        {2, 4, 0},  {1, 100, 4},
        {Json(INT64_MAX), Json(INT64_MAX), 0},  {2, Json(INT64_MAX), 0},  {Json(UINT64_MAX), 2, 0},
        {Json(INT64_MIN), Json(INT64_MAX), 4},
    };
    for (const auto& c : cases) {
        parms["start"] = c.start;
        parms["limit"] = c.limit;
        Json page = answer("/tally/tallyQuery.service", parms.dump());
        EXPECT_EQ(page["count"], 4) << c.start << " " << c.limit;
        EXPECT_EQ(page["rows"].size(), c.rows) << c.start << " " << c.limit;
    }
}

TEST_F(MemberServerTest, ScriptsChangeTheAnswers) {
    using Script = sim::MemberServer::Script;
    std::string parms = loginParms().dump();
    server->setScript(Script::Status500);
    EXPECT_EQ(get("/tally/tallyLogin.service", parms)->status, 500);
    server->setScript(Script::WrongContentType);
    EXPECT_EQ(get("/tally/tallyLogin.service", parms)->get_header_value("Content-Type"), "application/json;charset=UTF-8");
    server->setScript(Script::EmptyBody);
    EXPECT_EQ(get("/tally/tallyLogin.service", parms)->body, "");
    server->setScript(Script::BareNumber);
    EXPECT_EQ(get("/tally/tallyLogin.service", parms)->body, "1");
    server->setScript(Script::RefuseConnection);
    EXPECT_FALSE(get("/tally/tallyLogin.service", parms));
    server->setScript(Script::Normal);
    auto normal = get("/tally/tallyLogin.service", parms);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->get_header_value("Content-Type"), "text/html;charset=UTF-8");
}
