#include "webservice/service_crypto.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "ossl.h"

namespace webservice {

namespace {

using namespace ossl;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns a character's 6-bit base64 value, or -1 for anything outside the alphabet so the decoder
// can skip it.
int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::string aes_cbc(const EVP_CIPHER* cipher_type, bool encrypt, const std::string& key,
                    const std::string& input)
{
    // The key must match the cipher exactly: 32 bytes for AES-256, 16 for AES-128.
    if (key.size() != static_cast<size_t>(EVP_CIPHER_get_key_length(cipher_type)))
        throw std::runtime_error("wrong AES key length");
    CipherCtx ctx(check(EVP_CIPHER_CTX_new(), "EVP_CIPHER_CTX_new"));
    // The IV is always 16 zero bytes, so the other side must use the same zero IV to interoperate.
    const unsigned char iv[16] = {};
    check(EVP_CipherInit_ex(ctx.get(), cipher_type, nullptr,
                            reinterpret_cast<const unsigned char*>(key.data()), iv, encrypt ? 1 : 0),
          "EVP_CipherInit_ex");
    // EVP pads by default and adds at most one 16-byte block, so 32 spare bytes is enough. For
    // example, 20 bytes of input give 32 bytes of output.
    std::string out(input.size() + 32, '\0');
    int written = 0;
    int final_written = 0;
    auto* dest = reinterpret_cast<unsigned char*>(&out[0]);
    check(EVP_CipherUpdate(ctx.get(), dest, &written,
                           reinterpret_cast<const unsigned char*>(input.data()),
                           static_cast<int>(input.size())),
          "EVP_CipherUpdate");
    check(EVP_CipherFinal_ex(ctx.get(), dest + written, &final_written), "EVP_CipherFinal_ex");
    // Trims the buffer to the bytes update and final actually produced.
    out.resize(static_cast<size_t>(written + final_written));
    return out;
}

}  // namespace

std::string base64_encode(const std::string& bytes)
{
    std::string out;
    // Reserves four characters per started three-byte group. For example, 5 bytes give (7/3)*4 = 8
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Packs three bytes into 24 bits, then emits them as four 6-bit alphabet indices, most
        // significant first.
        const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // One leftover byte yields two characters plus "==", and two leftover bytes yield three
    // characters plus "=". For example, "M" (0x4D) gives indices 19 and 16, so the output is
    // "TQ==".
    if (rest == 1) {
        const unsigned v = byte(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Stops at the first '=' and silently skips characters outside the alphabet, such as line breaks.
// Each kept character adds 6 bits, and a byte is emitted whenever 8 or more bits are pending.
// Older bits shift out of the unsigned buffer harmlessly, because only the low bits are read.
// Trailing bits fewer than 8 are dropped.
std::string base64_decode(const std::string& text)
{
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const int v = base64_value(c);
        if (v < 0)
            continue;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// Parses the PEM key, then selects OAEP padding with SHA-1 for both the label digest and MGF1. The
// first decrypt call, with a null output, only reports an upper bound on the size. The second call
// writes the plaintext and lowers size to the real length, which resize then applies.
std::string rsa_oaep_sha1_decrypt(const std::string& private_key_pem, const std::string& cipher)
{
    Bio bio(check(BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size())),
                  "BIO_new_mem_buf"));
    PKey key(check(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                   "PEM_read_bio_PrivateKey"));
    PKeyCtx ctx(check(EVP_PKEY_CTX_new(key.get(), nullptr), "EVP_PKEY_CTX_new"));
    check(EVP_PKEY_decrypt_init(ctx.get()), "EVP_PKEY_decrypt_init");
    check(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING), "OAEP padding");
    check(EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()), "OAEP hash");
    check(EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()), "MGF1 hash");
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
    size_t size = 0;
    check(EVP_PKEY_decrypt(ctx.get(), nullptr, &size, in, cipher.size()), "EVP_PKEY_decrypt");
    std::string plain(size, '\0');
    check(EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]), &size, in,
                           cipher.size()),
          "EVP_PKEY_decrypt");
    plain.resize(size);
    return plain;
}

std::string aes256_cbc_encrypt(const std::string& key, const std::string& plain)
{
    return aes_cbc(EVP_aes_256_cbc(), true, key, plain);
}

std::string aes256_cbc_decrypt(const std::string& key, const std::string& cipher)
{
    return aes_cbc(EVP_aes_256_cbc(), false, key, cipher);
}

std::string aes128_cbc_encrypt(const std::string& key, const std::string& plain)
{
    return aes_cbc(EVP_aes_128_cbc(), true, key, plain);
}

}  // namespace webservice
