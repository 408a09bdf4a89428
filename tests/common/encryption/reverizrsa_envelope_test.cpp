#include "common/encryption/reverizrsa.h"
#include "common/internal/jsontext.h"
#include "common/typechecks.h"
#include "support/exceptionmatchers.h"
#include "support/jsonrejection.h"
#include "support/testkeys.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Reveriz::Internal;
using Reveriz::OsslPtr;

namespace {

Json::Value textValue(int length)
{
    // {"a":"xxx…"} with its final line feed: nine bytes around the text.
    Json::Value value(Json::objectValue);
    value["a"] = std::string(static_cast<size_t>(length - 9), 'x');
    EXPECT_EQ(JsonText::compact(value).size(), static_cast<size_t>(length));
    return value;
}

QByteArray dataOf(const Json::Value& object)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(object["data"].asString()));
}

ReverizRSA pairFromFile(const char* name)
{
    return *ReverizRSA::fromJson(parseJson(TestKeys::read(QLatin1String(name)).toStdString()));
}

Json::Value actor(const char* type, const char* userUuid = nullptr)
{
    Json::Value json(Json::objectValue);
    json["serverUUID"] = TestKeys::serverUUID.toStdString();
    json["type"] = type;
    if (userUuid)
        json["userUUID"] = userUuid;
    return json;
}

TEST(ReverizRsaEnvelope, ChunksOfKMinus42BytesGiveOneBlockEach)
{
    const ReverizRSA& pair = TestKeys::protocolPair();
    const std::pair<Json::Value, int> rows[] = {
        {Json::Value(Json::arrayValue), 1},
        {textValue(470), 1},
        {textValue(471), 2},
        {textValue(940), 2},
        {textValue(941), 3},
    };
    for (const auto& [value, blocks] : rows) {
        SCOPED_TRACE(JsonText::compact(value).size());
        const Json::Value envelope = pair.encrypt(value);
        EXPECT_EQ(envelope["encryptedfor"], actor("protocol"));
        EXPECT_EQ(dataOf(envelope).size(), blocks * 512);
        EXPECT_EQ(pair.decrypt(envelope), value);
    }
}

TEST(ReverizRsaEnvelope, OaepIsRandomised)
{
    const ReverizRSA& pair = TestKeys::protocolPair();
    const Json::Value value = textValue(100);
    const Json::Value first = pair.encrypt(value);
    const Json::Value second = pair.encrypt(value);
    EXPECT_NE(first["data"], second["data"]);
    EXPECT_EQ(pair.decrypt(first), pair.decrypt(second));
}

TEST(ReverizRsaEnvelope, ReceivingChecksRunInOrder)
{
    const ReverizRSA& pair = TestKeys::protocolPair();
    const ReverizRSA publicOnly = pairFromFile("protocol-public.key");
    Json::Value envelope = pair.encrypt(textValue(20));

    Json::Value noRecipient = envelope;
    noRecipient.removeMember("encryptedfor");
    EXPECT_REVERIZ_THROW(pair.decrypt(noRecipient), JsonMemberMissingException,
                         {"ReverizRSA", 1031, "missing member", "member", "encryptedfor"});
    EXPECT_REVERIZ_THROW(pair.decrypt(Json::Value("x")), JsonMemberMissingException,
                         {"ReverizRSA", 1031, "missing member", "member", "encryptedfor"});

    // Another actor is refused before the missing "data" and before any private key is needed.
    Json::Value otherServer = envelope;
    otherServer["encryptedfor"]["serverUUID"] = "00000000-0000-0000-0000-000000000000";
    otherServer.removeMember("data");
    EXPECT_REVERIZ_THROW(publicOnly.decrypt(otherServer), DecryptWithWrongKeyException, {"DecryptWithWrongKey", -1});

    Json::Value noData = envelope;
    noData.removeMember("data");
    EXPECT_REVERIZ_THROW(publicOnly.decrypt(noData), JsonMemberMissingException,
                         {"ReverizRSA", 1031, "missing member", "member", "data"});
    EXPECT_REVERIZ_THROW(publicOnly.decrypt(envelope), TriedToUseUnavailablePrivateKeyException,
                         {"TriedToUseUnavailablePrivateKey", -1});

    // A "data" that is no text is an empty ciphertext, and nothing is no JSON document.
    Json::Value numberData = envelope;
    numberData["data"] = 5;
    EXPECT_REVERIZ_THROW(pair.decrypt(numberData), JsonParseError, {"ReverizRSA", 1030, "", "buffer", ""});
}

TEST(ReverizRsaEnvelope, RecipientsCompareAsActors)
{
    const ReverizRSA& user = TestKeys::userPair();
    Json::Value envelope = user.encrypt(textValue(20));
    envelope["encryptedfor"]["userUUID"] = "00000000-0000-0000-0000-000000000001";
    EXPECT_REVERIZ_THROW(user.decrypt(envelope), DecryptWithWrongKeyException, {"DecryptWithWrongKey", -1});

    // For other actors the user UUID plays no part.
    envelope = TestKeys::protocolPair().encrypt(textValue(20));
    envelope["encryptedfor"]["userUUID"] = "00000000-0000-0000-0000-000000000001";
    EXPECT_EQ(TestKeys::protocolPair().decrypt(envelope), textValue(20));
}

TEST(ReverizRsaEnvelope, DamagedCiphertextIsRefusedNotGarbled)
{
    const ReverizRSA& pair = TestKeys::protocolPair();
    const Json::Value envelope = pair.encrypt(textValue(600));
    const QByteArray ciphertext = dataOf(envelope);
    const QByteArray userBlock = dataOf(TestKeys::userPair().encrypt(textValue(20)));

    const struct
    {
        const char* name;
        QByteArray data;
    } damaged[] = {
        {"one_byte_short", ciphertext.chopped(1)},
        {"one_byte_long", ciphertext + 'x'},
        {"flipped_byte",
         QByteArray(ciphertext).replace(700, 1, QByteArray(1, static_cast<char>(ciphertext.at(700) ^ 0x01)))},
        {"other_key", ciphertext.left(512) + userBlock},
    };
    Json::Value tampered = envelope;
    for (const auto& row : damaged) {
        SCOPED_TRACE(row.name);
        tampered["data"] = row.data.toBase64().toStdString();
        EXPECT_REVERIZ_THROW(pair.decrypt(tampered), DecryptionFailedException,
                             {"ReverizRSA", 13002, "rsa decrypt failed"});
    }
    // A whole extra block decrypts, and the text then is no single JSON document.
    tampered["data"] = (ciphertext + ciphertext.left(512)).toBase64().toStdString();
    EXPECT_REVERIZ_THROW(pair.decrypt(tampered), JsonParseError, {"ReverizRSA", 1030});
}

TEST(ReverizRsaEnvelope, OnlyObjectsAndArraysComeBack)
{
    const ReverizRSA& pair = TestKeys::protocolPair();
    for (const Json::Value& scalar : {Json::Value("text"), Json::Value(3), Json::Value(true), Json::Value()}) {
        EXPECT_REVERIZ_THROW(pair.decrypt(pair.encrypt(scalar)), JsonParseError, {"ReverizRSA", 1030});
        EXPECT_REVERIZ_THROW(pair.verify(pair.sign(scalar)), JsonParseError, {"ReverizRSA", 1030});
    }
}

// The openssl tool reads envelopes and verifies signatures in the peer test (tests/peer).
TEST(ReverizRsaSignature, IsDeterministic)
{
    const ReverizRSA& pair = TestKeys::protocolPair();
    const Json::Value value = textValue(300);
    const Json::Value signedObject = pair.sign(value);
    EXPECT_EQ(signedObject, pair.sign(value));
    EXPECT_EQ(signedObject["signedby"], actor("protocol"));
    EXPECT_EQ(dataOf(signedObject).toStdString(), JsonText::compact(value));
    EXPECT_EQ(pair.verify(signedObject), value);
    EXPECT_TRUE(ReverizRSA::isSigned(signedObject));
}

TEST(ReverizRsaSignature, VerificationRefusesWhatWasNotSigned)
{
    const ReverizRSA& pair = TestKeys::protocolPair();
    const Json::Value signedObject = pair.sign(textValue(300));
    const auto with = [&](const char* member, const Json::Value& value) {
        Json::Value changed = signedObject;
        changed[member] = value;
        return changed;
    };
    const auto without = [&](const char* member) {
        Json::Value changed = signedObject;
        changed.removeMember(member);
        return changed;
    };
    const std::string data = signedObject["data"].asString();
    const std::string reencoded = data.substr(0, 76) + "\n" + data.substr(76);

    EXPECT_REVERIZ_THROW(pair.verify(with("data", reencoded)), SignatureVerificationFailedException,
                         {"SignatureVerificationFailed", -1});
    EXPECT_REVERIZ_THROW(pair.verify(with("signature", 7)), SignatureVerificationFailedException,
                         {"SignatureVerificationFailed", -1});
    EXPECT_REVERIZ_THROW(pair.verify(with("signedby", actor("owner"))), SignatureVerificationWithWrongKeyException,
                         {"SignatureVerificationWithWrongKey", -1});
    EXPECT_REVERIZ_THROW(TestKeys::userPair().verify(without("data")), SignatureVerificationWithWrongKeyException,
                         {"SignatureVerificationWithWrongKey", -1});
    EXPECT_REVERIZ_THROW(pair.verify(without("signedby")), JsonMemberMissingException,
                         {"ReverizActor", 1031, "missing member", "member", "type"});
    EXPECT_REVERIZ_THROW(pair.verify(without("data")), JsonMemberMissingException,
                         {"ReverizRSA", 1031, "missing member", "member", "data"});
    EXPECT_REVERIZ_THROW(pair.verify(without("signature")), JsonMemberMissingException,
                         {"ReverizRSA", 1031, "missing member", "member", "signature"});
    EXPECT_FALSE(ReverizRSA::isSigned(without("data")));
    EXPECT_FALSE(ReverizRSA::isSigned(Json::Value(Json::arrayValue)));
}

TEST(ReverizRsaPassPhrase, ProtectedKeyFileFromOutsideUnlocksWithItsPassPhrase)
{
    ReverizRSA locked = pairFromFile("protocol-protected.key");
    const Json::Value value = textValue(50);
    const Json::Value envelope = locked.encrypt(value); // public-key operations work while locked

    EXPECT_REVERIZ_THROW(locked.decrypt(envelope), TriedToUsePrivateKeyWithoutSupplyingPassPhraseException,
                         {"TriedToUsePrivateKeyWithoutSupplyingPassPhrase", -1});
    EXPECT_REVERIZ_THROW(locked.sign(QByteArray("x")), TriedToUsePrivateKeyWithoutSupplyingPassPhraseException,
                         {"TriedToUsePrivateKeyWithoutSupplyingPassPhrase", -1});
    EXPECT_REVERIZ_THROW(locked.setPassphrase(QStringLiteral("new")),
                         TriedToReSetPassPhraseWithoutKnownOldPassPhraseException,
                         {"TriedToReSetPassPhraseWithoutKnownOldPassPhrase", -1});
    EXPECT_FALSE(locked.isPassPhraseCorrect(QStringLiteral("wrong")));
    EXPECT_FALSE(locked.isPassPhraseCorrect(QString()));
    EXPECT_TRUE(locked.isPassPhraseCorrect(QStringLiteral("correct horse")));
    EXPECT_REVERIZ_THROW(locked.supplyPassphrase(QStringLiteral("wrong")), SuppliedWrongPassPhraseException,
                         {"SuppliedWrongPassPhrase", -1});
    EXPECT_THROW(locked.decrypt(envelope), TriedToUsePrivateKeyWithoutSupplyingPassPhraseException);

    locked.supplyPassphrase(QStringLiteral("correct horse"));
    EXPECT_EQ(locked.decrypt(envelope), value);
    const OsslPtr<EVP_PKEY> expected = TestKeys::decodePem(TestKeys::read(QStringLiteral("protocol-private.pem")));
    EXPECT_EQ(EVP_PKEY_eq(locked.makeRSA(true).get(), expected.get()), 1);

    // A wrong pass phrase on an unlocked pair keeps the earlier one.
    EXPECT_THROW(locked.supplyPassphrase(QStringLiteral("wrong")), SuppliedWrongPassPhraseException);
    EXPECT_EQ(locked.decrypt(envelope), value);
}

TEST(ReverizRsaPassPhrase, SetChangeAndRemove)
{
    ReverizRSA pair = TestKeys::protocolPair();
    const QByteArray pem = pair.privateKey();
    EXPECT_REVERIZ_THROW(pair.supplyPassphrase(QStringLiteral("a")),
                         TriedToSupplyPassPhraseWhereNoneIsRequiredException,
                         {"TriedToSupplyPassPhraseWhereNoneIsRequired", -1});

    pair.setPassphrase(QStringLiteral("A"));
    pair.setPassphrase(QStringLiteral("B")); // decrypts with A, encrypts under B
    const Json::Value keyFile = pair.toJson(true);
    EXPECT_EQ(keyFile["requirespassphrase"], Json::Value(true));
    const QString stored = QString::fromStdString(keyFile["privatekey"].asString());
    EXPECT_TRUE(TypeChecks::isBase64(stored));
    EXPECT_FALSE(TypeChecks::isPEM(QStringLiteral("RSA PRIVATE KEY"), stored));

    ReverizRSA reloaded = *ReverizRSA::fromJson(keyFile);
    EXPECT_FALSE(reloaded.isPassPhraseCorrect(QStringLiteral("A")));
    EXPECT_TRUE(reloaded.isPassPhraseCorrect(QStringLiteral("B")));
    reloaded.supplyPassphrase(QStringLiteral("B"));
    EXPECT_EQ(reloaded.maybeDecryptPrivateKey(QStringLiteral("B")), pem);

    reloaded.setPassphrase(QString());
    EXPECT_EQ(reloaded.toJson(true)["requirespassphrase"], Json::Value(false));
    EXPECT_EQ(reloaded.toJson(true)["privatekey"].asString(), pem.toStdString());
}

TEST(ReverizRsaPassPhrase, PublicOnlyPairs)
{
    ReverizRSA publicOnly = pairFromFile("protocol-public.key");
    EXPECT_TRUE(publicOnly.isPassPhraseCorrect(QStringLiteral("anything")));
    EXPECT_THROW(publicOnly.supplyPassphrase(QStringLiteral("a")), TriedToSupplyPassPhraseWhereNoneIsRequiredException);
    EXPECT_THROW(publicOnly.makeRSA(true), TriedToUseUnavailablePrivateKeyException);
    EXPECT_NE(publicOnly.makeRSA(false), nullptr);

    // Protecting nothing marks the pair protected, but key files still have no private half.
    publicOnly.setPassphrase(QStringLiteral("a"));
    EXPECT_TRUE(publicOnly.requiresPassPhrase());
    EXPECT_FALSE(publicOnly.toJson(true).isMember("privatekey"));
    EXPECT_FALSE(publicOnly.toJson(true).isMember("requirespassphrase"));
}

TEST(ReverizRsaKeyObject, StoredTextsThatDoNotParseOrDoNotMatchAreRefused)
{
    const ReverizRSA& protocol = TestKeys::protocolPair();
    const ReverizRSA& user = TestKeys::userPair();
    const QByteArray notAKey = "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n";

    const ReverizRSA mismatched(protocol.keyOwner(), user.publicKey(), protocol.privateKey(), false);
    EXPECT_REVERIZ_THROW(mismatched.makeRSA(true), JsonMemberInvalidException,
                         {"ReverizRSA", 1032, "does not match privatekey", "member", "publickey"});
    EXPECT_NE(mismatched.makeRSA(false), nullptr);

    const ReverizRSA garbledPrivate(protocol.keyOwner(), protocol.publicKey(), notAKey, false);
    EXPECT_REVERIZ_THROW(garbledPrivate.sign(QByteArray("x")), JsonMemberInvalidException,
                         {"ReverizRSA", 1032, "no pem", "member", "privatekey"});
    const ReverizRSA garbledPublic(protocol.keyOwner(), QByteArray(notAKey).replace("PRIVATE", "PUBLIC"), QByteArray(),
                                   false);
    EXPECT_REVERIZ_THROW(garbledPublic.encrypt(Json::Value(Json::arrayValue)), JsonMemberInvalidException,
                         {"ReverizRSA", 1032, "no pem", "member", "publickey"});
}

} // namespace
