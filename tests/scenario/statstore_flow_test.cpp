// The statistics folder in the whole program: the first save of an empty
// boot medium, a drive that changed places finding its file, and a boot
// medium that refuses writing, alone or with the current drive.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "logs/Logs.h"
#include "state/AppGlobals.h"
#include "platform/dos/Dos.h"
#include "support/Scenario.h"
#include "support/LogText.h"

namespace {

constexpr int Enter = 13;
constexpr int Esc = 27;

const char* const SmallDrive = R"({"sectors": 52000, "interface": "ATA", "model": "KV STORE SMALL",
  "defects": [{"first": 5000, "kind": "bad"}]})";
const char* const LargeDrive = R"({"sectors": 160086528, "interface": "ATA", "model": "KV STORE LARGE"})";

// One drive (any key takes it), prescan, from sector 0.
const std::vector<int> PrescanFromZero = {Enter, '1', Enter, '1', Enter};

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}


TEST(StatisticsStoreScenario, FirstScanOfAnEmptyBootMediumMakesTheFolder) {
  RunScenario([](Scenario& s) {
    bool ended = false;
    s.AddDrive(SmallDrive);
    s.Keys(PrescanFromZero);
    s.Then([&] {  // the end-of-scan statistics
      ended = true;
      EXPECT_EQ(Names(s.BootFolder() + "/HDDSTAT"), std::vector<std::string>{"HDD1.log"});
      const std::string saved = ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log"));
      EXPECT_EQ(saved, ReadWholeFile(s.WorkFile("result.log")));
      EXPECT_EQ(saved.rfind("0=S1\r\n", 0), 0u);
      EXPECT_NE(saved.find("\r\n51999=L1\r\n\r\n"), std::string::npos);
      EXPECT_NE(saved.find("在 52000 扇区   "), std::string::npos);
      EXPECT_STREQ(DriveMapFilePath, "C:\\HDDSTAT\\HDD1.log");
      s.Keys(std::vector<int>{Esc});
    });
    EXPECT_EQ(s.Run(), 0);
    EXPECT_TRUE(ended);
  });
}

// The large drive was number 1 at the last run (its file is HDD1.log) and is
// number 2 now, behind the small drive.
TEST(StatisticsStoreScenario, DriveThatChangedPlacesAdoptsItsFile) {
  RunScenario([](Scenario& s) {
    s.AddDrive(SmallDrive);
    s.AddDrive(LargeDrive);
    std::filesystem::create_directories(s.BootFile("HDDSTAT"));
    const std::string large = "0=S1\r\n700=B2\r\n999=L1\r\n\r\nHDD 1: 76 Gb 共 160086528 扇区     KV STORE LARGE" +
                              std::string(26, ' ') + "\r\nTermination:\r\n0\r\n0\r\n0\r\n0\r\nLog Created=Mon Dec 01 03:16:14 2025";
    WriteWholeFile(s.BootFile("HDDSTAT/HDD1.log"), large);
    s.Keys(std::vector<int>{'2', Enter});
    ASSERT_EQ(s.Run(), Scenario::Waiting);  // the main menu of the large drive
    EXPECT_NE(s.Text(13).find("HDD 2"), std::string::npos) << s.Dump();
    EXPECT_EQ(Names(s.BootFolder() + "/HDDSTAT"), std::vector<std::string>{"HDD2.log"});
    EXPECT_EQ(ReadWholeFile(s.BootFile("HDDSTAT/HDD2.log")), large);
    EXPECT_STREQ(DriveMapFilePath, "C:\\HDDSTAT\\HDD2.log");
    EXPECT_EQ(BodyOf(ReadWholeFile(s.WorkFile("result.log"))), "0=S1\r\n700=B2\r\n999=L1\r\n");
  });
}

TEST(StatisticsStoreScenario, RefusingBootMediumSavesOnTheCurrentDrive) {
  RunScenario([](Scenario& s) {
    bool ended = false;
    s.AddDrive(SmallDrive);
    s.Keys(PrescanFromZero);
    DosSetWriteProtected('C', true);
    s.Then([&] {
      ended = true;
      EXPECT_FALSE(std::filesystem::exists(s.BootFile("HDDSTAT")));
      EXPECT_EQ(ReadWholeFile(s.WorkFile("HDDSTAT/HDD1.log")), ReadWholeFile(s.WorkFile("result.log")));
      EXPECT_STREQ(DriveMapFilePath, "D:\\HDDSTAT\\HDD1.log");
      EXPECT_EQ(s.Text(2).find("Statistics reports have not been processed successfully!"), std::string::npos);
      s.Keys(std::vector<int>{Esc});
    });
    EXPECT_EQ(s.Run(), 0);
    EXPECT_TRUE(ended);
  });
}

// Refused on the current drive too, the save is given up: the scan's screens
// show the note and wait for a key before the end-of-scan statistics.
TEST(StatisticsStoreScenario, RefusedEverywhereTheScreensShowTheNote) {
  RunScenario([](Scenario& s) {
    bool noted = false, ended = false;
    s.AddDrive(SmallDrive);
    s.Keys(PrescanFromZero);
    DosSetWriteProtected('C', true);
    std::filesystem::create_directories(s.WorkFile("HDDSTAT"));
    std::filesystem::permissions(s.WorkFile("HDDSTAT"), std::filesystem::perms::owner_write |
                                 std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    s.Then([&] {
      noted = true;
      EXPECT_EQ(s.Text(2, 2, 56), "Statistics reports have not been processed successfully!") << s.Dump();
      s.Keys(std::vector<int>{' '});
    });
    s.Then([&] {
      ended = true;
      EXPECT_EQ(s.Text(2).find("Statistics reports have not been processed successfully!"), std::string::npos);
      EXPECT_FALSE(std::filesystem::exists(s.WorkFile("HDDSTAT/HDD1.log")));
      s.Keys(std::vector<int>{Esc});
    });
    EXPECT_EQ(s.Run(), 0);
    EXPECT_TRUE(noted && ended);
    std::filesystem::permissions(s.WorkFile("HDDSTAT"), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
  });
}

// A drive that names itself by a serial no other attached drive gives owns
// its slot: the slot file of another serial is kept apart, not merged. A
// placeholder serial, or one two attached drives share, is not trusted and
// the sector count decides, as for a drive without a serial.
TEST(StatisticsStoreScenario, SlotGoesByTheSerialOnlyWhenItCanBeTrusted) {
  struct Case {
    const char* name;
    std::vector<std::string> serials;  // of the attached drives, all of one model and size
    bool keptApart;                    // the slot file is another drive's
    const char* note;
  };
  const Case cases[] = {
      {"own serial", {"TWIN-B"}, true, "HDD1.log belongs to another drive (serial TWIN-A); it is kept as "},
      {"placeholder", {"00000000"}, false, "drive 1 gives the placeholder serial \"00000000\", which is not trusted"},
      {"blank bridge", {"--"}, false, "drive 1 gives the placeholder serial \"--\""},
      {"counting digits", {"0123456789"}, false, "drive 1 gives the placeholder serial \"0123456789\""},
      {"counting hex digits", {"3456789abcdef"}, false, "drive 1 gives the placeholder serial \"3456789abcdef\""},
      {"unfilled field", {"Default string"}, false, "drive 1 gives the placeholder serial \"Default string\""},
      {"own serial with counting digits", {"S1234567"}, true, "HDD1.log belongs to another drive (serial TWIN-A)"},
      {"shared", {"TWIN-B", "TWIN-B"}, false, "drive 1 gives the serial \"TWIN-B\", as drive 2 does, which is not trusted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunScenario([&](Scenario& s) {
      ScreenLanguage = Language::English;
      for (const std::string& serial : c.serials)
        s.AddDrive(R"({"sectors": 52000, "interface": "ATA", "model": "KV TWIN", "serial": ")" + serial + R"("})");
      std::filesystem::create_directories(s.BootFile("HDDSTAT"));
      const std::string twinA = "0=S1\r\n700=B2\r\n51999=L1\r\n\r\nHDD 1: 26 Mb 在 52000 扇区   KV TWIN" +
                                std::string(33, ' ') + "\r\nLog Created=Mon Dec 01 03:16:14 2025";
      WriteWholeFile(s.BootFile("HDDSTAT/HDD1.log"), twinA);
      WriteWholeFile(s.BootFile("HDDSTAT/~HDD1.own"), "serial TWIN-A");
      s.Keys(std::vector<int>{'1', Enter});
      ASSERT_EQ(s.Run(), Scenario::Waiting) << s.Dump();  // the drive's main menu
      bool told = false;
      for (const std::string& note : ClosingNotes()) told = told || note.find(c.note) != std::string::npos;
      EXPECT_TRUE(told) << (ClosingNotes().empty() ? "no note" : ClosingNotes().back());
      std::vector<std::string> kept;
      for (const std::string& name : Names(s.BootFolder() + "/HDDSTAT"))
        if (name.rfind("~KEPT", 0) == 0) kept.push_back(name);
      if (c.keptApart) {
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(ReadWholeFile(s.BootFile("HDDSTAT/" + kept[0])), twinA);
        EXPECT_FALSE(std::filesystem::exists(s.BootFile("HDDSTAT/HDD1.log")));
        EXPECT_EQ(BodyOf(ReadWholeFile(s.WorkFile("result.log"))).find("700="), std::string::npos);
      } else {
        EXPECT_TRUE(kept.empty());
        EXPECT_EQ(ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log")), twinA);
        EXPECT_NE(BodyOf(ReadWholeFile(s.WorkFile("result.log"))).find("700=B2\r\n"), std::string::npos);
      }
      ScreenLanguage = Language::Chinese;
    });
  }
}

// Every file under `folder`, by its path inside it, with its content.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), folder).string()] = ReadWholeFile(entry.path().string());
  return files;
}

// The name a drive's statistics are kept under while another drive holds its
// slot.
std::string KeptName(const std::string& Identity) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (unsigned char c : Identity) hash = (hash ^ c) * 0x100000001B3ull;
  char name[32];
  std::snprintf(name, sizeof name, "~KEPT%016llX.log", static_cast<unsigned long long>(hash));
  return name;
}

// The side files of a slot go aside with the history they belong to and
// come back with it: a drive new to the slot starts without the other's, and
// one that comes back finds its own, also where a cut fell between moving
// the history and its side files. Without a trusted serial nothing moves.
TEST(StatisticsStoreScenario, SideFilesGoAndComeBackWithTheirHistory) {
  const std::string line = "\r\n\r\nHDD 1: 26 Mb 在 52000 扇区   KV TWIN" + std::string(33, ' ') +
                           "\r\nLog Created=Mon Dec 01 03:16:14 2025";
  const std::string logA = "0=S1\r\n700=B2\r\n51999=L1" + line, logB = "0=S1\r\n900=B1\r\n51999=L1" + line;
  const std::string a = KeptName("serial TWIN-A"), b = KeptName("serial TWIN-B");
  using Files = std::map<std::string, std::string>;
  // The side files of statistics file `name`, each holding `whose` and its kind.
  auto side = [](const std::string& name, const std::string& whose) {
    Files files;
    for (const char* kind : {".latency.json", ".smart-before.json", ".smart-after.json"})
      files["side/" + name + kind] = whose + kind;
    return files;
  };
  auto with = [](Files files, const Files& more) {
    files.insert(more.begin(), more.end());
    return files;
  };
  struct Case {
    const char* name;
    const char* serial;  // of the drive in slot 1 now; "" for none
    Files before, after;
  };
  const Case cases[] = {
      {"a new drive in a twin's slot", "TWIN-B",
       with({{"HDD1.log", logA}, {"~HDD1.own", "serial TWIN-A"}}, side("HDD1.log", "A")),
       with({{a, logA}}, side(a, "A"))},
      {"a drive back in a twin's slot", "TWIN-B",
       with(with({{"HDD1.log", logA}, {"~HDD1.own", "serial TWIN-A"}, {b, logB}}, side("HDD1.log", "A")), side(b, "B")),
       with(with({{a, logA}, {"HDD1.log", logB}, {"~HDD1.own", "serial TWIN-B"}}, side(a, "A")), side("HDD1.log", "B"))},
      {"cut after the side files went aside", "TWIN-B",
       with({{"HDD1.log", logA}, {"~HDD1.own", "serial TWIN-A"}}, side(a, "A")), with({{a, logA}}, side(a, "A"))},
      {"cut after the history came back", "TWIN-B",
       with({{"HDD1.log", logB}, {"~HDD1.own", "serial TWIN-B"}}, side(b, "B")),
       with({{"HDD1.log", logB}, {"~HDD1.own", "serial TWIN-B"}}, side("HDD1.log", "B"))},
      {"the slot's owner without its history", "TWIN-B", with({{"~HDD1.own", "serial TWIN-A"}}, side("HDD1.log", "A")),
       with({{"~HDD1.own", "serial TWIN-A"}}, side(a, "A"))},
      {"no serial", "", with({{"HDD1.log", logA}, {b, logB}}, side("HDD1.log", "A")),
       with({{"HDD1.log", logA}, {b, logB}}, side("HDD1.log", "A"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunScenario([&](Scenario& s) {
      const std::string serial = *c.serial ? std::string(R"(, "serial": ")") + c.serial + "\"" : "";
      s.AddDrive(R"({"sectors": 52000, "interface": "ATA", "model": "KV TWIN")" + serial + "}");
      std::filesystem::create_directories(s.BootFile("HDDSTAT/side"));
      for (const auto& [path, content] : c.before) WriteWholeFile(s.BootFile("HDDSTAT/" + path), content);
      s.Keys(std::vector<int>{'1', Enter});
      ASSERT_EQ(s.Run(), Scenario::Waiting) << s.Dump();  // the drive's main menu
      EXPECT_EQ(Tree(s.BootFile("HDDSTAT")), c.after);
    });
  }
}

// Two attached drives of one serial that their WWNs tell apart (the
// namespaces of one NVMe controller) each own their slot; one of them without
// a WWN leaves both untrusted.
TEST(StatisticsStoreScenario, DrivesOfOneSerialAreToldApartByTheirWwns) {
  const struct {
    const char* otherWwn;
    bool trusted;
  } cases[] = {{"5000C500FFFFFFFF", true}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.otherWwn);
    RunScenario([&](Scenario& s) {
      ScreenLanguage = Language::English;
      const std::string drive = R"({"sectors": 52000, "interface": "ATA", "model": "KV TWIN", "serial": "TWIN-B")";
      s.AddDrive(drive + R"(, "wwn": "5000C500A1B2C3D4"})");
      s.AddDrive(drive + (*c.otherWwn ? std::string(R"(, "wwn": ")") + c.otherWwn + "\"}" : "}"));
      std::filesystem::create_directories(s.BootFile("HDDSTAT"));
      WriteWholeFile(s.BootFile("HDDSTAT/HDD1.log"), "0=S1\r\n700=B2\r\n51999=L1\r\n\r\nHDD 1: 26 Mb 在 52000 扇区   KV TWIN" +
                                                      std::string(33, ' ') + "\r\nLog Created=Mon Dec 01 03:16:14 2025");
      WriteWholeFile(s.BootFile("HDDSTAT/~HDD1.own"), "serial TWIN-A");
      s.Keys(std::vector<int>{'1', Enter});
      ASSERT_EQ(s.Run(), Scenario::Waiting) << s.Dump();
      bool shared = false;
      for (const std::string& note : ClosingNotes()) shared = shared || note.find("as drive 2 does") != std::string::npos;
      EXPECT_EQ(shared, !c.trusted);
      EXPECT_EQ(std::filesystem::exists(s.BootFile("HDDSTAT/HDD1.log")), !c.trusted) << "kept apart when trusted";
      ScreenLanguage = Language::Chinese;
    });
  }
}

// An owner written before the drive's WWN could be read (NVMe drives named
// by their serial alone) is the same drive once it gives the WWN; a drive of
// the same serial with another WWN is not.
TEST(StatisticsStoreScenario, OwnerWithoutWwnIsTheDriveOfThatSerial) {
  const struct {
    const char* owner;
    const char* wwn;
    bool keptApart;
  } cases[] = {
      {"serial TWIN-A", "5000C500A1B2C3D4", false},
      {"serial TWIN-A, WWN 5000C500A1B2C3D4", "5000C500A1B2C3D4", false},
      {"serial TWIN-A, WWN 5000C500A1B2C3D4", "5000C500FFFFFFFF", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.owner) + " / " + c.wwn);
    RunScenario([&](Scenario& s) {
      s.AddDrive(std::string(R"({"sectors": 52000, "interface": "ATA", "model": "KV TWIN", "serial": "TWIN-A", "wwn": ")") +
                 c.wwn + R"("})");
      std::filesystem::create_directories(s.BootFile("HDDSTAT"));
      const std::string twinA = "0=S1\r\n700=B2\r\n51999=L1\r\n\r\nHDD 1: 26 Mb 在 52000 扇区   KV TWIN" +
                                std::string(33, ' ') + "\r\nLog Created=Mon Dec 01 03:16:14 2025";
      WriteWholeFile(s.BootFile("HDDSTAT/HDD1.log"), twinA);
      WriteWholeFile(s.BootFile("HDDSTAT/~HDD1.own"), c.owner);
      s.Keys(std::vector<int>{'1', Enter});
      ASSERT_EQ(s.Run(), Scenario::Waiting) << s.Dump();
      EXPECT_EQ(std::filesystem::exists(s.BootFile("HDDSTAT/HDD1.log")), !c.keptApart);
      EXPECT_EQ(BodyOf(ReadWholeFile(s.WorkFile("result.log"))).find("700=B2\r\n") != std::string::npos, !c.keptApart);
    });
  }
}

}  // namespace
