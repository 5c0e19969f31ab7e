// spnlab's pictures: every picture is a PNG that decodes, or an SVG that parses, at its stated
// size, the same bytes on every run and different for different content; the commands print
// what they print without a picture; and a picture that cannot be written leaves nothing
// behind and no file emptied.
#include <cairo.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "support.hpp"

namespace {

test::run_result lab(std::vector<std::string> args, const test::run_options &options = {}) {
    args.insert(args.begin(), SPNLAB_PATH);
    return test::run(args, options);
}

test::run_result probe(std::vector<std::string> args) {
    args.insert(args.begin(), PICTURE_PROBE_PATH);
    return test::run(args);
}

struct size {
    unsigned width;
    unsigned height;
};

// Reads a PNG with cairo's own decoder from memory.
struct png_reader {
    const std::string *bytes;
    std::size_t at;
};

cairo_status_t read_png(void *closure, unsigned char *data, unsigned int length) {
    auto *r = static_cast<png_reader *>(closure);
    if (r->bytes->size() - r->at < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

unsigned big_endian(const std::string &s, std::size_t at) {
    unsigned v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        v = v << 8 | static_cast<unsigned char>(s[i]);
    }
    return v;
}

// A PNG: the signature, an IHDR chunk first with the size, and a whole image that decodes.
void expect_png(const std::string &bytes, size expected, const std::string &what) {
    ASSERT_GT(bytes.size(), 33U) << what;
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1A\n") << what;
    EXPECT_EQ(big_endian(bytes, 8), 13U) << what;
    EXPECT_EQ(bytes.substr(12, 4), "IHDR") << what;
    EXPECT_EQ(big_endian(bytes, 16), expected.width) << what;
    EXPECT_EQ(big_endian(bytes, 20), expected.height) << what;
    png_reader reader{&bytes, 0};
    cairo_surface_t *image = cairo_image_surface_create_from_png_stream(read_png, &reader);
    EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << what;
    EXPECT_EQ(cairo_image_surface_get_width(image), static_cast<int>(expected.width)) << what;
    EXPECT_EQ(cairo_image_surface_get_height(image), static_cast<int>(expected.height)) << what;
    cairo_surface_destroy(image);
}

// An SVG: a document that xmllint parses, its root svg with the size in pixels.
void expect_svg(const std::string &path, size expected, const std::string &what) {
    const test::run_result r =
        test::run({"xmllint", "--nonet", "--xpath",
                   "concat(local-name(/*), ' ', /*/@width, ' ', /*/@height)", path},
                  {.wrap = false});
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.err, "") << what;
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    EXPECT_EQ(out, "svg " + std::to_string(expected.width) + "px " +
                       std::to_string(expected.height) + "px")
        << what;
}

bool is_png_name(const std::string &path) {
    const std::string ext = path.substr(path.size() - 4);
    return ext == ".png" || ext == ".PNG" || ext == ".Png";
}

// Runs a command that writes a picture to path twice, the second time over the first
// picture: both succeed with the same bytes, a valid picture of the expected size, with the
// mode of a new file. Returns the picture and what the run printed.
std::string picture_twice(const std::function<test::run_result(const std::string &)> &command,
                          const std::string &path, size expected, std::string *printed) {
    const test::run_result first = command(path);
    EXPECT_EQ(first.status, 0) << path << ": " << first.err;
    EXPECT_EQ(first.err, "") << path;
    const std::string bytes = test::read_file(path);
    const test::run_result second = command(path);
    EXPECT_EQ(second.status, 0) << path;
    EXPECT_EQ(second.out, first.out) << path;
    EXPECT_TRUE(test::read_file(path) == bytes) << path << ": two runs, two pictures";
    if (is_png_name(path)) {
        expect_png(bytes, expected, path);
    } else {
        expect_svg(path, expected, path);
    }
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << path;
    *printed = first.out;
    return bytes;
}

constexpr size trace_size{760, 770};
constexpr size codebook_size{760, 736};

struct PictureTest : ::testing::Test {
    test::temp_dir dir;

    // The identity configuration: key 0, and tables that move nothing.
    std::string identity() {
        const std::string conf = dir / "identity";
        EXPECT_EQ(mkdir(conf.c_str(), 0755), 0);
        test::write_file(conf + "/key.txt", "0x0000\n");
        test::write_file(conf + "/subst.txt", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n");
        test::write_file(conf + "/perm.txt", "0 1 2 3 4 5 6 7\n");
        return conf;
    }
};

TEST_F(PictureTest, TracePicturesAreValidTheSameOnEveryRunAndLeaveTheTextAsItWas) {
    struct trace_case {
        std::vector<std::string> args; // the picture's name is added after them
        std::vector<const char *> names;
    };
    const trace_case cases[] = {
        {{"trace", "-c", EXAMPLES_DIR, "A"}, {"t.png", "t.svg", "T.PNG", "T.Svg"}},
        {{"trace", "-c", EXAMPLES_DIR, "--decipher", "A"}, {"t.png", "t.svg"}},
        {{"trace", "--raw", "-c", EXAMPLES_DIR, "A"}, {"t.png", "t.svg"}},
        {{"trace", "--raw", "-c", EXAMPLES_DIR, "--decipher", "A"}, {"t.png", "t.svg"}},
        {{"trace", "--json", "-c", EXAMPLES_DIR, "0x3C"}, {"t.png"}},
    };
    for (const trace_case &c : cases) {
        // What the command prints without a picture (--decipher needs one).
        std::vector<std::string> text = c.args;
        std::erase(text, "--decipher");
        const std::string expected = lab(text).out;
        for (const char *name : c.names) {
            std::string printed;
            picture_twice(
                [&](const std::string &path) {
                    std::vector<std::string> a = c.args;
                    a.push_back("--picture");
                    a.push_back(path);
                    return lab(a);
                },
                dir / name, trace_size, &printed);
            EXPECT_EQ(printed, expected) << c.args[1] << " " << name;
        }
    }
}

// The networks a learner writes with one S-layer, or with no round key: every command that
// draws a trace draws them, down to the one row of a trail that crosses no S-layer (its
// segment, the steps before the last S-layer, is empty when the S-layer comes first). An 8-bit
// trace is 760 pixels wide, 194 high for one row and 96 more for each further row.
TEST_F(PictureTest, TracePicturesOfNetworksWithOneSLayerOrNoKey) {
    struct shape {
        const char *name;
        const char *keys;  // the keys line's names
        const char *steps; // the steps line's
        unsigned steps_count;
        unsigned segment; // the steps before the last S-layer, which differential and linear draw
    };
    const shape shapes[] = {
        {"first", "K1", "S K1", 2, 0},   {"first_then_p", "K1", "S P K1", 3, 0},
        {"last", "K1", "K1 S", 2, 1},    {"alone", "", "S", 1, 0},
        {"no_key", "", "P S P S", 4, 3}, {"no_key_one_layer", "", "S P", 2, 0},
    };
    for (const shape &sh : shapes) {
        const std::string net = dir / (std::string(sh.name) + ".net");
        test::write_file(net, std::string("width 8\nsbox 6 4 12 5 0 7 2 14 1 15 3 13 8 10 9 11\n"
                                          "pbox 1 2 3 4 5 6 7 0\nkeys ") +
                                  sh.keys + "\nsteps " + sh.steps + "\n");
        std::vector<std::string> on = {"--network", net};
        if (*sh.keys != '\0') {
            test::write_file(dir / "one.keys", "0x5A\n");
            on.insert(on.end(), {"--keys", dir / "one.keys"});
        }
        struct drawing {
            std::vector<std::string> args;
            unsigned rows;
        };
        const auto with = [&](std::vector<std::string> args, std::vector<std::string> rest) {
            args.insert(args.end(), on.begin(), on.end());
            args.insert(args.end(), rest.begin(), rest.end());
            return args;
        };
        const drawing drawings[] = {
            {with({"trace"}, {"0x41"}), sh.steps_count + 1},
            {with({"trace", "--decipher"}, {"0x41"}), sh.steps_count + 1},
            {with({"pair"}, {"0x41", "0x11"}), sh.steps_count + 1},
            {with({"differential"}, {"--top", "2"}), sh.segment + 1},
            {with({"linear"}, {"--top", "2"}), sh.segment + 1},
        };
        for (const drawing &d : drawings) {
            SCOPED_TRACE(std::string(sh.name) + " " + d.args[0] + " " + d.args[1]);
            std::vector<std::string> text = d.args;
            std::erase(text, "--decipher");
            const test::run_result plain = lab(text);
            ASSERT_EQ(plain.status, 0) << plain.err;
            for (const char *name : {"s.png", "s.svg"}) {
                std::string printed;
                picture_twice(
                    [&](const std::string &path) {
                        std::vector<std::string> a = d.args;
                        a.insert(a.end(), {"--picture", path});
                        return lab(a);
                    },
                    dir / name, {760, 194 + 96 * (d.rows - 1)}, &printed);
                EXPECT_EQ(printed, plain.out) << name;
            }
        }
    }
}

// A 64-bit cipher drawn whole on one page of small boxes: 1,522 pixels wide, 172 high for one
// row and 52 more for each further row, every round of PRESENT-80 and GIFT-64 in it.
TEST_F(PictureTest, TracePicturesOf64BitCiphersAreOnePage) {
    struct drawing {
        std::vector<std::string> args;
        unsigned rows;
    };
    const std::string zero80 = "00000000000000000000";
    const std::string key128 = "FEDCBA9876543210FEDCBA9876543210";
    const drawing drawings[] = {
        {{"trace", "--network", "present80", "--key", zero80, "0"}, 31 * 3 + 2},
        {{"trace", "--network", "gift64", "--key", key128, "--decipher", "0xFEDCBA9876543210"},
         28 * 4 + 1},
        {{"trace", "--network", "present128", "--rounds", "2", "--key", key128, "1"}, 2 * 3 + 2},
    };
    for (const drawing &d : drawings) {
        SCOPED_TRACE(d.args[2]);
        std::vector<std::string> text = d.args;
        std::erase(text, "--decipher");
        const test::run_result plain = lab(text);
        ASSERT_EQ(plain.status, 0) << plain.err;
        std::string printed;
        picture_twice(
            [&](const std::string &path) {
                std::vector<std::string> a = d.args;
                a.insert(a.end(), {"--picture", path});
                return lab(a);
            },
            dir / "wide.png", {1522, 172 + 52 * (d.rows - 1)}, &printed);
        EXPECT_EQ(printed, plain.out);
    }
}

// The best trail over R rounds of a 64-bit cipher drawn as its trace is: a row for each step of
// the R rounds (the last key of a cut preset too), the active S-boxes marked. What the search
// prints is the same on both runs but for the time it took.
TEST_F(PictureTest, RoundTrailsOf64BitCiphersAreTraces) {
    struct drawing {
        std::vector<std::string> args;
        unsigned rows;
    };
    const drawing drawings[] = {
        {{"differential", "--network", "present80", "--rounds", "5"}, 5 * 3 + 2},
        {{"linear", "--network", "gift64", "--rounds", "3"}, 3 * 4 + 1},
    };
    const auto untimed = [](test::run_result r) {
        r.out = std::regex_replace(r.out, std::regex("\nsearch: [^\n]*"), "");
        return r;
    };
    for (const drawing &d : drawings) {
        SCOPED_TRACE(d.args[0] + " " + d.args[2]);
        std::vector<std::string> args = d.args;
        args.insert(args.end(), {"--threads", "1"});
        const test::run_result plain = untimed(lab(args));
        ASSERT_EQ(plain.status, 0) << plain.err;
        std::string printed;
        picture_twice(
            [&](const std::string &path) {
                std::vector<std::string> a = args;
                a.insert(a.end(), {"--picture", path});
                return untimed(lab(a));
            },
            dir / "rounds.png", {1522, 172 + 52 * (d.rows - 1)}, &printed);
        EXPECT_EQ(printed, plain.out);
        EXPECT_NE(printed.find("optimal, proved by the search"), std::string::npos) << printed;
    }
}

TEST_F(PictureTest, TracePicturesShowTheConfigurationTheByteTheCipherAndTheDirection) {
    const std::string identity_dir = identity();
    const std::vector<std::string> cases[] = {
        {"-c", EXAMPLES_DIR, "A"},          {"-c", identity_dir, "A"},
        {"-c", EXAMPLES_DIR, "B"},          {"-c", EXAMPLES_DIR, "--decipher", "A"},
        {"-c", EXAMPLES_DIR, "--raw", "A"},
    };
    std::set<std::string> pictures;
    for (const auto &c : cases) {
        std::vector<std::string> args = {"trace", "--picture", dir / "p.png"};
        args.insert(args.end(), c.begin(), c.end());
        const test::run_result r = lab(args);
        ASSERT_EQ(r.status, 0) << r.err;
        pictures.insert(test::read_file(dir / "p.png"));
    }
    EXPECT_EQ(pictures.size(), std::size(cases)) << "each case draws a picture of its own";
}

TEST_F(PictureTest, CodebookPicturesAreValidTheSameOnEveryRunAndDifferByConfiguration) {
    const std::string identity_dir = identity();
    const std::vector<std::string> cases[] = {
        {"-c", EXAMPLES_DIR},
        {"-c", EXAMPLES_DIR, "--raw"},
        {"-c", identity_dir},
        {"-c", EXAMPLES_DIR, "--json"},
    };
    std::set<std::string> pictures;
    for (const auto &c : cases) {
        for (const char *name : {"c.png", "c.svg"}) {
            std::vector<std::string> args = {"codebook"};
            args.insert(args.end(), c.begin(), c.end());
            std::string printed;
            const std::string bytes = picture_twice(
                [&](const std::string &path) {
                    std::vector<std::string> a = args;
                    a.push_back("--picture");
                    a.push_back(path);
                    return lab(a);
                },
                dir / name, codebook_size, &printed);
            EXPECT_EQ(printed, lab(args).out) << c.back();
            if (name[2] == 'p') {
                pictures.insert(bytes);
            }
        }
    }
    // --json changes what is printed, not the picture.
    EXPECT_EQ(pictures.size(), std::size(cases) - 1);
}

TEST_F(PictureTest, PicturesThatCannotBeWrittenLeaveEverythingAsItWas) {
    test::run_options options;
    if (!test::run_unprivileged(dir.path, {SPNLAB_PATH, EXAMPLES_DIR}, &options)) {
        GTEST_SKIP() << "an unprivileged user cannot reach spnlab and the examples";
    }
    const std::string ro = dir / "ro";
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    test::write_file(ro + "/kept.png", "precious\n");
    ASSERT_EQ(chmod((ro + "/kept.png").c_str(), 0666), 0);
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
    const std::string w = dir / "w";
    ASSERT_EQ(mkdir(w.c_str(), 0777), 0);
    ASSERT_EQ(chmod(w.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((w + "/d.png").c_str(), 0777), 0);
    test::write_file(w + "/file", "precious\n");
    test::write_file(w + "/kept.svg", "precious\n");

    // A name that is not a picture's is a usage error, found before anything is read.
    const std::string bad_name = " is not a picture name: give one ending in .png or .svg";
    const std::string usage[] = {"Usage: spnlab trace [OPTIONS] BYTE...\n",
                                 "Usage: spnlab trace [OPTIONS] BYTE...\n",
                                 "Usage: spnlab codebook [OPTIONS]\n"};
    const std::string not_regular =
        ": exists and is not a regular file, which a picture would replace";
    const std::pair<std::string, std::string> cases[] = {
        {w + "/p.jpg", bad_name},
        {w + "/p", bad_name},
        {w + "/p.png.txt", bad_name},
        {w + "/png", bad_name},
        {w + "/file", bad_name},
        {w + "/missing/p.png", std::string(": ") + std::strerror(ENOENT)},
        {w + "/file/p.svg", std::string(": ") + std::strerror(ENOTDIR)},
        {w + "/d.png", not_regular},
        {ro + "/p.png", std::string(": ") + std::strerror(EACCES)},
        {ro + "/kept.png", std::string(": ") + std::strerror(EACCES)},
    };
    const std::set<std::string> w_before = test::listing(w);
    const std::set<std::string> ro_before = test::listing(ro);
    for (const auto &[path, reason] : cases) {
        const std::vector<std::string> commands[] = {
            {"trace", "-c", EXAMPLES_DIR, "--picture", path, "65"},
            {"trace", "-c", EXAMPLES_DIR, "--decipher", "--picture", path, "65"},
            {"codebook", "-c", EXAMPLES_DIR, "--picture", path},
        };
        for (std::size_t i = 0; i < std::size(commands); ++i) {
            const auto &args = commands[i];
            const test::run_result r = lab(args, options);
            const bool usage_error = reason == bad_name;
            EXPECT_EQ(r.status, usage_error ? 2 : 1) << args[0] << " " << path;
            EXPECT_EQ(r.out, "") << args[0] << " " << path;
            EXPECT_EQ(r.err, usage_error ? "spnlab: --picture: " + path + reason + "\n" + usage[i]
                                         : "spnlab: " + path + reason + "\n")
                << args[0];
        }
    }
    EXPECT_EQ(test::listing(w), w_before) << "no temporary file is left";
    EXPECT_EQ(test::listing(ro), ro_before);
    EXPECT_EQ(test::read_file(w + "/file"), "precious\n");
    EXPECT_EQ(test::read_file(ro + "/kept.png"), "precious\n");

    // The name is refused before the configuration is read, and a configuration that cannot
    // be read leaves an existing picture as it was.
    test::run_result r = lab({"codebook", "-c", dir / "nowhere", "--picture", w + "/p.gif"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "spnlab: --picture: " + w + "/p.gif" + bad_name + "\n" + usage[2]);
    r = lab({"trace", "-c", dir / "nowhere", "--picture", w + "/kept.svg", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: " + dir / "nowhere/key.txt" + ": " + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(test::read_file(w + "/kept.svg"), "precious\n");
}

// A picture replaces its file whole: never one of the command's own inputs, through its name, a
// hard link or a symbolic link, and never anything but a regular file.
TEST_F(PictureTest, PicturesNeverReplaceAnInputOrAnythingButARegularFile) {
    // The sample configuration under picture names, so that every input may be named as the
    // picture; and a ciphertext with its plaintext for the known-plaintext search.
    const std::string e = EXAMPLES_DIR;
    const char *files[][2] = {{"key.txt", "k.png"}, {"subst.txt", "s.png"}, {"perm.txt", "p.svg"}};
    for (const auto &f : files) {
        test::write_file(dir / f[1], test::read_file(e + "/" + f[0]));
    }
    test::write_file(dir / "plain.png", test::read_file(e + "/plain.txt"));
    ASSERT_EQ(test::run({TEXTSEAL_PATH, dir / "k.png", dir / "s.png", dir / "p.svg",
                         dir / "plain.png", dir / "cipher.svg"})
                  .status,
              0);
    ASSERT_EQ(link((dir / "s.png").c_str(), (dir / "hard.png").c_str()), 0);
    ASSERT_EQ(symlink((dir / "k.png").c_str(), (dir / "soft.svg").c_str()), 0);
    const std::vector<std::string> k = {"-k", dir / "k.png"};
    const std::vector<std::string> sp = {"-s", dir / "s.png", "-p", dir / "p.svg"};
    struct command {
        std::vector<std::string> args;
        std::vector<std::string> inputs;
    };
    std::vector<std::string> all = k;
    all.insert(all.end(), sp.begin(), sp.end());
    const command commands[] = {
        {{"trace", "65"}, {"k.png", "s.png", "p.svg", "hard.png", "soft.svg"}},
        {{"codebook"}, {"k.png", "s.png", "p.svg", "hard.png", "soft.svg"}},
        {{"sbox", "-s", dir / "s.png"}, {"s.png", "hard.png"}},
        {{"pbox", "-p", dir / "p.svg"}, {"p.svg"}},
        {{"attack", "--known", dir / "plain.png", dir / "cipher.svg"},
         {"s.png", "p.svg", "plain.png", "cipher.svg", "hard.png"}},
    };
    for (const command &c : commands) {
        std::vector<std::string> args = c.args;
        if (c.args[0] == "trace" || c.args[0] == "codebook") {
            args.insert(args.begin() + 1, all.begin(), all.end());
        } else if (c.args[0] == "attack") {
            args.insert(args.begin() + 1, sp.begin(), sp.end());
        }
        for (const std::string &input : c.inputs) {
            const std::string before = test::read_file(dir / input);
            std::vector<std::string> with = args;
            with.push_back("--picture");
            with.push_back(dir / input);
            const test::run_result r = lab(with);
            EXPECT_EQ(r.status, 1) << c.args[0] << " " << input;
            EXPECT_EQ(r.out, "") << c.args[0] << " " << input;
            EXPECT_EQ(r.err, "spnlab: " + dir / input + ": is also an input of this command\n")
                << c.args[0] << " " << input;
            EXPECT_EQ(test::read_file(dir / input), before) << c.args[0] << " " << input;
        }
    }
    // Not a regular file: a FIFO, a link to a device. A link to a regular file is replaced,
    // and the file it points to kept.
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", (dir / "null.png").c_str()), 0);
    for (const char *name : {"fifo.png", "null.png"}) {
        const test::run_result r = lab({"codebook", "-c", e, "--picture", dir / name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, "spnlab: " + dir / name +
                             ": exists and is not a regular file, which a picture would replace\n")
            << name;
    }
    test::write_file(dir / "target", "kept\n");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link.png").c_str()), 0);
    EXPECT_EQ(lab({"codebook", "-c", e, "--picture", dir / "link.png"}).status, 0);
    EXPECT_EQ(test::read_file(dir / "target"), "kept\n");
    struct stat st {};
    ASSERT_EQ(lstat((dir / "link.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself is replaced by the picture";
}

// The pictures of the S-box, P-box and key-space analyses, drawn by the test program from
// data of its own.
TEST_F(PictureTest, AnalysisPicturesAreValidTheSameOnEveryRunAndDifferByData) {
    struct drawing {
        std::vector<std::string> args; // the probe's arguments after the file
        size expected;
    };
    const size sbox_size{1728, 780};
    const size pbox_size{660, 450};
    const size keys_size{800, 540};
    std::vector<std::string> many_steps = {"keys"};
    for (unsigned n = 65535; n > 0; n = n * 3 / 4) {
        many_steps.push_back(std::to_string(n));
    }
    std::vector<std::string> pairs_256 = {"keys"};
    for (unsigned i = 0; i < 256; ++i) {
        pairs_256.push_back(std::to_string(i < 3 ? 256 >> (4 * i) : 1));
    }
    // Frequencies: a ciphertext of a few bytes and its decipherment, and one of every byte
    // value once, which has no most frequent byte.
    std::vector<std::string> few = {"text", "4660"};
    std::vector<std::string> flat = {"text", "0"};
    for (unsigned half = 0; half < 2; ++half) {
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned from = half == 0 ? 0x9C : ' ';
            few.push_back(std::to_string(b == from ? 40 : b == from + 1 ? 7 : b == 0xFF ? 1 : 0));
            flat.push_back("1");
        }
    }
    const drawing drawings[] = {
        // The identity S-box: its DDT is 16 on the diagonal, its LAT 8 and its BCT 16
        // everywhere; the sample S-box spreads them out.
        {{"sbox", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14",
          "15"},
         sbox_size},
        {{"sbox", "0", "11", "2", "9", "14", "4", "7", "6", "12", "15", "1", "10", "13", "8", "5",
          "3"},
         sbox_size},
        // Tables that are no permutation, drawn without their BCT: two values twice, and one
        // value everywhere.
        {{"sbox", "0", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13",
          "13"},
         sbox_size},
        {{"sbox", "3", "3", "3", "3", "3", "3", "3", "3", "3", "3", "3", "3", "3", "3", "3", "3"},
         sbox_size},
        // P-boxes that keep each nibble, swap the nibbles, and mix them.
        {{"pbox", "0", "1", "2", "3", "4", "5", "6", "7"}, pbox_size},
        {{"pbox", "4", "5", "6", "7", "0", "1", "2", "3"}, pbox_size},
        {{"pbox", "2", "7", "1", "5", "6", "4", "0", "3"}, pbox_size},
        // Key counts: the usual fall to one key, pairs that no key fits, no pair at all, and
        // more pairs than the points can be labelled for.
        {{"keys", "256", "2", "1"}, keys_size},
        {{"keys", "300", "0"}, keys_size},
        {{"keys"}, keys_size},
        {many_steps, keys_size},
        {pairs_256, keys_size},
        {few, {900, 830}},
        {flat, {900, 830}},
    };
    std::set<std::string> pictures;
    for (const drawing &d : drawings) {
        for (const char *name : {"a.png", "a.svg"}) {
            std::string printed;
            const std::string bytes = picture_twice(
                [&](const std::string &path) {
                    std::vector<std::string> a = d.args;
                    a.insert(a.begin() + 1, path);
                    return probe(a);
                },
                dir / name, d.expected, &printed);
            if (name[2] == 'p') {
                pictures.insert(bytes);
            }
        }
    }
    EXPECT_EQ(pictures.size(), std::size(drawings));
    // Refused like the commands' pictures.
    const test::run_result r =
        probe({"pbox", dir / "p.bmp", "0", "1", "2", "3", "4", "5", "6", "7"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "spnlab: " + dir / "p.bmp" +
                         ": not a picture name: give one ending in .png or .svg\n");
    EXPECT_FALSE(test::exists(dir / "p.bmp"));
}

// sbox, pbox and attack (with --known or without) draw the analyses they print: valid pictures, the
// same on every run, the text as it is without a picture, and the same picture as the test program
// draws from the numbers the command prints, so the command hands the drawing its own data.
TEST_F(PictureTest, AnalysisCommandsDrawWhatTheyPrint) {
    const std::string e = EXAMPLES_DIR;
    ASSERT_EQ(test::run({TEXTSEAL_PATH, e + "/key.txt", e + "/subst.txt", e + "/perm.txt",
                         e + "/plain.txt", dir / "sealed"})
                  .status,
              0);
    // The sample tables, and the key counts of the known-plaintext search, as --json says.
    const std::vector<std::string> subst = {"0",  "11", "2", "9",  "14", "4", "7", "6",
                                            "12", "15", "1", "10", "13", "8", "5", "3"};
    const std::vector<std::string> perm = {"2", "7", "1", "5", "6", "4", "0", "3"};
    const test::run_result known =
        lab({"attack", "-c", e, "--json", "--known", e + "/plain.txt", dir / "sealed"});
    ASSERT_EQ(known.status, 0) << known.err;
    const std::size_t at = known.out.find("\"left_after\":[");
    ASSERT_NE(at, std::string::npos) << known.out;
    std::vector<std::string> left = {"keys"};
    std::istringstream counts(known.out.substr(at + 14, known.out.find(']', at) - at - 14));
    for (std::string n; std::getline(counts, n, ',');) {
        left.push_back(n);
    }
    struct command_case {
        std::vector<std::string> args;  // the command, before --picture
        std::vector<std::string> probe; // the same drawing through the test program
        size expected;
    };
    std::vector<std::string> sbox_probe = {"sbox"};
    sbox_probe.insert(sbox_probe.end(), subst.begin(), subst.end());
    std::vector<std::string> pbox_probe = {"pbox"};
    pbox_probe.insert(pbox_probe.end(), perm.begin(), perm.end());
    // A table that is no permutation, read by sbox through -s, in both forms.
    const std::vector<std::string> twice = {"0", "0", "1", "2",  "3",  "4",  "5",  "6",
                                            "7", "8", "9", "10", "11", "12", "13", "13"};
    std::string twice_text;
    std::string twice_raw;
    for (const std::string &v : twice) {
        twice_text += v + " ";
        twice_raw += static_cast<char>(std::stoi(v));
    }
    test::write_file(dir / "twice.txt", twice_text + "\n");
    test::write_file(dir / "twice.bin", twice_raw);
    std::vector<std::string> twice_probe = {"sbox"};
    twice_probe.insert(twice_probe.end(), twice.begin(), twice.end());
    const command_case cases[] = {
        {{"sbox", "-c", e}, sbox_probe, {1728, 780}},
        {{"sbox", "-s", dir / "twice.txt"}, twice_probe, {1728, 780}},
        {{"sbox", "--raw", "-s", dir / "twice.bin"}, twice_probe, {1728, 780}},
        {{"pbox", "-c", e}, pbox_probe, {660, 450}},
        {{"attack", "-c", e, "--known", e + "/plain.txt", dir / "sealed"}, left, {800, 540}},
    };
    for (const command_case &c : cases) {
        for (const char *name : {"a.png", "a.svg"}) {
            std::string printed;
            const std::string bytes = picture_twice(
                [&](const std::string &path) {
                    std::vector<std::string> a = c.args;
                    a.insert(a.end(), {"--picture", path});
                    return lab(a);
                },
                dir / name, c.expected, &printed);
            EXPECT_EQ(printed, lab(c.args).out) << c.args[0];
            std::vector<std::string> p = c.probe;
            p.insert(p.begin() + 1, dir / "probe.png");
            if (name[2] == 'p') {
                ASSERT_EQ(probe(p).status, 0) << c.args[0];
                EXPECT_TRUE(test::read_file(dir / "probe.png") == bytes) << c.args[0];
            }
        }
    }
    // The ciphertext-only search draws the byte counts of the ciphertext and of its best
    // decipherment (under the sample key, the sample text's own), counted here.
    const test::run_result best = lab({"attack", "-c", e, "--json", dir / "sealed"});
    ASSERT_EQ(best.status, 0) << best.err;
    const std::size_t key_at = best.out.find("\"key\":");
    ASSERT_NE(key_at, std::string::npos);
    std::vector<std::string> text_probe = {"text",
                                           std::to_string(std::stoul(best.out.substr(key_at + 6)))};
    for (const std::string &file : {dir / "sealed", e + "/plain.txt"}) {
        unsigned long counts[256] = {};
        for (char c : test::read_file(file)) {
            ++counts[static_cast<unsigned char>(c)];
        }
        for (unsigned long n : counts) {
            text_probe.push_back(std::to_string(n));
        }
    }
    EXPECT_EQ(text_probe[1], "6699"); // 0x1A2B, the sample key
    for (const char *name : {"t.png", "t.svg"}) {
        std::string printed;
        const std::vector<std::string> args = {"attack", "-c", e, dir / "sealed"};
        const std::string bytes = picture_twice(
            [&](const std::string &path) {
                std::vector<std::string> a = args;
                a.insert(a.end(), {"--picture", path});
                return lab(a);
            },
            dir / name, {900, 830}, &printed);
        EXPECT_EQ(printed, lab(args).out);
        if (name[2] == 'p') {
            std::vector<std::string> p = text_probe;
            p.insert(p.begin() + 1, dir / "probe.png");
            ASSERT_EQ(probe(p).status, 0);
            EXPECT_TRUE(test::read_file(dir / "probe.png") == bytes);
        }
    }
}

// avalanche draws what it prints: valid pictures, the same on every run, the text as it is
// without a picture, and the picture that the test program draws from the command's JSON and
// its first line, for one key, every key and a seeded sample, 8 and 16 bits.
TEST_F(PictureTest, AvalanchePicturesAreWhatTheCommandPrints) {
    const std::string e = EXAMPLES_DIR;
    const std::string identity_dir = identity();
    struct avalanche_case {
        std::vector<std::string> args; // after the command
        std::vector<const char *> names;
    };
    // The counts over many keys take a moment: those cases draw one format.
    const avalanche_case cases[] = {
        {{"-c", e}, {"a.png", "a.svg"}},
        {{"-c", e, "--raw"}, {"a.png", "a.svg"}},
        {{"-c", identity_dir}, {"a.png"}},
        {{"-c", e, "--all-keys"}, {"a.png"}},
        {{"--network", "heys", "--all-keys"}, {"a.png", "a.svg"}},
        {{"--network", "heys", "--all-keys", "--seed", "5"}, {"a.png"}},
        {{"-c", e, "--json"}, {"a.png"}},
    };
    const size avalanche_size{1160, 680};
    std::set<std::string> pictures;
    for (const avalanche_case &c : cases) {
        std::vector<std::string> args = {"avalanche"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> text = args;
        std::erase(text, "--json");
        const std::string printed_text = lab(text).out;
        std::vector<std::string> json = text;
        json.push_back("--json");
        const std::string printed_json = lab(json).out;
        for (const char *name : c.names) {
            std::string printed;
            const std::string bytes = picture_twice(
                [&](const std::string &path) {
                    std::vector<std::string> a = args;
                    a.insert(a.end(), {"--picture", path});
                    return lab(a);
                },
                dir / name, avalanche_size, &printed);
            EXPECT_EQ(printed, text == args ? printed_text : printed_json) << c.args.back();
            if (name[2] != 'p') {
                continue;
            }
            pictures.insert(bytes);
            const std::string title = printed_text.substr(0, printed_text.find('\n'));
            const test::run_result drawn =
                probe({"avalanche", dir / "probe.png", title, printed_json});
            ASSERT_EQ(drawn.status, 0) << drawn.err;
            EXPECT_TRUE(test::read_file(dir / "probe.png") == bytes) << c.args.back();
        }
    }
    // --json changes what is printed, not the picture.
    EXPECT_EQ(pictures.size(), std::size(cases) - 1);
    const test::run_result r = lab({"avalanche", "-c", e, "--picture", dir / "a.gif"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "spnlab: --picture: " + dir / "a.gif" +
                         " is not a picture name: give one ending in .png or .svg\n"
                         "Usage: spnlab avalanche [OPTIONS]\n");
}

} // namespace
