/*
 * Checks ServiceClient::encrypt_password and decrypt_password against an encryption built
 * separately from webservice::aes128_cbc_encrypt. The stored form is upper-case hex of the
 * ciphertext. The key text is cut or NUL-padded to 16 bytes, and an empty key argument means the
 * key from the settings file, or else the built-in default. Values that fail to decrypt give an
 * empty string and print one error line.
 */
#include <cctype>

#include "service/build_config.h"
#include "service_test_env.h"
#include "webservice/service_crypto.h"

namespace {

using service_test::CapturedOutput;

std::string upper_hex(const std::string& bytes)
{
    // Two digits per byte, high nibble first; the unsigned char casts keep bytes at or above 0x80
    // from indexing with a negative value, so byte 0xA9 gives "A9".
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

// The stored form, computed independently: upper-case hex of AES-128-CBC with a zero IV.
std::string expected_stored(const std::string& password, std::string key_text)
{
    // Cuts a longer key to its first 16 bytes or pads a shorter one with NULs, the same rule the
    // client is expected to apply.
    key_text.resize(16, '\0');
    return upper_hex(webservice::aes128_cbc_encrypt(key_text, password));
}

class PasswordCipher : public service_test::ServiceTest {};

TEST_F(PasswordCipher, StoredFormIsUpperCaseHexOfTheCiphertextUnderTheDefaultKey)
{
    const struct {
        std::string password;
        size_t digits;
    } cases[] = {
        {"", 32}, {std::string(15, 'a'), 32}, {std::string(16, 'a'), 64},
        {std::string(31, 'b'), 64}, {std::string(32, 'c'), 96}, {"wonderland", 32},
    };
    for (const auto& c : cases) {
        const std::string stored = client().encrypt_password(c.password, "");
        EXPECT_EQ(stored.size(), c.digits) << c.password;
        EXPECT_EQ(stored, expected_stored(c.password, service_build::kDefaultPasswordKey))
            << c.password;
        EXPECT_EQ(stored, client().encrypt_password(c.password, "")) << "same text twice";
    }
}

TEST_F(PasswordCipher, DecryptionGivesThePasswordBackByteForByteInEitherCase)
{
    for (const std::string password : {"", "wonderland", "mật khẩu 🔑", "exactly16bytes!!"}) {
        const std::string stored = client().encrypt_password(password, "");
        std::string lower = stored;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string spaced = stored;
        // A space after the eighth digit must be skipped when decrypting, just as lower-case
        // digits must be accepted.
        spaced.insert(8, " ");
        EXPECT_EQ(client().decrypt_password(stored, ""), password);
        EXPECT_EQ(client().decrypt_password(lower, ""), password);
        EXPECT_EQ(client().decrypt_password(spaced, ""), password);
    }
}

TEST_F(PasswordCipher, KeyTextIsCutOrFilledToSixteenBytes)
{
    const std::string password = "wonderland";
    // Only the first 16 bytes count, so the 20-character key encrypts like its 16-character
    // prefix.
    EXPECT_EQ(client().encrypt_password(password, "ABCDEFGHIJKLMNOPQRST"),
              client().encrypt_password(password, "ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(client().encrypt_password(password, "abc"),
              expected_stored(password, std::string("abc") + std::string(13, '\0')));
    EXPECT_NE(client().encrypt_password(password, "abc"), client().encrypt_password(password, ""));
}

TEST_F(PasswordCipher, TheDefaultKeyTextComesFromTheSettingsFile)
{
    write_setting("accounts", "password_key", "another key");
    const std::string password = "wonderland";
    EXPECT_EQ(client().encrypt_password(password, ""), expected_stored(password, "another key"));
}

TEST_F(PasswordCipher, ValuesThatDoNotDecryptGiveAnEmptyPassword)
{
    // Long enough that a wrong key fails only at the padding in the last block.
    const std::string long_password = "a password long enough for three blocks of cipher";
    const std::string under_other_key = client().encrypt_password(long_password, "other key");
    const std::string stored = client().encrypt_password(long_password, "");
    const struct {
        const char* name;
        std::string hex;
    } cases[] = {
        {"empty", ""},
        {"truncated", stored.substr(0, 40)},
        // The blocks before the bad padding would decrypt to garbage.
        {"other key", under_other_key},
        {"not hex", "not a stored password"},
    };
    for (const auto& c : cases) {
        CapturedOutput output;
        EXPECT_EQ(client().decrypt_password(c.hex, ""), "") << c.name;
        // Each bad value prints exactly one line with this prefix.
        EXPECT_EQ(service_test::count_of(output.errors(), "Lỗi giải mã: "), 1u) << c.name;
    }
}

}  // namespace
