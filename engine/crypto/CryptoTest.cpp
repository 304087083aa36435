/*
 * Checks the crypto functions against published test vectors and against the openssl command line
 * given the same input. The vector tests use fixed keys and texts, and neighbouring tests pass
 * malformed keys, lengths and texts that must come back as empty optionals. The OpensslCli tests
 * draw random input, hand it to the tool through files in a temporary folder, and compare the
 * tool's bytes with the functions' results, in both directions where the operation can be
 * reversed. They need an openssl program on the path, with its legacy provider for DES.
 */
#include "engine/crypto/Crypto.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

using namespace engine::crypto;
namespace fs = std::filesystem;

namespace {

// Reads two digits at a time; an odd last digit is dropped by the loop bound.
Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Lower-case digits, because the expected values are compared as text.
std::string ToHex(const Bytes& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0f]);
  }
  return out;
}

// The parentheses matter: braces would ask for a list of two elements instead of count copies.
Bytes Repeat(std::uint8_t value, std::size_t count) {
  return Bytes(count, value);
}

// Runs the openssl command line on files in a private temporary folder, as an independent implementation.
class OpensslCli : public ::testing::Test {
 protected:
  // Runs before each test. mkdtemp replaces the X's in place, so it needs the writable buffer of
  // pattern, which then holds the real path. A failed ASSERT returns before m_dir is set.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "crypto-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  void Write(const std::string& name, const Bytes& data) {
    // The temporary stream closes at the end of this statement, so the data is on file before a
    // command opens it.
    std::ofstream(m_dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  // A file that does not exist reads as empty bytes.
  Bytes Read(const std::string& name) {
    std::ifstream in(m_dir / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The search resumes behind the inserted text, so a replacement that contains the marker cannot
  // loop for ever.
  static void Substitute(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  // args name the files by "{in}" and "{out}"; returns the output file's bytes.
  Bytes Openssl(const Bytes& input, const std::string& args) {
    // Both file names are reused by every call in a test; the result is returned as a copy, so a
    // later call cannot change it.
    Write("in.bin", input);
    std::string command = "openssl " + args;
    Substitute(command, "{in}", (m_dir / "in.bin").string());
    Substitute(command, "{out}", (m_dir / "out.bin").string());
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return Read("out.bin");
  }

  fs::path m_dir;
};

}  // namespace

// The empty input must still give a full digest. The last two inputs, 62 and 80 characters, need
// more than one 64-byte MD5 block once padded.
TEST(Digest, md5_matches_rfc1321_suite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : cases) EXPECT_EQ(Md5Hex(input), digest) << input;
}

TEST(Digest, hmac_sha256_matches_rfc4231_cases) {
  struct Case {
    Bytes key;
    Bytes data;
    const char* mac;
  };
  // Longer than the 64-byte block of SHA-256, so HMAC has to hash the key first.
  const Bytes bigKey = Repeat(0xaa, 131);
  const Case cases[] = {
      {Repeat(0x0b, 20), ToBytes("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {ToBytes("Jefe"), ToBytes("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Repeat(0xaa, 20), Repeat(0xdd, 50),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Repeat(0xcd, 50),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      // Case 5 publishes only the first 128 bits.
      {Repeat(0x0c, 20), ToBytes("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
      {bigKey, ToBytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {bigKey,
       ToBytes("This is a test using a larger than block-size key and a larger than block-size data. The key "
               "needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    const std::string mac = ToHex(HmacSha256(ToText(c.key), ToText(c.data)));
    // Comparing only as many digits as the table holds lets the shortened case 5 share the loop;
    // the size check below still demands the full 32 bytes.
    EXPECT_EQ(mac.substr(0, std::string(c.mac).size()), c.mac);
    EXPECT_EQ(mac.size(), 64u);
  }
}

TEST(Base64, encodes_and_decodes_rfc4648_vectors) {
  // The inputs run through every remainder of three: "f" needs two "=", "fo" one and "foo" none.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(ToBytes(plain)), encoded);
    const auto decoded = Base64Decode(encoded);
    // ASSERT stops the test here, because the next line dereferences the optional.
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(ToText(*decoded), plain);
  }
}

TEST(Base64, rejects_malformed_text) {
  // Some fail on length, such as "Zg=" and the five-character ones. Others have a good length but
  // a bad body: "Z===" leaves "Z=", and "Zm9vY-==" holds a symbol of the url alphabet.
  for (const char* bad : {"Zg=", "Zg", "Z===", "====", "Zg==Zg==", "Zm9v!", "Zm 9v", " Zm9v", "Zm9v\n",
                          "Zg=a", "=Zm9", "Zm9vY-==", "Zm9vY_=="}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
}

TEST(Base64, url_form_uses_url_alphabet_without_padding) {
  // The bits split into 62, 63 and 60, which is "+/8=" in the standard form, so both swapped
  // symbols and the dropped "=" are covered.
  EXPECT_EQ(Base64UrlEncode({0xfb, 0xff}), "-_8");
  EXPECT_EQ(Base64UrlEncode(ToBytes("f")), "Zg");
  EXPECT_EQ(Base64UrlEncode({}), "");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(Base64UrlDecode("-_8"), (Bytes{0xfb, 0xff}));
  EXPECT_EQ(Base64UrlDecode("Zm9vYmFy"), ToBytes("foobar"));
  // "Z" and "Zm9vY" leave one character over; "Zm!v" passes the url checks and is refused by
  // Base64Decode.
  for (const char* bad : {"+_8", "-/8", "Zg==", "Z", "Zm9vY", "Zm!v"}) {
    EXPECT_FALSE(Base64UrlDecode(bad).has_value()) << bad;
  }
}

TEST(Aes, cbc_matches_nist_sp800_38a_f25_f26) {
  const Bytes key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
  // 64 bytes, four blocks, so the chaining from one block to the next is tested too.
  const Bytes plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710");
  const Bytes cipher = FromHex(
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461"
      "b2eb05e2c39be9fcda6c19078c6a9d1b");
  // A block multiple gets no padding block.
  EXPECT_EQ(AesCbcZeroPadEncrypt(key, iv, plain), cipher);
  EXPECT_EQ(AesCbcZeroPadDecrypt(key, iv, cipher), plain);
}

TEST(Aes, zero_padding_and_bad_arguments) {
  const Bytes key = ToBytes("0123456789abcdef0123456789abcdef");
  const Bytes iv = ToBytes("fedcba9876543210");
  // Empty input succeeds with an empty buffer; an empty optional would not compare equal to
  // Bytes{}.
  EXPECT_EQ(AesCbcZeroPadEncrypt(key, iv, {}), Bytes{});
  EXPECT_EQ(AesCbcZeroPadDecrypt(key, iv, {}), Bytes{});

  const auto one = AesCbcZeroPadEncrypt(key, iv, ToBytes("1"));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->size(), 16u);
  // Decryption leaves the 15 zero bytes of padding in place, so the expected value has them as
  // well.
  Bytes expected = ToBytes("1");
  expected.resize(16, 0);
  EXPECT_EQ(AesCbcZeroPadDecrypt(key, iv, *one), expected);

  // Each call breaks one length rule by a single byte: key, iv, then cipher text.
  EXPECT_FALSE(AesCbcZeroPadEncrypt(Bytes(31, 1), iv, ToBytes("x")).has_value());
  EXPECT_FALSE(AesCbcZeroPadEncrypt(key, Bytes(15, 1), ToBytes("x")).has_value());
  EXPECT_FALSE(AesCbcZeroPadDecrypt(key, iv, Bytes(17, 1)).has_value());
}

TEST(Des, ecb_matches_fips81_example) {
  const Bytes key = FromHex("0123456789abcdef");
  const auto cipher = DesEcbEncrypt(key, ToBytes("Now is the time for all "));
  ASSERT_TRUE(cipher.has_value());
  // The published example has no padding; PKCS#7 adds one whole block after it.
  ASSERT_EQ(cipher->size(), 32u);
  // Only the three published blocks are compared here; the padding block is checked by the round
  // trip below.
  EXPECT_EQ(ToHex(Bytes(cipher->begin(), cipher->begin() + 24)),
            "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53");
  EXPECT_EQ(DesEcbDecrypt(key, *cipher), ToBytes("Now is the time for all "));
}

TEST(Des, rejects_short_keys_and_broken_cipher_text) {
  // The short-key decryption gets a full 8-byte block, so the key alone is the reason for the
  // refusal.
  EXPECT_FALSE(DesEcbEncrypt(ToBytes("1234567"), ToBytes("x")).has_value());
  EXPECT_FALSE(DesEcbDecrypt(ToBytes("1234567"), Bytes(8, 0)).has_value());
  EXPECT_FALSE(DesEcbDecrypt(ToBytes("12345678"), Bytes(7, 0)).has_value());
  EXPECT_FALSE(DesEcbDecrypt(ToBytes("12345678"), {}).has_value());
  // Only the first 8 key bytes count.
  EXPECT_EQ(DesEcbEncrypt(ToBytes("12345678"), ToBytes("abc")),
            DesEcbEncrypt(ToBytes("12345678zz"), ToBytes("abc")));
}

TEST_F(OpensslCli, des_ecb_pkcs7_matches_command_line) {
  const Bytes key = ToBytes("k3yM4t3r1al");
  // The tool gets just the first 8 of the 11 key bytes, while the functions below get all of them
  // and must do the cutting themselves.
  const std::string keyHex = ToHex(Bytes(key.begin(), key.begin() + 8));
  for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 100u}) {
    const Bytes plain = RandomBytes(size);
    const Bytes expected = Openssl(plain, "enc -des-ecb -provider legacy -provider default -K " + keyHex +
                                              " -nosalt -in {in} -out {out}");
    // Padding always adds 1 to 8 bytes: 7 become 8, 8 become 16 and 100 become 104.
    EXPECT_EQ(expected.size(), (size / 8 + 1) * 8);
    EXPECT_EQ(DesEcbEncrypt(key, plain), expected) << size;
    EXPECT_EQ(DesEcbDecrypt(key, expected), plain) << size;
  }
}

TEST_F(OpensslCli, aes_cbc_zero_padded_matches_command_line) {
  const Bytes key = RandomBytes(32);
  const Bytes iv = RandomBytes(16);
  for (std::size_t size : {1u, 15u, 16u, 17u, 200u}) {
    const Bytes plain = RandomBytes(size);
    Bytes padded = plain;
    // With -nopad the tool accepts whole blocks only, so the zeros are added here: 17 bytes become
    // 32 and 200 become 208.
    padded.resize((size + 15) / 16 * 16, 0);
    const Bytes expected = Openssl(
        padded, "enc -aes-256-cbc -nopad -K " + ToHex(key) + " -iv " + ToHex(iv) + " -in {in} -out {out}");
    EXPECT_EQ(AesCbcZeroPadEncrypt(key, iv, plain), expected) << size;
    // Compared with padded, not plain, as the zeros are not stripped.
    EXPECT_EQ(AesCbcZeroPadDecrypt(key, iv, expected), padded) << size;
  }
}

TEST_F(OpensslCli, base64_and_url_form_match_command_line) {
  for (std::size_t size : {1u, 2u, 3u, 4u, 5u, 64u, 301u}) {
    const Bytes bytes = RandomBytes(size);
    // -A keeps the tool's output on one line; 64 bytes already make 88 characters, which it would
    // otherwise break up.
    const std::string standard = ToText(Openssl(bytes, "base64 -A -in {in} -out {out}"));
    EXPECT_EQ(Base64Encode(bytes), standard);
    EXPECT_EQ(Base64Decode(standard), bytes);
    // The url form is the standard text with "+/" swapped for "-_" and no "=".
    const std::string url = ToText(Openssl(bytes, "base64 -A -in {in} | tr '+/' '-_' | tr -d '=' > {out}"));
    EXPECT_EQ(Base64UrlEncode(bytes), url);
    EXPECT_EQ(Base64UrlDecode(url), bytes);
  }
  // Random bytes need not produce "+" or "/", so this fixed pair makes sure that both get swapped.
  EXPECT_EQ(ToText(Openssl({0xfb, 0xff}, "base64 -A -in {in} | tr '+/' '-_' | tr -d '=' > {out}")), "-_8");
}

TEST_F(OpensslCli, md5_and_hmac_match_command_line) {
  const Bytes data = RandomBytes(1000);
  const std::string md5 = ToText(Openssl(data, "dgst -md5 -r -out {out} {in}"));
  // With -r the digest comes first and the file name after it, so the first 32 digits are taken,
  // or 64 for SHA-256.
  EXPECT_EQ(md5.substr(0, 32), Md5Hex(ToText(data)));
  const std::string mac = ToText(Openssl(data, "dgst -sha256 -hmac secret-key -r -out {out} {in}"));
  EXPECT_EQ(mac.substr(0, 64), ToHex(HmacSha256("secret-key", ToText(data))));
}

TEST(Random, guids_are_version4_and_distinct) {
  // The third group must start with the version digit 4 and the fourth with 8, 9, a or b, as
  // NewGuid sets them.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string guid = NewGuid();
    EXPECT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  // The set drops repeats, so a full count means that all the GUIDs differed.
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(RandomBytes(0).size(), 0u);
  EXPECT_EQ(RandomBytes(33).size(), 33u);
  // Two equal draws of 32 bytes would be a chance of 1 in 2^256.
  EXPECT_NE(RandomBytes(32), RandomBytes(32));
}
