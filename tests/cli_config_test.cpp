// Configuration files as the programs take them: every refusal happens before a data file
// is opened, and the raw tools take their files byte by byte.
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "raw.hpp"
#include "tools.hpp"

namespace {

struct ConfigTest : ::testing::Test {
    test::temp_dir dir;
    void SetUp() override {
        test::write_sample_config(dir);
        test::write_file(dir / "in", test::all_bytes());
        ASSERT_EQ(mkdir((dir / "adir").c_str(), 0755), 0);
    }
};

// A configuration file replaced by other content (or removed, or a directory), and what a
// tool must then print.
struct config_case {
    std::string file;    // which file of the sample configuration
    std::string content; // its new content; "<missing>" removes it, "<dir>" makes it a directory
    std::string out;     // expected standard output
    std::string err;     // expected standard error
};

void apply(const test::temp_dir &dir, const config_case &c) {
    test::write_sample_config(dir);
    std::remove((dir / "out").c_str());
    if (c.content == "<missing>") {
        std::remove((dir / c.file).c_str());
    } else if (c.content != "<dir>") {
        test::write_file(dir / c.file, c.content);
    }
}

std::vector<std::string> command_with(const test::tool &t, const test::temp_dir &dir,
                                      const config_case &c) {
    std::vector<std::string> argv = test::command(t, dir / "in", dir / "out");
    if (c.content == "<dir>") {
        for (std::string &a : argv) {
            if (a == dir / c.file) {
                a = dir / "adir";
            }
        }
    }
    return argv;
}

TEST_F(ConfigTest, BadTextConfigurationIsRefusedBeforeAnyDataFile) {
    const std::string noent = std::strerror(ENOENT);
    const std::string isdir = std::strerror(EISDIR);
    const config_case cases[] = {
        {"key.txt", "<missing>", "", "Erreur ouverture fichier clé: " + noent + "\n"},
        {"subst.txt", "<missing>", "", "Erreur ouverture fichier substitution: " + noent + "\n"},
        {"perm.txt", "<missing>", "", "Erreur ouverture fichier permutation: " + noent + "\n"},
        {"key.txt", "<dir>", "", "Erreur lecture fichier clé: " + isdir + "\n"},
        {"subst.txt", "<dir>", "", "Erreur lecture fichier substitution: " + isdir + "\n"},
        {"key.txt", "", "", "Fichier clé invalide\n"},
        {"key.txt", "0x10000\n", "", "Fichier clé invalide\n"},
        {"key.txt", "key\n", "", "Fichier clé invalide\n"},
        {"subst.txt", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14\n", "",
         "Fichier substitution invalide\n"},
        {"subst.txt", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 14\n", "",
         "Fichier substitution invalide\n"},
        {"subst.txt", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 16\n", "",
         "Fichier substitution invalide\n"},
        {"perm.txt", "0 1 2 3 4 5 6 6\n", "", "Fichier permutation invalide\n"},
        {"perm.txt", "0 1 2 3 4 5 6 8\n", "", "Fichier permutation invalide\n"},
        {"perm.txt", "0 1 2 3 4 5 six 7\n", "", "Fichier permutation invalide\n"},
    };
    for (const char *name : {"textseal", "textunseal"}) {
        const test::tool t = test::find_tool(dir, name);
        for (const config_case &c : cases) {
            apply(dir, c);
            const test::run_result r = test::run(command_with(t, dir, c));
            EXPECT_EQ(r.status, 1) << name << " " << c.file << " " << c.content;
            EXPECT_EQ(r.out, c.out) << name << " " << c.file << " " << c.content;
            EXPECT_EQ(r.err, c.err) << name << " " << c.file << " " << c.content;
            EXPECT_FALSE(test::exists(dir / "out")) << name << " " << c.file << " " << c.content;
        }
    }
}

// The reason given for a configuration file that cannot be read is the read's, even when
// closing the file fails afterwards.
TEST_F(ConfigTest, AReadErrorIsReportedWithItsOwnReasonWhateverTheClose) {
    ASSERT_EQ(mkdir((dir / "keydir").c_str(), 0700), 0);
    const test::tool t = test::find_tool(dir, "textseal");
    std::vector<std::string> argv = test::command(t, dir / "in", dir / "out");
    argv[1] = dir / "keydir";
    test::write_file(dir / "in", "x");
    const test::run_result r = test::run(argv, {.env = {std::string("LD_PRELOAD=") + INJECT_IO_PATH,
                                                        "SPN_FAIL_CLOSE_PATH=" + dir / "keydir"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Erreur lecture fichier clé: " + std::string(std::strerror(EISDIR)) + "\n");
    EXPECT_FALSE(test::exists(dir / "out"));
}

TEST_F(ConfigTest, TextFilesAreReadInOrderKeySubstPerm) {
    const test::tool t = test::find_tool(dir, "textseal");
    const test::run_result r = test::run(
        {t.path, dir / "nokey", dir / "nosubst", dir / "noperm", dir / "in", dir / "out"});
    EXPECT_EQ(r.err, test::perror_line("Erreur ouverture fichier clé", ENOENT));
    test::write_file(dir / "bad.txt", "0 1 2\n");
    const test::run_result r2 = test::run(
        {t.path, dir / "key.txt", dir / "bad.txt", dir / "bad.txt", dir / "in", dir / "out"});
    EXPECT_EQ(r2.err, "Fichier substitution invalide\n");
}

TEST_F(ConfigTest, BadRawConfigurationIsRefusedBeforeAnyDataFile) {
    const std::string noent = std::strerror(ENOENT);
    const std::string isdir = std::strerror(EISDIR);
    const std::string repeated_subst(
        "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0e", 16);
    const config_case cases[] = {
        {"subst.bin", std::string(15, '\x01'), "unexpected end of subst file, exiting\n", ""},
        {"perm.bin", "", "unexpected end of perm file, exiting\n", ""},
        {"key.bin", "\x1A", "unexpected end of key file, exiting\n", ""},
        {"subst.bin", "<missing>", "", "open subst: " + noent + "\n"},
        {"perm.bin", "<missing>", "", "open perm: " + noent + "\n"},
        {"key.bin", "<missing>", "", "open key: " + noent + "\n"},
        {"subst.bin", "<dir>", "", "read subst: " + isdir + "\n"},
        {"key.bin", "<dir>", "", "read key: " + isdir + "\n"},
        {"subst.bin", repeated_subst, "", "invalid subst file, exiting\n"},
        {"subst.bin", std::string(16, '\x10'), "", "invalid subst file, exiting\n"},
        {"perm.bin", std::string("\x00\x01\x02\x03\x04\x05\x06\x08", 8), "",
         "invalid perm file, exiting\n"},
        {"perm.bin", std::string(8, '\x07'), "", "invalid perm file, exiting\n"},
    };
    for (const char *name : {"rawseal", "rawunseal"}) {
        const test::tool t = test::find_tool(dir, name);
        for (const config_case &c : cases) {
            apply(dir, c);
            const test::run_result r = test::run(command_with(t, dir, c));
            EXPECT_EQ(r.status, 1) << name << " " << c.file;
            EXPECT_EQ(r.out, c.out) << name << " " << c.file;
            EXPECT_EQ(r.err, c.err) << name << " " << c.file;
            EXPECT_FALSE(test::exists(dir / "out")) << name << " " << c.file;
        }
    }
}

TEST_F(ConfigTest, RawFilesAreReadInOrderSubstPermKeyThenChecked) {
    const test::tool t = test::find_tool(dir, "rawseal");
    // A missing S-box is reported before the P-box is looked at.
    test::run_result r = test::run(
        {t.path, dir / "nosubst", dir / "noperm", dir / "nokey", dir / "in", dir / "out"});
    EXPECT_EQ(r.err, test::perror_line("open subst", ENOENT));
    // Tables are checked once all three files are read: a short key file comes first.
    test::write_file(dir / "bad.bin", std::string(16, '\x05'));
    test::write_file(dir / "short.bin", "k");
    r = test::run(
        {t.path, dir / "bad.bin", dir / "bad.bin", dir / "short.bin", dir / "in", dir / "out"});
    EXPECT_EQ(r.out, "unexpected end of key file, exiting\n");
    r = test::run(
        {t.path, dir / "bad.bin", dir / "bad.bin", dir / "key.bin", dir / "in", dir / "out"});
    EXPECT_EQ(r.err, "invalid subst file, exiting\n");
}

// What rawseal makes of the input under a key file with the given content.
std::string raw_cipher_with_key(const test::temp_dir &dir, const std::string &key_content) {
    test::write_file(dir / "k", key_content);
    const test::tool t = test::find_tool(dir, "rawseal");
    const test::run_result r = test::run(
        {t.path, dir / "subst.bin", dir / "perm.bin", dir / "k", dir / "in", dir / "out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "finished!\n");
    return test::read_file(dir / "out");
}

TEST_F(ConfigTest, RawKeyFilesAreTakenByteByByte) {
    const std::string two_bytes = raw_cipher_with_key(dir, "\x1A\x2B");
    // A third byte is never read.
    EXPECT_EQ(raw_cipher_with_key(dir, "\x1A\x2B\xFF more"), two_bytes);
    // A key written as text gives the codes of its first two characters, '1' and 'A'.
    const std::string text_key = raw_cipher_with_key(dir, "1A2B\n");
    EXPECT_NE(text_key, two_bytes);
    EXPECT_EQ(text_key, raw_cipher_with_key(dir, "\x31\x41"));
}

TEST_F(ConfigTest, FixedsealIsDecipheredByRawunsealWithItsSettingsInRawFiles) {
    const std::uint8_t subst[16] = {FIXEDSEAL_SUBST};
    const std::uint8_t perm[8] = {FIXEDSEAL_PERM};
    const unsigned key = FIXEDSEAL_KEY;
    test::write_file(dir / "fs.bin", std::string(reinterpret_cast<const char *>(subst), 16));
    test::write_file(dir / "fp.bin", std::string(reinterpret_cast<const char *>(perm), 8));
    test::write_file(dir / "fk.bin", {static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)});
    const std::string input = test::all_bytes() + test::random_bytes(1000, 31);
    test::write_file(dir / "plain", input);
    ASSERT_EQ(test::run({FIXEDSEAL_PATH, dir / "plain", dir / "cipher"}).status, 0);
    EXPECT_NE(test::read_file(dir / "cipher"), input);
    const test::run_result r = test::run({RAWUNSEAL_PATH, dir / "fs.bin", dir / "fp.bin",
                                          dir / "fk.bin", dir / "cipher", dir / "back"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test::read_file(dir / "back"), input);
}

} // namespace
