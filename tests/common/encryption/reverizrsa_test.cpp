#include "common/encryption/internal/rsakeys.h"
#include "common/encryption/reverizrsa.h"
#include "common/internal/jsontext.h"
#include "support/jsonrejection.h"
#include "support/qtprinters.h"
#include "support/testkeys.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace Reveriz::Internal;

namespace {

using TestKeys::serverUUID;

// The fixture key files were written by the fixture generator, independently of the library. The protocol
// pair's files are checked through the key utility.
TEST(ReverizRSA, KeyFilesAreStyledJsonByteForByteAndLoadBack)
{
    const QByteArray privateFile = TestKeys::read("user-private.key");
    const QByteArray publicFile = TestKeys::read("user-public.key");
    const ReverizRSA pair({serverUUID, TestKeys::userUUID}, TestKeys::read("user-public.pem"),
                          TestKeys::read("user-private.pem"), false);
    std::ostringstream stream;
    stream << pair;
    EXPECT_EQ(QByteArray::fromStdString(stream.str()), privateFile);
    EXPECT_EQ(QByteArray::fromStdString(JsonText::styled(pair.toJson(false))), publicFile);
    EXPECT_EQ(JsonText::styled(ReverizRSA::fromJson(parseJson(privateFile.toStdString()))->toJson(true)),
              privateFile.toStdString());
    const std::shared_ptr<ReverizRSA> publicHalf = ReverizRSA::fromJson(parseJson(publicFile.toStdString()));
    EXPECT_EQ(publicHalf->keyOwner(), pair.keyOwner());
    EXPECT_EQ(publicHalf->publicKey(), pair.publicKey());
    EXPECT_EQ(publicHalf->privateKey(), QByteArray());
}

TEST(ReverizRSA, ToJsonWritesThePrivateHalfOnlyWhenAskedForAndPresent)
{
    const ReverizActor owner(QStringLiteral("s"), ReverizActor::Protocol);
    const std::string publicOnly = R"({"keyowner":{"serverUUID":"s","type":"protocol"},"publickey":"P"})";
    const std::tuple<ReverizRSA, bool, std::string> rows[] = {
        {{owner, "P", "S", false}, false, publicOnly},
        {{owner, "P", "", false}, true, publicOnly},
        {{owner, "P", "", true}, true, publicOnly},
        {{owner, "P", "QUJD+/89", true},
         true,
         R"({"keyowner":{"serverUUID":"s","type":"protocol"},"privatekey":"QUJD+/89","publickey":"P","requirespassphrase":true})"},
    };
    for (const auto& [pair, includePrivateKey, json] : rows)
        EXPECT_EQ(JsonText::compact(pair.toJson(includePrivateKey)), json + "\n");
}

// Short texts of the right shape stand for keys: loading checks the PEM pattern, not the key inside.
std::string withKeys(std::string json)
{
    const std::pair<std::string, std::string> replacements[] = {
        {"$OWNER", R"({"serverUUID":"3b241101-e2bb-4255-8caf-4136c566a962","type":"protocol"})"},
        {"$PUBLIC", R"("-----BEGIN RSA PUBLIC KEY-----\nTUlJQkNn\n-----END RSA PUBLIC KEY-----\n")"},
        {"$PRIVATE", R"("-----BEGIN RSA PRIVATE KEY-----\nTUlJRXBB\nSUJBQUtD\n-----END RSA PRIVATE KEY-----\n")"},
    };
    for (const auto& [token, text] : replacements) {
        for (std::string::size_type at = json.find(token); at != std::string::npos; at = json.find(token, at))
            json.replace(at, token.size(), text);
    }
    return json;
}

TEST(ReverizRSA, FromJsonReadsTheFlagOnlyWithAPrivateKey)
{
    const std::tuple<const char*, QByteArray, bool> rows[] = {
        {R"({"keyowner":$OWNER,"publickey":$PUBLIC,"requirespassphrase":true})", {}, false},
        {R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":"QUJD+/89==","requirespassphrase":true})",
         "QUJD+/89==", true},
        {R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":"","requirespassphrase":true})", {}, true},
    };
    for (const auto& [json, privateKey, requiresPassPhrase] : rows) {
        SCOPED_TRACE(json);
        const std::shared_ptr<ReverizRSA> pair = ReverizRSA::fromJson(parseJson(withKeys(json)));
        EXPECT_EQ(pair->keyOwner(), ReverizActor(serverUUID, ReverizActor::Protocol));
        EXPECT_EQ(pair->publicKey(), "-----BEGIN RSA PUBLIC KEY-----\nTUlJQkNn\n-----END RSA PUBLIC KEY-----\n");
        EXPECT_EQ(pair->privateKey(), privateKey);
        EXPECT_EQ(pair->requiresPassPhrase(), requiresPassPhrase);
    }
}

TEST(ReverizRSA, FromJsonRejectsInTheDocumentedOrder)
{
    const char* const rsa = "ReverizRSA";
    const std::pair<const char*, JsonRejection> rows[] = {
        {R"([$OWNER, $PUBLIC])", memberMissing(rsa, "keyowner")},
        {R"({"publickey":$PUBLIC,"privatekey":$PRIVATE})", memberMissing(rsa, "keyowner")},
        {R"({"keyowner":$OWNER,"privatekey":$PRIVATE})", memberMissing(rsa, "publickey")},
        {R"({"keyowner":{}})", memberMissing(rsa, "publickey")},
        {R"({"keyowner":$OWNER,"publickey":"TUlJQkNn"})", memberInvalid(rsa, "publickey", "no pem")},
        {R"({"keyowner":$OWNER,"publickey":$PRIVATE})", memberInvalid(rsa, "publickey", "no pem")},
        {R"({"keyowner":$OWNER,"publickey":"x","privatekey":"x","requirespassphrase":true})",
         memberInvalid(rsa, "publickey", "no pem")},
        {R"({"keyowner":{"type":"nobody"},"publickey":"x"})", memberInvalid(rsa, "publickey", "no pem")},
        {R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":"TUlJ"})", memberInvalid(rsa, "privatekey", "no pem")},
        {R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":""})", memberInvalid(rsa, "privatekey", "no pem")},
        {R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":$PRIVATE,"requirespassphrase":true})",
         memberInvalid(rsa, "privatekey", "not base64")},
        {R"({"keyowner":"me","publickey":$PUBLIC,"privatekey":"x"})", memberInvalid(rsa, "privatekey", "no pem")},
        {R"({"keyowner":"me","publickey":$PUBLIC,"privatekey":$PRIVATE})", memberMissing("ReverizActor", "type")},
    };
    for (const auto& [json, rejection] : rows) {
        SCOPED_TRACE(json);
        const Json::Value value = parseJson(withKeys(json));
        expectRejection([&] { ReverizRSA::fromJson(value); }, rejection);
    }
}

TEST(ReverizRSA, FingerPrintIsTheStartOfTheSha1OfThePublicKeyPem)
{
    // Known answers: sha1sum protocol-public.pem and user-public.pem.
    EXPECT_EQ(TestKeys::protocolPair().publicKeyFingerPrint(), QStringLiteral("fa85c2ce"));
    EXPECT_EQ(TestKeys::userPair().publicKeyFingerPrint(), QStringLiteral("c3a69b76"));
    EXPECT_EQ(ReverizRSA(ReverizActor(serverUUID, ReverizActor::Server), {}, {}, false).publicKeyFingerPrint(),
              QString());
}

// A public key with the protocol fixture's modulus and the given exponent (hexadecimal), which no generator makes.
ReverizRSA withExponent(const char* exponentHex)
{
    const Reveriz::OsslPtr<EVP_PKEY> fixture = TestKeys::decodePem(TestKeys::protocolPair().publicKey());
    return ReverizRSA(TestKeys::protocolPair().keyOwner(), TestKeys::publicKeyPemWith(*fixture, exponentHex),
                      QByteArray(), false);
}

TEST(ReverizRSA, PublicExponentIsDecimalUpTo64BitsThenHexadecimal)
{
    const struct
    {
        const char* exponentHex;
        const char* shown;
    } rows[] = {
        {"3", "3"},
        {"10001", "65537"},
        {"FFFFFFFFFFFFFFFF", "18446744073709551615"},
        {"10000000000000001", "0x010000000000000001"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.exponentHex);
        const ReverizRSA pair = withExponent(row.exponentHex);
        EXPECT_EQ(pair.publicExponent(), QLatin1String(row.shown));
        EXPECT_EQ(pair.publicKeyBits(), 4096);
    }
}

} // namespace
