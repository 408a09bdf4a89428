#include "common/encryption/reverizrsa.h"
#include "common/jsontext.h"
#include "support/jsonrejection.h"
#include "support/qtprinters.h"
#include "support/testkeys.h"

#include <QList>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

const QString serverUUID = QStringLiteral("3b241101-e2bb-4255-8caf-4136c566a962");
const QString userUUID = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

void expectSamePair(const ReverizRSA& actual, const ReverizRSA& expected)
{
    EXPECT_EQ(actual.keyOwner(), expected.keyOwner());
    EXPECT_EQ(actual.publicKey(), expected.publicKey());
    EXPECT_EQ(actual.privateKey(), expected.privateKey());
    EXPECT_EQ(actual.requiresPassPhrase(), expected.requiresPassPhrase());
}

// One PEM block: armour lines around Base64 in lines of 64 characters (the last one shorter), each line ending
// in a line feed.
void expectPemLayout(const QByteArray& pem, const QByteArray& label)
{
    ASSERT_TRUE(pem.endsWith('\n'));
    const QList<QByteArray> lines = pem.chopped(1).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), "-----BEGIN " + label + "-----");
    EXPECT_EQ(lines.last(), "-----END " + label + "-----");
    for (qsizetype i = 1; i < lines.size() - 2; ++i)
        EXPECT_EQ(lines.at(i).size(), 64) << "line " << i;
    EXPECT_GT(lines.at(lines.size() - 2).size(), 0);
    EXPECT_LE(lines.at(lines.size() - 2).size(), 64);
}

Json::Value parse(const std::string& text)
{
    Json::Value json;
    EXPECT_TRUE(JsonText::parsePermissive(QByteArray::fromStdString(text), json)) << text;
    return json;
}

std::vector<std::string> memberNames(const Json::Value& json)
{
    return json.getMemberNames();
}

// The only test that generates a key: 4096-bit generation takes a noticeable moment.
TEST(ReverizRSA, GeneratesA4096BitPairWithExponent65537ThatLoadsBack)
{
    const ReverizActor owner(serverUUID, ReverizActor::Protocol);
    const std::shared_ptr<ReverizRSA> pair = ReverizRSA::create(owner);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->keyOwner(), owner);
    EXPECT_FALSE(pair->requiresPassPhrase());
    expectPemLayout(pair->privateKey(), "RSA PRIVATE KEY");
    expectPemLayout(pair->publicKey(), "RSA PUBLIC KEY");

    const OsslPtr<EVP_PKEY> privateKey = TestKeys::decodePem(pair->privateKey());
    const OsslPtr<EVP_PKEY> publicKey = TestKeys::decodePem(pair->publicKey());
    ASSERT_TRUE(privateKey && publicKey);
    EXPECT_EQ(EVP_PKEY_get_bits(privateKey.get()), 4096);
    EXPECT_EQ(TestKeys::publicExponent(*privateKey), 65537u);
    EXPECT_EQ(EVP_PKEY_eq(privateKey.get(), publicKey.get()), 1) << "the halves differ";
    const OsslPtr<EVP_PKEY_CTX> check(EVP_PKEY_CTX_new_from_pkey(/*libctx=*/nullptr, privateKey.get(),
                                                                 /*propquery=*/nullptr));
    ASSERT_TRUE(check);
    EXPECT_EQ(EVP_PKEY_check(check.get()), 1);

    const Json::Value keyFile = pair->toJson(true);
    EXPECT_FALSE(keyFile["requirespassphrase"].asBool());
    expectSamePair(*ReverizRSA::fromJson(keyFile), *pair);
    expectSamePair(*ReverizRSA::fromJson(pair->toJson(false)), ReverizRSA(owner, pair->publicKey(), {}, false));
}

TEST(ReverizRSA, KeyFilesAreStyledJsonByteForByte)
{
    const struct
    {
        const char* name;
        ReverizActor owner;
    } actors[] = {
        {"protocol", {serverUUID, ReverizActor::Protocol}},
        {"user", {serverUUID, userUUID}},
    };
    for (const auto& actor : actors) {
        SCOPED_TRACE(actor.name);
        const QString prefix = QLatin1String(actor.name);
        const QByteArray publicPem = TestKeys::read(prefix + QLatin1String("-public.pem"));
        const QByteArray privatePem = TestKeys::read(prefix + QLatin1String("-private.pem"));
        const QByteArray privateFile = TestKeys::read(prefix + QLatin1String("-private.key"));
        const QByteArray publicFile = TestKeys::read(prefix + QLatin1String("-public.key"));
        const ReverizRSA pair(actor.owner, publicPem, privatePem, false);

        std::ostringstream stream;
        stream << pair;
        EXPECT_EQ(QByteArray::fromStdString(stream.str()), privateFile);
        EXPECT_EQ(QByteArray::fromStdString(JsonText::styled(pair.toJson(false))), publicFile);

        Json::Value json;
        ASSERT_TRUE(JsonText::parseStrict(privateFile, json));
        expectSamePair(*ReverizRSA::fromJson(json), pair);
        ASSERT_TRUE(JsonText::parseStrict(publicFile, json));
        expectSamePair(*ReverizRSA::fromJson(json), ReverizRSA(actor.owner, publicPem, QByteArray(), false));
    }
}

TEST(ReverizRSA, ToJsonWritesThePrivateHalfOnlyWhenAskedForAndPresent)
{
    const ReverizActor owner(serverUUID, ReverizActor::Protocol);
    const QByteArray publicPem = TestKeys::protocolPair().publicKey();
    const ReverizRSA unprotected(owner, publicPem, TestKeys::protocolPair().privateKey(), false);
    const ReverizRSA publicOnly(owner, publicPem, QByteArray(), false);
    const ReverizRSA protectedPair(owner, publicPem, "QUJD+/89", true);
    const ReverizRSA protectedEmpty(owner, publicPem, QByteArray(), true);

    const std::vector<std::string> publicMembers = {"keyowner", "publickey"};
    const std::vector<std::string> allMembers = {"keyowner", "privatekey", "publickey", "requirespassphrase"};
    for (const ReverizRSA* pair : {&unprotected, &publicOnly, &protectedPair, &protectedEmpty}) {
        const Json::Value json = pair->toJson(false);
        EXPECT_EQ(memberNames(json), publicMembers);
        EXPECT_EQ(json["publickey"].asString(), publicPem.toStdString());
        EXPECT_EQ(JsonText::compact(json["keyowner"]),
                  "{\"serverUUID\":\"3b241101-e2bb-4255-8caf-4136c566a962\",\"type\":\"protocol\"}\n");
    }
    EXPECT_EQ(memberNames(publicOnly.toJson(true)), publicMembers);
    EXPECT_EQ(memberNames(protectedEmpty.toJson(true)), publicMembers);

    const Json::Value unprotectedJson = unprotected.toJson(true);
    EXPECT_EQ(memberNames(unprotectedJson), allMembers);
    EXPECT_EQ(unprotectedJson["requirespassphrase"], Json::Value(false));
    EXPECT_EQ(unprotectedJson["privatekey"].asString(), unprotected.privateKey().toStdString());

    const Json::Value protectedJson = protectedPair.toJson(true);
    EXPECT_EQ(memberNames(protectedJson), allMembers);
    EXPECT_EQ(protectedJson["requirespassphrase"], Json::Value(true));
    EXPECT_EQ(protectedJson["privatekey"], Json::Value("QUJD+/89"));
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
    const QByteArray privatePem =
        "-----BEGIN RSA PRIVATE KEY-----\nTUlJRXBB\nSUJBQUtD\n-----END RSA PRIVATE KEY-----\n";
    const struct
    {
        const char* name;
        const char* json;
        QByteArray privateKey;
        bool requiresPassPhrase;
    } cases[] = {
        {"public_only", R"({"keyowner":$OWNER,"publickey":$PUBLIC})", {}, false},
        {"flag_without_private_key", R"({"keyowner":$OWNER,"publickey":$PUBLIC,"requirespassphrase":true})", {}, false},
        {"private_pem", R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":$PRIVATE,"requirespassphrase":false})",
         privatePem, false},
        {"private_pem_without_flag", R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":$PRIVATE})", privatePem,
         false},
        {"flag_string_reads_false",
         R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":$PRIVATE,"requirespassphrase":"true"})", privatePem,
         false},
        {"protected", R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":"QUJD+/89==","requirespassphrase":true})",
         "QUJD+/89==", true},
        {"protected_flag_number",
         R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":"QUJD","requirespassphrase":1})", "QUJD", true},
        {"protected_empty",
         R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":"","requirespassphrase":true})",
         {},
         true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<ReverizRSA> pair = ReverizRSA::fromJson(parse(withKeys(row.json)));
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->keyOwner(), ReverizActor(serverUUID, ReverizActor::Protocol));
        EXPECT_EQ(pair->publicKey(), "-----BEGIN RSA PUBLIC KEY-----\nTUlJQkNn\n-----END RSA PUBLIC KEY-----\n");
        EXPECT_EQ(pair->privateKey(), row.privateKey);
        EXPECT_EQ(pair->requiresPassPhrase(), row.requiresPassPhrase);
    }
}

TEST(ReverizRSA, FromJsonRejectsInTheDocumentedOrder)
{
    const char* const rsa = "ReverizRSA";
    const char* const actor = "ReverizActor";
    const struct
    {
        const char* name;
        const char* json;
        JsonRejection rejection;
    } cases[] = {
        {"array", R"([$OWNER, $PUBLIC])", memberMissing(rsa, "keyowner")},
        {"empty_object", "{}", memberMissing(rsa, "keyowner")},
        {"keyowner_missing", R"({"publickey":$PUBLIC,"privatekey":$PRIVATE})", memberMissing(rsa, "keyowner")},
        {"keyowner_misspelt", R"({"keyOwner":$OWNER,"publickey":$PUBLIC})", memberMissing(rsa, "keyowner")},
        {"publickey_missing", R"({"keyowner":$OWNER,"privatekey":$PRIVATE})", memberMissing(rsa, "publickey")},
        {"publickey_missing_before_owner_invalid", R"({"keyowner":{}})", memberMissing(rsa, "publickey")},
        {"publickey_not_pem", R"({"keyowner":$OWNER,"publickey":"TUlJQkNn"})",
         memberInvalid(rsa, "publickey", "no pem")},
        {"publickey_number", R"({"keyowner":$OWNER,"publickey":5})", memberInvalid(rsa, "publickey", "no pem")},
        {"publickey_subject_public_key_info",
         R"({"keyowner":$OWNER,"publickey":"-----BEGIN PUBLIC KEY-----\nTUlJ\n-----END PUBLIC KEY-----\n"})",
         memberInvalid(rsa, "publickey", "no pem")},
        {"publickey_private_label", R"({"keyowner":$OWNER,"publickey":$PRIVATE})",
         memberInvalid(rsa, "publickey", "no pem")},
        {"publickey_before_private_key",
         R"({"keyowner":$OWNER,"publickey":"x","privatekey":"x","requirespassphrase":true})",
         memberInvalid(rsa, "publickey", "no pem")},
        {"publickey_before_owner", R"({"keyowner":{"type":"nobody"},"publickey":"x"})",
         memberInvalid(rsa, "publickey", "no pem")},
        {"privatekey_not_pem", R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":"TUlJ"})",
         memberInvalid(rsa, "privatekey", "no pem")},
        {"privatekey_empty_unprotected", R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":""})",
         memberInvalid(rsa, "privatekey", "no pem")},
        {"privatekey_pem_encrypted",
         R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":"-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\nTUlJ\n-----END RSA PRIVATE KEY-----\n"})",
         memberInvalid(rsa, "privatekey", "no pem")},
        {"privatekey_base64_unprotected",
         R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":"QUJD","requirespassphrase":false})",
         memberInvalid(rsa, "privatekey", "no pem")},
        {"privatekey_pem_protected",
         R"({"keyowner":$OWNER,"publickey":$PUBLIC,"privatekey":$PRIVATE,"requirespassphrase":true})",
         memberInvalid(rsa, "privatekey", "not base64")},
        {"privatekey_before_owner", R"({"keyowner":"me","publickey":$PUBLIC,"privatekey":"x"})",
         memberInvalid(rsa, "privatekey", "no pem")},
        {"owner_string", R"({"keyowner":"me","publickey":$PUBLIC,"privatekey":$PRIVATE})",
         memberMissing(actor, "type")},
        {"owner_null", R"({"keyowner":null,"publickey":$PUBLIC})", memberMissing(actor, "type")},
        {"owner_without_server", R"({"keyowner":{"type":"protocol"},"publickey":$PUBLIC})",
         memberMissing(actor, "serverUUID")},
        {"owner_type_invalid", R"({"keyowner":{"type":"Protocol","serverUUID":"----"},"publickey":$PUBLIC})",
         memberInvalid(actor, "type", "invalid content")},
        {"owner_server_uuid_invalid", R"({"keyowner":{"type":"protocol","serverUUID":""},"publickey":$PUBLIC})",
         invalidUUID()},
        {"owner_user_without_user_uuid", R"({"keyowner":{"type":"user","serverUUID":"----"},"publickey":$PUBLIC})",
         invalidUUID()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Json::Value json = parse(withKeys(row.json));
        expectRejection([&] { ReverizRSA::fromJson(json); }, row.rejection);
    }
}

TEST(ReverizRSA, FingerPrintIsTheStartOfTheSha1OfThePublicKeyPem)
{
    // Known answers: sha1sum protocol-public.pem and user-public.pem.
    EXPECT_EQ(TestKeys::protocolPair().publicKeyFingerPrint(), QStringLiteral("fa85c2ce"));
    EXPECT_EQ(TestKeys::userPair().publicKeyFingerPrint(), QStringLiteral("c3a69b76"));

    const ReverizRSA otherOwner(ReverizActor(serverUUID, ReverizActor::Server), TestKeys::protocolPair().publicKey(),
                                QByteArray(), false);
    EXPECT_EQ(otherOwner.publicKeyFingerPrint(), QStringLiteral("fa85c2ce"));
    EXPECT_EQ(ReverizRSA(ReverizActor(serverUUID, ReverizActor::Server), {}, {}, false).publicKeyFingerPrint(),
              QString());
}

} // namespace
