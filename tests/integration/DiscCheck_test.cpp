// The disc check (`vidorra-cli check`) on a built disc and its image, on a folder made by
// dvdauthor, and on copies of the built disc damaged one fault at a time: each fault is
// named and makes the check fail, and the image and burn commands refuse such a folder.

#include "DiscHelpers.h"

#include "burning/DiscCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace disc;

namespace {

// The source for both the built disc and the dvdauthor folder: three seconds of test picture at
// 320x240 and 25 fps, with a 440 Hz tone encoded as AAC.
const Clip kCheckClip("check_clip.mp4",
                      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i "
                      "sine=frequency=440:duration=3 -c:v libx264 -preset ultrafast -c:a aac");

// Offsets into VOBs and IFOs are counted in sectors of this many bytes.
constexpr size_t kSector = 2048;

// Reads four bytes most significant first, as DVD structures store them; bytes 00 00 01 BB give
// 0x1BB.
uint32_t be32(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
// Writes v most significant byte first, so be32 at the same offset reads v back.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
// Truncates the file and replaces its whole content with bytes.
void writeFile(const fs::path &file, const std::vector<uint8_t> &bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A disc with one title of video, stereo audio and a subtitle stream, built once.
const fs::path &builtDisc() {
  // A function-local static, so the lambda runs only on the first call and every test shares this
  // folder; tests that damage it must work on a copy.
  static const fs::path disc = [] {
    const fs::path out = discFolder("Check Disc");
    const RunResult r = sharedBuild(out, [](const fs::path &folder) {
      const fs::path src = freshDir("check-source");
      fs::create_directories(src);
      // The subtitle gives the disc a sub-picture stream, which the spu-size case below looks for.
      writeText(src / "clip.srt", "1\n00:00:00,200 --> 00:00:02,500\nA line of text\nand a second one\n\n");
      return runCli({"build", "-o", folder.string(), kCheckClip.path().string(), "--subtitle",
                     (src / "clip.srt").string()});
    });
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void, and this lambda returns the path.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return out;
  }();
  return disc;
}

// The caller keeps sector below vob.size() / kSector, because nothing here checks the bounds.
bool isNav(const std::vector<uint8_t> &vob, size_t sector) {
  const size_t o = sector * kSector;
  // A NAV pack has a system header at 0x0E, a PCI packet (private stream 2, sub-stream 0) at 0x26
  // and a DSI packet (sub-stream 1) at 0x400.
  return be32(vob, o + 0x0E) == 0x000001BB && be32(vob, o + 0x26) == 0x000001BF && vob[o + 0x2C] == 0 &&
         be32(vob, o + 0x400) == 0x000001BF && vob[o + 0x406] == 1;
}

// Offset of the first PES payload of stream `id` (with `sub` as its first byte for private
// stream 1, and a time stamp when `withPts`) at or after sector `from`; 0 when none.
size_t findPayload(const std::vector<uint8_t> &vob, uint8_t id, int sub, bool withPts, size_t from = 0) {
  for (size_t s = from; s < vob.size() / kSector; ++s) {
    const size_t p = s * kSector;
    // The pack header is 14 bytes plus the stuffing count in the low three bits of byte 13; with
    // byte 13 = 0xF8 the first PES packet starts at p + 14.
    size_t at = p + 14 + (vob[p + 13] & 7);
    // Walks the PES packets of this sector for as long as a 00 00 01 prefix is found and the
    // nine-byte header stays inside the sector.
    while (at + 9 < p + kSector && be32(vob, at) >> 8 == 1) {
      // PES_packet_length counts the bytes after the length field, which is why the next packet
      // begins at at + 6 + length.
      const size_t length = size_t(vob[at + 4]) << 8 | vob[at + 5];
      // The payload follows the nine fixed header bytes and the header data, whose length is byte
      // 8.
      const size_t payload = at + 9 + vob[at + 8];
      // A negative sub accepts any first byte; bit 0x80 of byte 7 flags a PTS.
      if (vob[at + 3] == id && (sub < 0 || vob[payload] == sub) && (!withPts || (vob[at + 7] & 0x80)))
        return payload;
      at += 6 + length;
    }
  }
  // 0 can serve as "none" because a payload always lies after the pack and PES headers.
  return 0;
}

void putScr(std::vector<uint8_t> &vob, size_t pack, uint64_t ticks) {
  // Splits 27 MHz ticks into the 90 kHz base and its 0..299 extension; 300 ticks give base 1 and
  // ext 0, written as 44 00 04 00 0C 01.
  const uint64_t base = ticks / 300, ext = ticks % 300;
  uint8_t *p = vob.data() + pack + 4;
  // 0x44 and the 0x04 and 0x01 bits set the '01' prefix and the marker bits between the fields of
  // the MPEG-2 pack header.
  p[0] = uint8_t(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 0x03));
  p[1] = uint8_t(base >> 20);
  p[2] = uint8_t(((base >> 12) & 0xF8) | 0x04 | ((base >> 13) & 0x03));
  p[3] = uint8_t(base >> 5);
  p[4] = uint8_t(((base << 3) & 0xF8) | 0x04 | ((ext >> 7) & 0x03));
  p[5] = uint8_t(((ext << 1) & 0xFE) | 0x01);
}
// Inverse of putScr: pack is the byte offset of the pack's start, and the value comes back in 27
// MHz ticks.
uint64_t scrOf(const std::vector<uint8_t> &vob, size_t pack) {
  const uint8_t *p = vob.data() + pack;
  const uint64_t base = (uint64_t(p[4] & 0x38) << 27) | (uint64_t(p[4] & 0x03) << 28) |
                        (uint64_t(p[5]) << 20) | (uint64_t(p[6] & 0xF8) << 12) |
                        (uint64_t(p[6] & 0x03) << 13) | (uint64_t(p[7]) << 5) | (uint64_t(p[8]) >> 3);
  return base * 300 + ((uint64_t(p[8] & 0x03) << 7) | (p[9] >> 1));
}

// A change of an IFO made in its BUP too, so that only the change itself is a fault.
void patchIfoAndBup(const fs::path &videoTs, const std::string &stem,
                    const std::function<void(std::vector<uint8_t> &)> &change) {
  // The same change goes into both files so that the IFO and its backup still agree.
  for (const char *ext : {".IFO", ".BUP"}) {
    std::vector<uint8_t> ifo = readFile(videoTs / (stem + ext));
    change(ifo);
    writeFile(videoTs / (stem + ext), ifo);
  }
}

// Only the title set's first VOB is rewritten.
void patchVob(const fs::path &videoTs, const std::function<void(std::vector<uint8_t> &)> &change) {
  std::vector<uint8_t> vob = readFile(videoTs / "VTS_01_1.VOB");
  change(vob);
  writeFile(videoTs / "VTS_01_1.VOB", vob);
}

} // namespace

TEST(DiscCheck, BuiltDiscAndItsImageHaveNoError) {
  const fs::path disc = builtDisc();
  const RunResult r = runCli({"check", disc.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("0 errors"), std::string::npos) << r.out;

  // The image command runs the check first; the image reads as the folder does.
  const fs::path iso = workDir() / "discs" / "check-disc.iso";
  // Creates the discs folder, since the image is written inside it.
  fs::create_directories(iso.parent_path());
  const RunResult image = runCli({"image", disc.string(), "-o", iso.string()});
  ASSERT_EQ(image.exitCode, 0) << image.err;
  // The check reads the ISO directly, and its warnings must match those of the folder it came
  // from.
  const TDiscCheckReport report = CheckDisc(iso);
  EXPECT_EQ(report.Errors(), 0) << report.Text();
  EXPECT_EQ(report.Warnings(), CheckDisc(disc).Warnings()) << report.Text();
}

TEST(DiscCheck, DvdauthorFolderHasNoError) {
  const fs::path dir = freshDir("check-dvdauthor");
  fs::create_directories(dir);
  const fs::path mpg = dir / "title.mpg";
  // The first two seconds are converted into a PAL DVD program stream for dvdauthor to author.
  ASSERT_EQ(run("ffmpeg -nostdin -v error -y -i '" + kCheckClip.path().string() + "' -t 2 -target pal-dvd '" +
                mpg.string() + "'")
                .exitCode,
            0);
  const fs::path other = dir / "Other Disc";
  // The first dvdauthor call adds the stream as a title; the second, with -T, writes the video
  // manager for the folder.
  const RunResult authored =
      run("VIDEO_FORMAT=PAL dvdauthor -o '" + other.string() + "' -t '" + mpg.string() +
          "' && VIDEO_FORMAT=PAL dvdauthor -o '" + other.string() + "' -T");
  ASSERT_EQ(authored.exitCode, 0) << authored.err;
  const TDiscCheckReport report = CheckDisc(other);
  EXPECT_EQ(report.Errors(), 0) << report.Text();
}

TEST(DiscCheck, EachDamageIsNamedAndFailsTheCheck) {
  const fs::path disc = builtDisc();
  const struct {
    const char *name;
    std::function<void(const fs::path &)> damage;
    const char *finding;
  } cases[] = {
      {"nav-address",
       [](const fs::path &v) {
         patchVob(v, [](std::vector<uint8_t> &vob) {
           size_t second = 0;
           // Starts at sector 1 and stops at the first NAV pack found, so the disc's first NAV
           // pack is never chosen.
           for (size_t s = 1; s < vob.size() / kSector && !second; ++s)
             second = isNav(vob, s) ? s : 0;
           ASSERT_GT(second, 0u);
           // Both self-addresses are moved five sectors on, so the pack no longer names its own
           // sector.
           put32(vob, second * kSector + 0x2D, uint32_t(second + 5));  // PCI NV_PCK_LBN
           put32(vob, second * kSector + 0x40B, uint32_t(second + 5)); // DSI NV_PCK_LBN
         });
       },
       "as its own"},
      {"bup-differs",
       [](const fs::path &v) {
         std::vector<uint8_t> bup = readFile(v / "VTS_01_0.BUP");
         // Only the BUP changes; its IFO stays as it was, so the two files differ at byte 0x300.
         bup[0x300] ^= 0x5A;
         writeFile(v / "VTS_01_0.BUP", bup);
       },
       "the backup differs"},
      {"spu-size",
       [](const fs::path &v) {
         patchVob(v, [](std::vector<uint8_t> &vob) {
           // First sub-picture unit of stream 0x20 that carries a time stamp.
           const size_t unit = findPayload(vob, 0xBD, 0x20, true);
           ASSERT_GT(unit, 0u) << "no sub-picture unit";
           // 60000 is 0xEA60, written big-endian as EA 60.
           vob[unit + 1] = 60000 >> 8; // SPDSZ, after the stream number byte
           vob[unit + 2] = 60000 & 0xFF;
         });
       },
       "a unit of 60000 bytes"},
      {"cell-outside",
       [](const fs::path &v) {
         // The file's length in sectors, so the cell is made to end 100 sectors past the VOB.
         const uint32_t sectors = uint32_t(fs::file_size(v / "VTS_01_1.VOB") / kSector);
         patchIfoAndBup(v, "VTS_01_0", [&](std::vector<uint8_t> &ifo) {
           // The pointer at 0xE0 is a sector number; multiplying by 2048 gives the table's byte
           // offset, and 8 + 8 skips the table header and the first entry's ids and start sector.
           const size_t cadt = size_t(be32(ifo, 0xE0)) * kSector; // VTS_C_ADT
           put32(ifo, cadt + 8 + 8, sectors + 100);               // first cell's last sector
         });
       },
       "lie outside"},
      {"gop-length",
       [](const fs::path &v) {
         patchVob(v, [](std::vector<uint8_t> &vob) {
           // The second GOP header becomes user data: its pictures join the first GOP.
           int seen = 0;
           for (size_t i = 0; i + 4 < vob.size(); ++i)
             if (vob[i] == 0 && vob[i + 1] == 0 && vob[i + 2] == 1 && vob[i + 3] == 0xB8 && ++seen == 2) {
               vob[i + 3] = 0xB2;
               return;
             }
           // FAIL is usable here because the lambda returns void; it is only reached when no
           // second GOP header was found.
           FAIL() << "fewer than two GOP headers";
         });
       },
       "a GOP of"},
      {"audio-channels",
       [](const fs::path &v) {
         patchIfoAndBup(v, "VTS_01_0", [](std::vector<uint8_t> &ifo) {
           // The low three bits of byte 5 of the first audio attribute hold the channel count
           // minus one; 5 claims six channels, and the other bits are kept.
           ifo[0x205] = uint8_t((ifo[0x205] & ~7) | 5); // audio stream 1: six channels
         });
       },
       "2 channel(s)"},
      {"mux-rate",
       [](const fs::path &v) {
         patchVob(v, [](std::vector<uint8_t> &vob) {
           // 200 packs from sector 100 at 40000 ticks each: 11.06 Mbit/s, still before the
           // SCR of the pack after them.
           const uint64_t start = scrOf(vob, 100 * kSector);
           // The last rewritten SCR, start + 199 × 40000, must stay under pack 300's, so the only
           // fault is the rate and not a clock going backwards.
           ASSERT_GT(scrOf(vob, 300 * kSector), start + 200 * 40000);
           // The loop starts at 1, so pack 100 keeps its SCR as the base.
           for (size_t i = 1; i < 200; ++i)
             putScr(vob, (100 + i) * kSector, start + i * 40000);
         });
       },
       "above 10.08 Mbit/s"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages its own fresh copy, so no fault carries over into another case.
    const fs::path copy = freshDir(std::string("check-damage-") + c.name);
    fs::create_directories(copy);
    fs::copy(disc / "VIDEO_TS", copy / "VIDEO_TS");
    c.damage(copy / "VIDEO_TS");
    const TDiscCheckReport report = CheckDisc(copy);
    EXPECT_GE(report.Errors(), 1) << report.Text();
    EXPECT_TRUE(report.Mentions(c.finding)) << report.Text();
    const RunResult r = runCli({"check", copy.string()});
    // Exit code 1 means the check found errors, while the usage errors below give 2.
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
  }
}

TEST(DiscCheck, ImageAndBurnRefuseADamagedFolderUnlessTold) {
  const fs::path disc = builtDisc();
  const fs::path copy = freshDir("check-refusal");
  fs::create_directories(copy);
  fs::copy(disc / "VIDEO_TS", copy / "VIDEO_TS");
  std::vector<uint8_t> bup = readFile(copy / "VIDEO_TS" / "VIDEO_TS.BUP");
  // A one-bit change in the manager's backup is the only fault in this copy.
  bup[0x300] ^= 0x01;
  writeFile(copy / "VIDEO_TS" / "VIDEO_TS.BUP", bup);

  const fs::path iso = workDir() / "discs" / "check-refused.iso";
  // Removed first, so the existence checks below depend only on this run.
  fs::remove(iso);
  RunResult r = runCli({"image", copy.string(), "-o", iso.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("error: VIDEO_TS.BUP, byte 0x300: the backup differs"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 error, 0 warnings"), std::string::npos) << r.err;
  // A refused image leaves no file behind.
  EXPECT_FALSE(fs::exists(iso));
  // --no-check skips the check and writes the image despite the fault.
  r = runCli({"image", copy.string(), "-o", iso.string(), "--no-check"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(iso));

  const fs::path burned = workDir() / "discs" / "check-refused-burn.iso";
  std::ofstream(burned).close(); // a file writer writes into an existing file
  // "stdio:" names a file as the burn device; a size that stays 0 shows nothing was written to it.
  r = runCli({"burn", copy.string(), "--device", "stdio:" + burned.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the backup differs"), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(burned), 0u);
}

TEST(DiscCheck, UsageErrors) {
  // Missing, surplus or unknown arguments give exit code 2.
  EXPECT_EQ(runCli({"check"}).exitCode, 2);
  EXPECT_EQ(runCli({"check", "a", "b"}).exitCode, 2);
  EXPECT_EQ(runCli({"check", "--frobnicate", "a"}).exitCode, 2);
  const RunResult missing = runCli({"check", (workDir() / "no-such-disc").string()});
  // A missing folder is reported as a finding with exit code 1, and the message goes to standard
  // output.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.out.find("no such folder"), std::string::npos) << missing.out;
}
