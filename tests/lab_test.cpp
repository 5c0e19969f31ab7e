// spnlab run as a user runs it, checked against the file tools: the configurations it writes
// are the ones they read, and its traces and codebooks are what they write.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "study/keygen.hpp"
#include "support.hpp"

namespace {

using json = nlohmann::json;

const char *const text_names[] = {"key.txt", "subst.txt", "perm.txt"};
const char *const raw_names[] = {"key.bin", "subst.bin", "perm.bin"};
const char *const all_names[] = {"key.txt", "subst.txt", "perm.txt",
                                 "key.bin", "subst.bin", "perm.bin"};

test::run_result lab(std::vector<std::string> args, const test::run_options &options = {}) {
    args.insert(args.begin(), SPNLAB_PATH);
    return test::run(args, options);
}

mode_t mode_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// What a file tool makes of input under the configuration in dir: textseal and textunseal
// read key, S-box, P-box; the raw tools S-box, P-box, key.
std::string through(const std::string &tool, const test::temp_dir &work, const std::string &dir,
                    const std::string &input) {
    test::write_file(work / "tool.in", input);
    std::vector<std::string> argv;
    if (tool == TEXTSEAL_PATH || tool == TEXTUNSEAL_PATH) {
        argv = {tool, dir + "/key.txt", dir + "/subst.txt", dir + "/perm.txt"};
    } else {
        argv = {tool, dir + "/subst.bin", dir + "/perm.bin", dir + "/key.bin"};
    }
    argv.push_back(work / "tool.in");
    argv.push_back(work / "tool.out");
    const test::run_result r = test::run(argv);
    EXPECT_EQ(r.status, 0) << tool << ": " << r.err;
    return test::read_file(work / "tool.out");
}

struct family {
    const char *name;
    std::vector<std::string> flag; // spnlab's option for it
    std::string seal;
    std::string unseal;
    const char *cipher; // in JSON
};

const family families[] = {
    {"text", {}, TEXTSEAL_PATH, TEXTUNSEAL_PATH, "whitened"},
    {"raw", {"--raw"}, RAWSEAL_PATH, RAWUNSEAL_PATH, "final"},
};

std::vector<std::string> with(std::vector<std::string> args, const family &f) {
    args.insert(args.begin() + 1, f.flag.begin(), f.flag.end());
    return args;
}

// A path of the form STEM0, STEM1, ...
std::string numbered(std::string stem, int n) {
    stem += std::to_string(n);
    return stem;
}

struct LabTest : ::testing::Test {
    test::temp_dir dir;
};

TEST_F(LabTest, KeygenFilesRoundTripThroughBothFamilies) {
    test::rng rng(51);
    std::string input = test::all_bytes();
    for (int i = 0; i < 10000; ++i) {
        input += static_cast<char>(rng());
    }
    for (const char *seed : {"", "2024"}) {
        const std::string conf = dir / (std::string("conf") + seed);
        const test::run_result r =
            *seed != '\0' ? lab({"keygen", "--seed", seed, conf}) : lab({"keygen", conf});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        for (const family &f : families) {
            const std::string sealed = through(f.seal, dir, conf, input);
            EXPECT_NE(sealed, input) << f.name;
            EXPECT_EQ(through(f.unseal, dir, conf, sealed), input) << f.name << " seed " << seed;
        }
    }
}

TEST_F(LabTest, KeygenWritesTheFormatsOfTheSampleFilesWithMode0600) {
    ASSERT_EQ(lab({"keygen", "--seed", "2024", dir / "c"}).status, 0);
    EXPECT_EQ(test::read_file(dir / "c/key.txt"), "0xECD5\n");
    EXPECT_EQ(test::read_file(dir / "c/subst.txt"),
              "9\n12\n0\n11\n15\n13\n14\n8\n1\n10\n4\n7\n3\n5\n6\n2\n");
    EXPECT_EQ(test::read_file(dir / "c/perm.txt"), "2 3 1 6 4 7 0 5\n");
    EXPECT_EQ(test::read_file(dir / "c/key.bin"), "\xEC\xD5");
    EXPECT_EQ(test::read_file(dir / "c/subst.bin"),
              std::string("\x09\x0C\x00\x0B\x0F\x0D\x0E\x08\x01\x0A\x04\x07\x03\x05\x06\x02", 16));
    EXPECT_EQ(test::read_file(dir / "c/perm.bin"),
              std::string("\x02\x03\x01\x06\x04\x07\x00\x05", 8));
    // Random keys too: 0x and four upper-case digits, whatever the key.
    const std::regex key_line("0x[0-9A-F]{4}\n");
    for (int i = 0; i < 20; ++i) {
        const std::string conf = numbered(dir / "r", i);
        ASSERT_EQ(lab({"keygen", conf}).status, 0);
        const std::string key = test::read_file(conf + "/key.txt");
        EXPECT_TRUE(std::regex_match(key, key_line)) << key;
        const std::string raw = test::read_file(conf + "/key.bin");
        ASSERT_EQ(raw.size(), 2U);
        EXPECT_EQ(std::stoul(key, nullptr, 16),
                  static_cast<unsigned char>(raw[0]) * 256U + static_cast<unsigned char>(raw[1]));
        for (const char *name : all_names) {
            EXPECT_EQ(mode_of(conf + "/" + name), 0600U) << name;
        }
        EXPECT_EQ(test::listing(conf).size(), 6U) << "no temporary file is left";
    }
}

TEST_F(LabTest, KeygenWithOneSeedGivesTheSameFilesEveryTime) {
    ASSERT_EQ(lab({"keygen", "--seed", "18446744073709551615", dir / "a"}).status, 0);
    ASSERT_EQ(lab({"keygen", "--seed", "18446744073709551615", dir / "b"}).status, 0);
    ASSERT_EQ(lab({"keygen", "--seed", "18446744073709551614", dir / "c"}).status, 0);
    ASSERT_EQ(lab({"keygen", dir / "d"}).status, 0);
    ASSERT_EQ(lab({"keygen", dir / "e"}).status, 0);
    std::string a, b, c, d, e;
    for (const char *name : all_names) {
        EXPECT_EQ(test::read_file(dir / "a/" + name), test::read_file(dir / "b/" + name)) << name;
        a += test::read_file(dir / "a/" + name);
        c += test::read_file(dir / "c/" + name);
        d += test::read_file(dir / "d/" + name);
        e += test::read_file(dir / "e/" + name);
    }
    EXPECT_NE(a, c) << "another seed, another configuration";
    EXPECT_NE(d, e) << "two unseeded runs";
}

TEST_F(LabTest, KeygenRefusesAnyExistingFileBeforeWritingAndForceReplacesThem) {
    for (const char *name : all_names) {
        const std::string conf = dir / (std::string("c-") + name);
        ASSERT_EQ(mkdir(conf.c_str(), 0755), 0);
        test::write_file(conf + "/" + name, "precious\n");
        const test::run_result r = lab({"keygen", "--seed", "1", conf});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err,
                  "spnlab: " + conf + "/" + name + ": already exists (--force replaces it)\n");
        EXPECT_EQ(test::listing(conf), std::set<std::string>{name});
        EXPECT_EQ(test::read_file(conf + "/" + name), "precious\n");

        ASSERT_EQ(lab({"keygen", "--seed", "1", "--force", conf}).status, 0) << name;
        EXPECT_EQ(test::listing(conf).size(), 6U);
        EXPECT_NE(test::read_file(conf + "/" + name), "precious\n");
        EXPECT_EQ(mode_of(conf + "/" + name), 0600U) << name;
    }
    // A link among the targets is replaced, not followed.
    const std::string conf = dir / "linked";
    ASSERT_EQ(lab({"keygen", conf}).status, 0);
    test::write_file(dir / "elsewhere", "precious\n");
    ASSERT_EQ(unlink((conf + "/key.txt").c_str()), 0);
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (conf + "/key.txt").c_str()), 0);
    ASSERT_EQ(lab({"keygen", "--force", conf}).status, 0);
    EXPECT_EQ(test::read_file(dir / "elsewhere"), "precious\n");
}

// Every command that writes a file refuses one that exists, a link to nothing too, as keygen
// and convert do, and --force replaces it (a link replaced, not followed) with what the
// command writes into a new file.
TEST_F(LabTest, EveryOutputThatExistsIsRefusedButWithForce) {
    test::write_file(dir / "in", "some plaintext\n");
    const std::vector<std::vector<std::string>> commands = {
        {"chosen", "--difference", "0x81", "--pairs", "5", "--seed", "3"},
        {"encipher", "-c", EXAMPLES_DIR, dir / "in"},
        {"decipher", "-c", EXAMPLES_DIR, "--network", "final", dir / "in"},
    };
    for (const std::vector<std::string> &command : commands) {
        SCOPED_TRACE(command[0]);
        const auto run = [&](const std::string &out, bool force) {
            std::vector<std::string> args = command;
            if (force) {
                args.push_back("--force");
            }
            args.push_back(out);
            return lab(args);
        };
        const std::string fresh = dir / (command[0] + ".fresh");
        ASSERT_EQ(run(fresh, false).status, 0);
        const std::string written = test::read_file(fresh);

        const std::string out = dir / (command[0] + ".out");
        const std::string link = dir / (command[0] + ".link");
        test::write_file(out, "precious\n");
        ASSERT_EQ(symlink((dir / "nowhere").c_str(), link.c_str()), 0);
        const std::set<std::string> before = test::listing(dir.path);
        for (const std::string &target : {out, link}) {
            const test::run_result r = run(target, false);
            EXPECT_EQ(r.status, 1) << target;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "spnlab: " + target + ": already exists (--force replaces it)\n");
        }
        EXPECT_EQ(test::read_file(out), "precious\n");
        EXPECT_EQ(test::listing(dir.path), before) << "no file written, none left behind";
        for (const std::string &target : {out, link}) {
            ASSERT_EQ(run(target, true).status, 0) << target;
            EXPECT_TRUE(test::read_file(target) == written) << target;
        }
        struct stat st {};
        EXPECT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced, not followed";
        EXPECT_FALSE(test::exists(dir / "nowhere"));
    }
}

// The temporary file of a run that a signal ends goes with it: the file-size limit of a shell
// (SIGXFSZ) part-way through writing, and the signals a user sends while encipher waits for
// its input. The run still ends by the signal. The programs start with every signal at its
// default action (env), as the test's own may be ignored.
TEST_F(LabTest, ASignalThatEndsARunTakesItsTemporaryFileWithIt) {
    const auto temporaries = [&] {
        std::set<std::string> names;
        for (const std::string &name : test::listing(dir.path)) {
            if (name.rfind(".spnlab-", 0) == 0) {
                names.insert(name);
            }
        }
        return names;
    };
    test::write_file(dir / "in", test::random_bytes(64 * 1024, 5));
    const std::vector<std::vector<std::string>> limited = {
        {"chosen", "--difference", "1", "--pairs", "100000", dir / "out"},
        {"encipher", "-c", EXAMPLES_DIR, dir / "in", dir / "out"},
        {"keygen", dir / "conf"},
    };
    for (const std::vector<std::string> &command : limited) {
        std::vector<std::string> args = {
            "env", "--default-signal", "sh", "-c", "ulimit -f 0 && exec \"$@\"", "sh", SPNLAB_PATH};
        args.insert(args.end(), command.begin(), command.end());
        const test::run_result r = test::run(args, {.wrap = false});
        EXPECT_EQ(r.status, 128 + SIGXFSZ) << command[0] << ": " << r.err;
        EXPECT_TRUE(temporaries().empty()) << command[0];
        EXPECT_FALSE(test::exists(dir / "out")) << command[0];
    }
    EXPECT_TRUE(test::listing(dir / "conf").empty());
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
        const test::child c = test::start({"env", "--default-signal", SPNLAB_PATH, "encipher", "-c",
                                           EXAMPLES_DIR, dir / "fifo", dir / "out"},
                                          {.wrap = false});
        const int fd = test::open_fifo_for_writing(dir / "fifo", c.pid);
        ASSERT_GE(fd, 0) << sig;
        // Blocked in its read, the run has its temporary file.
        EXPECT_TRUE(test::wait_for_blocked_read(c.pid, dir / "fifo")) << sig;
        EXPECT_EQ(temporaries().size(), 1U) << sig;
        kill(c.pid, sig);
        const test::run_result r = test::finish(c);
        close(fd);
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_TRUE(temporaries().empty()) << sig;
        EXPECT_FALSE(test::exists(dir / "out")) << sig;
        unlink((dir / "fifo").c_str());
    }
}

// A configuration goes into place whole or not at all: when the link of a later file fails
// (injected), the files already linked are taken back, the temporary files removed, and a
// directory the run made removed too; one that was there keeps what it held. With --force the
// files are renamed into place, and a failed rename leaves no temporary file behind either.
TEST_F(LabTest, KeygenTakesBackWhatItPlacedWhenALaterFileCannotBe) {
    const auto inject = [](const char *setting, const std::string &path) {
        return test::run_options{.env = {std::string("LD_PRELOAD=") + INJECT_IO_PATH,
                                         std::string(setting) + "=" + path}};
    };
    const std::string eio = std::strerror(EIO);
    // Every file in turn fails to be linked, the first, a middle one and the last among them.
    for (const char *name : all_names) {
        SCOPED_TRACE(name);
        const std::string made = dir / (std::string("made-") + name);
        test::run_result r =
            lab({"keygen", "--seed", "1", made}, inject("SPN_FAIL_LINK_PATH", made + "/" + name));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "spnlab: " + made + "/" + name + ": " + eio + "\n");
        EXPECT_FALSE(test::exists(made)) << "the directory it made is gone";

        const std::string kept = dir / (std::string("kept-") + name);
        ASSERT_EQ(mkdir(kept.c_str(), 0755), 0);
        test::write_file(kept + "/notes", "mine\n");
        r = lab({"keygen", "--seed", "1", kept}, inject("SPN_FAIL_LINK_PATH", kept + "/" + name));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(test::listing(kept), std::set<std::string>{"notes"});
        EXPECT_EQ(test::read_file(kept + "/notes"), "mine\n");

        ASSERT_EQ(lab({"keygen", "--seed", "2", kept}).status, 0);
        r = lab({"keygen", "--seed", "1", "--force", kept},
                inject("SPN_FAIL_RENAME_PATH", kept + "/" + name));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "spnlab: " + kept + "/" + name + ": " + eio + "\n");
        EXPECT_EQ(test::listing(kept).size(), 7U) << "six files and the notes, no temporary one";
    }
    // Converting is the same writer; and a file of encipher that cannot be linked is not left
    // under its temporary name.
    const std::string conv = dir / "converted";
    test::run_result r = lab({"convert", "-c", EXAMPLES_DIR, conv},
                             inject("SPN_FAIL_LINK_PATH", conv + "/perm.bin"));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(test::exists(conv));
    test::write_file(dir / "in", "plain\n");
    const std::set<std::string> before = test::listing(dir.path);
    r = lab({"encipher", "-c", EXAMPLES_DIR, dir / "in", dir / "out"},
            inject("SPN_FAIL_LINK_PATH", dir / "out"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: " + dir / "out" + ": " + eio + "\n");
    EXPECT_EQ(test::listing(dir.path), before);
}

TEST_F(LabTest, ConvertTextToRawToTextGivesTheSameConfiguration) {
    // The sample text files become the sample raw files byte for byte, and back.
    ASSERT_EQ(lab({"convert", "-c", EXAMPLES_DIR, dir / "raw"}).status, 0);
    ASSERT_EQ(lab({"convert", "--raw", "-c", dir / "raw", dir / "text"}).status, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(test::read_file(dir / "raw/" + raw_names[i]),
                  test::read_file(std::string(EXAMPLES_DIR "/") + raw_names[i]));
        EXPECT_EQ(test::read_file(dir / "text/" + text_names[i]),
                  test::read_file(std::string(EXAMPLES_DIR "/") + text_names[i]));
        EXPECT_EQ(mode_of(dir / "raw/" + raw_names[i]), 0600U);
    }
    EXPECT_EQ(test::listing(dir / "raw").size(), 3U);
    EXPECT_EQ(test::listing(dir / "text").size(), 3U);
    // Random configurations, each form against keygen's own; -k, -s and -p name the files.
    for (int i = 0; i < 10; ++i) {
        const std::string conf = numbered(dir / "conf", i);
        ASSERT_EQ(lab({"keygen", conf}).status, 0);
        const std::string to_raw = conf + "-raw";
        const std::string to_text = conf + "-text";
        ASSERT_EQ(lab({"convert", "-c", dir / "nowhere", "-k", conf + "/key.txt", "-s",
                       conf + "/subst.txt", "-p", conf + "/perm.txt", to_raw})
                      .status,
                  0);
        ASSERT_EQ(lab({"convert", "--raw", "-c", conf, to_text}).status, 0);
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(test::read_file(to_raw + "/" + raw_names[n]),
                      test::read_file(conf + "/" + raw_names[n]));
            EXPECT_EQ(test::read_file(to_text + "/" + text_names[n]),
                      test::read_file(conf + "/" + text_names[n]));
        }
    }
    // Converting into the same directory needs no force: the names differ.
    ASSERT_EQ(lab({"keygen", dir / "one"}).status, 0);
    for (const char *name : raw_names) {
        ASSERT_EQ(unlink((dir / "one/" + name).c_str()), 0);
    }
    EXPECT_EQ(lab({"convert", "-c", dir / "one", dir / "one"}).status, 0);
    EXPECT_EQ(test::listing(dir / "one").size(), 6U);
    const test::run_result r = lab({"convert", "-c", dir / "one", dir / "one"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: " + dir / "one/key.bin" + ": already exists (--force replaces it)\n");
}

TEST_F(LabTest, TraceShowsEveryStepOfTheSampleByte) {
    const test::run_result r = lab({"trace", "-c", EXAMPLES_DIR, "0x3C"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string header = "whitened cipher of textseal, key 0x1A2B: K0 = 0x1A, K1 = 0x2B\n"
                               "S-box: 0 11 2 9 14 4 7 6 12 15 1 10 13 8 5 3\n"
                               "P-box: 2 7 1 5 6 4 0 3 (bit i goes to bit perm[i])\n"
                               "bits are shown most significant first: b7 b6 b5 b4  b3 b2 b1 b0\n";
    const std::string block = "\n"
                              "byte 0x3C '<'\n"
                              "  encipher\n"
                              "    input   0x3C  0011 1100\n"
                              "    xor K0  0x26  0010 0110\n"
                              "    S       0x27  0010 0111\n"
                              "    P       0x96  1001 0110\n"
                              "    xor K1  0xBD  1011 1101\n"
                              "    S       0xA8  1010 1000\n"
                              "    xor K0  0xB2  1011 0010  what textseal writes\n"
                              "  decipher\n"
                              "    input   0xB2  1011 0010\n"
                              "    xor K0  0xA8  1010 1000\n"
                              "    S^-1    0xBD  1011 1101\n"
                              "    xor K1  0x96  1001 0110\n"
                              "    P^-1    0x27  0010 0111\n"
                              "    S^-1    0x26  0010 0110\n"
                              "    xor K0  0x3C  0011 1100  the byte again\n";
    EXPECT_EQ(r.out, header + block);
    // The three spellings of a byte are one byte.
    const test::run_result same = lab({"trace", "-c", EXAMPLES_DIR, "60", "<", "0x3c"});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, header + block + block + block);
    // A byte that is not printable is shown without a glyph.
    const test::run_result raw = lab({"trace", "--raw", "-c", EXAMPLES_DIR, "10"});
    EXPECT_NE(raw.out.find("permutation-final cipher of rawseal"), std::string::npos);
    EXPECT_NE(raw.out.find("\nbyte 0x0A\n"), std::string::npos);
    EXPECT_NE(raw.out.find("what rawseal writes"), std::string::npos);
}

TEST_F(LabTest, TraceEndsOnWhatTheToolsWriteAndComesBack) {
    const std::vector<std::string> enc_names[] = {{"xor K0", "S", "P", "xor K1", "S", "xor K0"},
                                                  {"xor K0", "S", "P", "xor K1", "S", "P"}};
    const std::vector<std::string> dec_names[] = {
        {"xor K0", "S^-1", "xor K1", "P^-1", "S^-1", "xor K0"},
        {"P^-1", "S^-1", "xor K1", "P^-1", "S^-1", "xor K0"}};
    std::vector<std::string> args = {"trace", "--json", "-c", ""};
    for (unsigned x = 0; x < 256; ++x) {
        args.push_back(std::to_string(x));
    }
    for (int round = 0; round < 5; ++round) {
        const std::string conf = numbered(dir / "conf", round);
        ASSERT_EQ(lab({"keygen", conf}).status, 0);
        args[3] = conf;
        const std::string key_txt = test::read_file(conf + "/key.txt");
        for (int fi = 0; fi < 2; ++fi) {
            const family &f = families[fi];
            const test::run_result r = lab(with(args, f));
            ASSERT_EQ(r.status, 0) << r.err;
            const json j = json::parse(r.out);
            EXPECT_EQ(j["cipher"], f.cipher);
            EXPECT_EQ(j["key"].get<unsigned>(), std::stoul(key_txt, nullptr, 16));
            const std::string sealed = through(f.seal, dir, conf, test::all_bytes());
            ASSERT_EQ(j["traces"].size(), 256U);
            for (unsigned x = 0; x < 256; ++x) {
                const json &b = j["traces"][x];
                ASSERT_EQ(b["input"].get<unsigned>(), x);
                ASSERT_EQ(b["encipher"].size(), 6U);
                ASSERT_EQ(b["decipher"].size(), 6U);
                const unsigned y = static_cast<unsigned char>(sealed[x]);
                EXPECT_EQ(b["encipher"][5]["value"].get<unsigned>(), y) << f.name << " " << x;
                EXPECT_EQ(b["output"].get<unsigned>(), y);
                EXPECT_EQ(b["decipher"][5]["value"].get<unsigned>(), x);
                for (unsigned i = 0; i < 6; ++i) {
                    ASSERT_EQ(b["encipher"][i]["step"], enc_names[fi][i]);
                    ASSERT_EQ(b["decipher"][i]["step"], dec_names[fi][i]);
                }
            }
        }
    }
}

// The hexadecimal entries of the codebook's text tables, in reading order.
std::vector<unsigned> table_entries(const std::string &text) {
    std::vector<unsigned> entries;
    const std::regex row("\n  [0-9A-F]_ ((?: [0-9A-F]{2}){16})");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), row);
         it != std::sregex_iterator(); ++it) {
        const std::string cells = (*it)[1];
        for (std::size_t i = 0; i < cells.size(); i += 3) {
            entries.push_back(
                static_cast<unsigned>(std::stoul(cells.substr(i + 1, 2), nullptr, 16)));
        }
    }
    return entries;
}

TEST_F(LabTest, CodebookIsWhatTheToolsMakeOfEveryByte) {
    for (int round = 0; round < 5; ++round) {
        const std::string conf = numbered(dir / "conf", round);
        ASSERT_EQ(lab({"keygen", conf}).status, 0);
        for (const family &f : families) {
            const test::run_result r = lab(with({"codebook", "--json", "-c", conf}, f));
            ASSERT_EQ(r.status, 0) << r.err;
            const json j = json::parse(r.out);
            EXPECT_EQ(j["cipher"], f.cipher);
            const std::string sealed = through(f.seal, dir, conf, test::all_bytes());
            const std::string unsealed = through(f.unseal, dir, conf, test::all_bytes());
            std::vector<unsigned> enc, dec;
            for (unsigned x = 0; x < 256; ++x) {
                enc.push_back(static_cast<unsigned char>(sealed[x]));
                dec.push_back(static_cast<unsigned char>(unsealed[x]));
            }
            EXPECT_EQ(j["encipher"].get<std::vector<unsigned>>(), enc) << f.name;
            EXPECT_EQ(j["decipher"].get<std::vector<unsigned>>(), dec) << f.name;
            // The text tables hold the same values, row by row.
            const test::run_result t = lab(with({"codebook", "-c", conf}, f));
            ASSERT_EQ(t.status, 0);
            std::vector<unsigned> both = enc;
            both.insert(both.end(), dec.begin(), dec.end());
            EXPECT_EQ(table_entries(t.out), both) << f.name;
            EXPECT_NE(t.out.find(std::string("\nEvery file that ") +
                                 (f.flag.empty() ? "textseal" : "rawseal") + " enciphers"),
                      std::string::npos);
        }
    }
}

TEST_F(LabTest, HelpAndVersionGoToStandardOutput) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--help"}, "Usage: spnlab [OPTIONS] SUBCOMMAND\n"},
        {{"keygen", "--help"}, "Usage: spnlab keygen [OPTIONS] DIR\n"},
        {{"convert", "-h"}, "Usage: spnlab convert [OPTIONS] DIR\n"},
        {{"trace", "--help"}, "Usage: spnlab trace [OPTIONS] BYTE...\n"},
        {{"codebook", "--help"}, "Usage: spnlab codebook [OPTIONS]\n"},
        {{"sbox", "--help"}, "Usage: spnlab sbox [OPTIONS]\n"},
        {{"pbox", "--help"}, "Usage: spnlab pbox [OPTIONS]\n"},
        {{"attack", "--help"}, "Usage: spnlab attack [OPTIONS] [PLAIN] CIPHER\n"},
        {{"keys", "--help"}, "Usage: spnlab keys [OPTIONS]\n"},
        {{"avalanche", "--help"}, "Usage: spnlab avalanche [OPTIONS]\n"},
#ifndef SPN_NO_CLASS
        {{"class", "--help"}, "Usage: spnlab class [OPTIONS] [SUBCOMMAND]\n"},
        {{"class", "make", "--help"}, "Usage: spnlab class make [OPTIONS] DIR\n"},
        {{"class", "check", "-h"}, "Usage: spnlab class check [OPTIONS] ANSWERS\n"},
#endif
    };
    for (const auto &[args, usage] : cases) {
        const test::run_result r = lab(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_NE(r.out.find(usage), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
    const test::run_result r = lab({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "spnlab " SPN_VERSION "\n");
}

TEST_F(LabTest, UsageErrorsGiveAMessageAndTheUsageLineWithStatus2) {
    struct usage_case {
        std::vector<std::string> args;
        std::string message;
        std::string usage;
    };
    const std::string top = "Usage: spnlab [OPTIONS] SUBCOMMAND\n";
    const std::string trace = "Usage: spnlab trace [OPTIONS] BYTE...\n";
    const std::string keygen = "Usage: spnlab keygen [OPTIONS] DIR\n";
    const std::string attack = "Usage: spnlab attack [OPTIONS] [PLAIN] CIPHER\n";
    const std::string byte_help = " is not a byte: give 0 to 255, 0x00 to 0xFF or one character";
    const std::string out = dir / "out";
    const std::string codebook = "Usage: spnlab codebook [OPTIONS]\n";
    const std::string picture_help = " is not a picture name: give one ending in .png or .svg";
    const usage_case cases[] = {
        {{},
         "give a command: keygen, convert, trace, codebook, sbox, pbox, attack, keys, network, "
#ifndef SPN_NO_CLASS
         "encipher, decipher, pair, differential, linear, chosen, avalanche, class or "
         "picture-cipher",
#else
         "encipher, decipher, pair, differential, linear, chosen, avalanche or picture-cipher",
#endif
         top},
        {{"bogus"}, "bogus: unknown command", top},
        {{"--bogus"}, "--bogus: unknown option", top},
        {{"trace", "--bogus", "1"}, "--bogus: unknown option", trace},
        {{"trace", "-x"}, "-x: unknown option", trace},
        {{"trace"}, "no BYTE given", trace},
        {{"trace", "256"}, "BYTE: 256" + byte_help, trace},
        {{"trace", "0x1FF"}, "BYTE: 0x1FF" + byte_help, trace},
        {{"trace", "-1"}, "BYTE: -1" + byte_help, trace},
        {{"trace", "AB"}, "BYTE: AB" + byte_help, trace},
        {{"trace", "65", "0x"}, "BYTE: 0x" + byte_help, trace},
        {{"trace", "010"}, "BYTE: 010" + byte_help, trace},
        {{"trace", "-c"}, "-c: no DIR given", trace},
        {{"trace", "-c", "a", "-c", "b", "1"}, "-c: given more than once", trace},
        {{"trace", "-c", "", "1"}, "-c: give a directory name", trace},
        {{"trace", "-k", "", "1"}, "-k: give a file name", trace},
        {{"trace", "--json=yes", "1"}, "--json: takes no value", trace},
        {{"trace", "--raw=x", "1"}, "--raw: takes no value", trace},
        {{"trace", "--picture", out + ".png", "1", "2"}, "--picture: draws one BYTE, not 2", trace},
        {{"trace", "--picture", out + ".png"}, "no BYTE given", trace},
        {{"trace", "65", "--picture"}, "--picture: no FILE given", trace},
        {{"trace", "65", "--picture", ""}, "--picture: give the picture's file name", trace},
        {{"trace", "65", "--picture", out}, "--picture: " + out + picture_help, trace},
        {{"codebook", "--picture", ""}, "--picture: give the picture's file name", codebook},
        {{"codebook", "--picture", dir / "x.jpg"},
         "--picture: " + dir / "x.jpg" + picture_help,
         codebook},
        {{"trace", "--decipher", "65"}, "--decipher: only with --picture", trace},
        {{"codebook", "--decipher", "--picture", out + ".png"},
         "--decipher: unknown option",
         codebook},
        {{"codebook", "extra"}, "extra: unexpected argument", codebook},
        {{"keygen"}, "no DIR given", keygen},
        {{"keygen", ""}, "DIR: give a directory name", keygen},
        {{"keygen", out, "more"}, "more: unexpected argument", keygen},
        {{"keygen", out, "--seed"}, "--seed: no N given", keygen},
        {{"keygen", "--seed", "1", "--seed", "2", out}, "--seed: given more than once", keygen},
        {{"keygen", "--seed", "-1", out},
         "--seed: -1 is not a seed: give a decimal number from 0 to 18446744073709551615, "
         "without leading zeros",
         keygen},
        {{"keygen", "--seed", "18446744073709551616", out},
         "--seed: 18446744073709551616 is not a seed: give a decimal number from 0 to "
         "18446744073709551615, without leading zeros",
         keygen},
        {{"convert", "-c", EXAMPLES_DIR}, "no DIR given", "Usage: spnlab convert [OPTIONS] DIR\n"},
        // Each command has the options of the files it reads, and no other.
        {{"sbox", "-p", out}, "-p: unknown option", "Usage: spnlab sbox [OPTIONS]\n"},
        {{"pbox", "-s", out}, "-s: unknown option", "Usage: spnlab pbox [OPTIONS]\n"},
        {{"keys", "-k", out}, "-k: unknown option", "Usage: spnlab keys [OPTIONS]\n"},
        {{"attack", "-k", out, "x"}, "-k: unknown option", attack},
        {{"sbox", "extra"}, "extra: unexpected argument", "Usage: spnlab sbox [OPTIONS]\n"},
        {{"attack"}, "no CIPHER given", attack},
        {{"attack", ""}, "CIPHER: give a file name", attack},
        {{"attack", "a", "b"},
         "a b: two files go with --differential and --linear; the key searches read one CIPHER "
         "(and --known PLAIN)",
         attack},
        {{"attack", "a", "--known"}, "--known: no PLAIN given", attack},
    };
    for (const usage_case &c : cases) {
        const test::run_result r = lab(c.args);
        const std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, 2) << shown << " " << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, "spnlab: " + c.message + "\n" + c.usage);
        EXPECT_FALSE(test::exists(out)) << c.message;
    }
}

// A directory holding the sample configuration with one file replaced.
struct broken_config {
    std::string file;    // which file of the sample configuration
    std::string content; // its new content; "<missing>" removes it, "<dir>" makes it a directory
    std::string reason;  // after "spnlab: PATH: "
};

TEST_F(LabTest, BadConfigurationsAreOneLineNamingTheFile) {
    const std::string noent = std::strerror(ENOENT);
    const std::string isdir = std::strerror(EISDIR);
    const broken_config text_cases[] = {
        {"key.txt", "<missing>", noent},
        {"subst.txt", "<missing>", noent},
        {"perm.txt", "<dir>", isdir},
        {"key.txt", "0x10000\n", "not a key (a hexadecimal number of at most 16 bits)"},
        {"key.txt", "", "not a key (a hexadecimal number of at most 16 bits)"},
        {"subst.txt", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 14\n",
         "not an S-box (16 decimal numbers, a permutation of 0..15)"},
        {"subst.txt", "0 1 2 3\n", "not an S-box (16 decimal numbers, a permutation of 0..15)"},
        {"perm.txt", "0 1 2 3 4 5 6 8\n", "not a P-box (8 decimal numbers, a permutation of 0..7)"},
    };
    const broken_config raw_cases[] = {
        {"key.bin", "<missing>", noent},
        {"subst.bin", "<dir>", isdir},
        {"key.bin", "\x1A", "too short for a key (2 bytes)"},
        {"subst.bin", std::string(15, '\x01'), "too short for an S-box (16 bytes)"},
        {"perm.bin", "", "too short for a P-box (8 bytes)"},
        {"subst.bin", std::string(16, '\x01'),
         "not an S-box (its 16 bytes are not a permutation of 0..15)"},
        {"perm.bin", std::string("\x00\x01\x02\x03\x04\x05\x06\x08", 8),
         "not a P-box (its 8 bytes are not a permutation of 0..7)"},
    };
    const std::string conf = dir / "conf";
    const std::string out = dir / "out";
    const auto check = [&](const broken_config &c, const std::vector<std::string> &flag) {
        std::filesystem::remove_all(conf);
        ASSERT_EQ(lab({"convert", "-c", EXAMPLES_DIR, conf}).status, 0);
        ASSERT_EQ(lab({"convert", "--raw", "-c", conf, conf}).status, 0);
        const std::string path = conf + "/" + c.file;
        std::filesystem::remove(path);
        if (c.content == "<dir>") {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        } else if (c.content != "<missing>") {
            test::write_file(path, c.content);
        }
        const std::vector<std::string> commands[] = {
            {"trace", "-c", conf, "65"}, {"codebook", "-c", conf}, {"convert", "-c", conf, out}};
        for (std::vector<std::string> args : commands) {
            args.insert(args.begin() + 1, flag.begin(), flag.end());
            const test::run_result r = lab(args);
            EXPECT_EQ(r.status, 1) << args[0] << " " << c.file << " " << c.content;
            EXPECT_EQ(r.out, "") << args[0] << " " << c.file;
            EXPECT_EQ(r.err, "spnlab: " + path + ": " + c.reason + "\n") << args[0];
            EXPECT_FALSE(test::exists(out)) << args[0] << " " << c.file;
        }
    };
    for (const broken_config &c : text_cases) {
        check(c, {});
    }
    for (const broken_config &c : raw_cases) {
        check(c, {"--raw"});
    }
    // -k, -s and -p name their files whatever -c says.
    const test::run_result r = lab({"codebook", "-c", EXAMPLES_DIR, "-s", dir / "none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: " + dir / "none" + ": " + noent + "\n");
}

TEST_F(LabTest, UnwritableDirectoriesWriteNothing) {
    test::write_file(dir / "file", "precious\n");
    const std::string notdir = std::strerror(ENOTDIR);
    const std::string noent = std::strerror(ENOENT);
    const std::pair<std::string, std::string> cases[] = {
        {dir / "file", dir / "file: " + notdir},
        {dir / "file/sub", dir / "file/sub: " + notdir},
        {dir / "missing/sub", dir / "missing/sub: " + noent},
    };
    for (const auto &[target, message] : cases) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"keygen", target},
              std::vector<std::string>{"convert", "-c", EXAMPLES_DIR, target}}) {
            const test::run_result r = lab(args);
            EXPECT_EQ(r.status, 1) << args[0] << " " << target;
            EXPECT_EQ(r.err, "spnlab: " + message + "\n");
        }
    }
    EXPECT_EQ(test::read_file(dir / "file"), "precious\n");

    // A directory this user may not write in: nothing is left behind, not even the directory
    // that the run would have made inside it.
    test::run_options options;
    if (!test::run_unprivileged(dir.path, {SPNLAB_PATH, EXAMPLES_DIR}, &options)) {
        GTEST_SKIP() << "an unprivileged user cannot reach spnlab and the examples";
    }
    const std::string ro = dir / "ro";
    ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
    const std::string eacces = std::strerror(EACCES);
    test::run_result r = lab({"keygen", ro}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: " + ro + "/key.txt: " + eacces + "\n");
    r = lab({"convert", "-c", EXAMPLES_DIR, ro + "/sub"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: " + ro + "/sub: " + eacces + "\n");
    EXPECT_TRUE(test::listing(ro).empty());
}

// Help and the version are output like any other: a standard output that cannot take them
// fails the run, with the message.
TEST_F(LabTest, HelpThatCannotBeWrittenFails) {
    for (const char *cmd : {"--help", "trace --help", "attack -h", "--version"}) {
        const test::run_result r =
            test::run({"sh", "-c", std::string("exec \"$0\" ") + cmd + " > /dev/full", SPNLAB_PATH},
                      {.wrap = false});
        EXPECT_EQ(r.status, 1) << cmd;
        EXPECT_EQ(r.err, "spnlab: standard output: " + std::string(std::strerror(ENOSPC)) + "\n")
            << cmd;
    }
}

// The options of every command, as its --help lists them.
std::set<std::string> help_options(const std::vector<std::string> &args) {
    const test::run_result r = lab(args);
    EXPECT_EQ(r.status, 0);
    std::set<std::string> options;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) != 0) {
            continue;
        }
        std::string names = line.substr(2, line.find(' ', 2) - 2);
        for (std::size_t at = 0; at <= names.size();) {
            const std::size_t comma = std::min(names.find(',', at), names.size());
            options.insert(names.substr(at, comma - at));
            at = comma + 1;
        }
    }
    return options;
}

// The options that the items of the manual page's OPTIONS section name: the tag lines after
// .TP and .TQ.
std::set<std::string> manual_items() {
    std::istringstream page(test::read_file(MAN_DIR "/spnlab.1.in"));
    std::set<std::string> options;
    bool in_options = false;
    bool tag = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".SH", 0) == 0) {
            in_options = line == ".SH OPTIONS";
            continue;
        }
        if (!in_options) {
            continue;
        }
        if (line == ".TP" || line == ".TQ") {
            tag = true;
            continue;
        }
        if (tag) {
            std::string plain = std::regex_replace(line, std::regex(R"(\\-)"), "-");
            plain = std::regex_replace(plain, std::regex(R"(\\f[BIRP])"), " ");
            const std::regex option(R"((^|[ "])(--?[a-z][a-z-]*))");
            for (std::sregex_iterator m(plain.begin(), plain.end(), option), end; m != end; ++m) {
                options.insert((*m)[2]);
            }
        }
        tag = false;
    }
    return options;
}

// Every option of every command has its own item in the manual page.
TEST_F(LabTest, EveryOptionHasItsItemInTheManualPage) {
    const std::set<std::string> items = manual_items();
    for (const char *cmd : {"keygen", "convert", "trace", "codebook", "sbox", "pbox", "attack",
                            "keys", "network", "encipher", "decipher", "pair", "differential",
                            "linear", "chosen", "avalanche", "picture-cipher"}) {
        for (const std::string &option : help_options({cmd, "--help"})) {
            EXPECT_TRUE(items.count(option) == 1) << cmd << " " << option << " has no item";
        }
    }
    for (const char *sub : {"secret", "make", "check"}) {
        for (const std::string &option : help_options({"class", sub, "--help"})) {
            EXPECT_TRUE(items.count(option) == 1)
                << "class " << sub << " " << option << " has no item";
        }
    }
    for (const std::string &option : help_options({"--help"})) {
        EXPECT_TRUE(items.count(option) == 1) << option << " has no item";
    }
}

// Two keygen runs at once into one directory take turns: whatever the order, the six files
// in place come from one run, so the text and raw forms name one configuration.
TEST_F(LabTest, ConcurrentKeygensLeaveOneWholeConfiguration) {
    spn::config one{};
    spn::config two{};
    spn::seeded_config(1, one);
    spn::seeded_config(2, two);
    const auto files_of = [](const spn::config &c) {
        char key[8];
        std::snprintf(key, sizeof key, "0x%04X\n", c.key);
        std::string subst;
        for (std::uint8_t v : c.subst) {
            subst += std::to_string(v) + "\n";
        }
        std::string perm;
        for (unsigned i = 0; i < 8; ++i) {
            perm += std::to_string(c.perm[i]) + (i < 7 ? " " : "\n");
        }
        const char raw_key[2] = {static_cast<char>(c.key >> 8), static_cast<char>(c.key & 0xFF)};
        return std::vector<std::string>{key,
                                        subst,
                                        perm,
                                        std::string(raw_key, 2),
                                        std::string(reinterpret_cast<const char *>(c.subst), 16),
                                        std::string(reinterpret_cast<const char *>(c.perm), 8)};
    };
    const std::vector<std::string> expected[] = {files_of(one), files_of(two)};
    const std::string out = dir / "conf";
    for (int round = 0; round < 200; ++round) {
        const test::child a = test::start({SPNLAB_PATH, "keygen", "--force", "--seed", "1", out});
        const test::child b = test::start({SPNLAB_PATH, "keygen", "--force", "--seed", "2", out});
        const test::run_result ra = test::finish(a);
        const test::run_result rb = test::finish(b);
        ASSERT_EQ(ra.status, 0) << ra.err;
        ASSERT_EQ(rb.status, 0) << rb.err;
        std::vector<std::string> got;
        for (const char *name : all_names) {
            got.push_back(test::read_file(out + "/" + name));
        }
        ASSERT_TRUE(got == expected[0] || got == expected[1]) << "round " << round;
        ASSERT_EQ(test::listing(out).size(), 6U) << "no temporary file is left";
    }
}

TEST_F(LabTest, OutputThatCannotBeWrittenFails) {
    // Standard output on a full device: the run must not end with status 0.
    for (const char *cmd :
         {"trace 1", "codebook", "codebook --json", "sbox", "pbox --json", "keys",
          "attack \"$1\"/plain.txt", "attack --known \"$1\"/plain.txt \"$1\"/plain.txt"}) {
        const test::run_result r =
            test::run({"sh", "-c", std::string("exec \"$0\" ") + cmd + " -c \"$1\" > /dev/full",
                       SPNLAB_PATH, EXAMPLES_DIR},
                      {.wrap = false});
        EXPECT_EQ(r.status, 1) << cmd;
        EXPECT_EQ(r.err, "spnlab: standard output: " + std::string(std::strerror(ENOSPC)) + "\n")
            << cmd;
    }
}

#ifdef SPN_NO_PICTURES
// A spnlab built without pictures still checks --picture as any build does, and a picture it
// is asked for fails with one message: no file, and a status that is not 0.
TEST_F(LabTest, WithoutPicturesEveryPictureFailsWithOneMessageAndNoFile) {
    const std::string e = EXAMPLES_DIR;
    const std::vector<std::string> commands[] = {
        {"trace", "-c", e, "0x3C"},
        {"codebook", "-c", e},
        {"sbox", "-c", e},
        {"pbox", "-c", e},
        {"avalanche", "-c", e},
        {"attack", "-c", e, "--known", e + "/plain.txt", e + "/plain.txt"},
    };
    for (const std::vector<std::string> &args : commands) {
        const std::string path = dir / "p.png";
        std::vector<std::string> with_picture = args;
        with_picture.insert(with_picture.end(), {"--picture", path});
        const test::run_result r = lab(with_picture);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "spnlab: " + path +
                             ": cannot draw the picture: this spnlab was built without "
                             "pictures\n")
            << args[0];
        EXPECT_FALSE(test::exists(path)) << args[0];
    }
}
#endif

} // namespace
