// SMART counts from recorded `smartctl --json` outputs, and their change
// before and after a scan as the report shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "report/Smart.h"
#include "report/ReportCommon.h"
#include "support/TempFolder.h"

namespace {

// Built from the path the compiler has for this source file, so the recordings must stay in
// golden/smart beside the folder of this test.
const std::filesystem::path Recorded = std::filesystem::path(__FILE__).parent_path() / "../golden/smart";

SmartCounts Parse(const std::string& name) { return ParseSmartctlJson(ReadWholeFile((Recorded / name).string())); }

// A count of -1 means the drive did not report it, which differs from a reported 0: the NVMe
// recording has a real spare of 0, while the ATA one leaves media errors and spare at -1.
TEST(SmartTest, RecordedOutputs) {
  const struct {
    const char* file;
    SmartCounts::Kind kind;
    const char* model;
    int64_t reallocated, pending, offline, media, spare;
  } cases[] = {
      // QEMU's SATA disk has attribute 5 only; its NVMe disk reports a spare of 0 %.
      {"qemu-ahci.json", SmartCounts::Kind::Ata, "QEMU-AHCI-DISK", 0, -1, -1, -1, -1},
      {"qemu-nvme.json", SmartCounts::Kind::Nvme, "QEMU NVMe Ctrl", -1, -1, -1, 0, 0},
      {"virtio-disk.json", SmartCounts::Kind::None, "", -1, -1, -1, -1, -1},
  };
  for (const auto& c : cases) {
    // The expectations below don't stop the loop, so the trace tells which recording a failure
    // belongs to.
    SCOPED_TRACE(c.file);
    const SmartCounts s = Parse(c.file);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.Model, c.model);
    EXPECT_EQ(s.Reallocated, c.reallocated);
    EXPECT_EQ(s.Pending, c.pending);
    EXPECT_EQ(s.OfflineUncorrectable, c.offline);
    EXPECT_EQ(s.MediaErrors, c.media);
    EXPECT_EQ(s.AvailableSpare, c.spare);
  }
  // A drive smartctl cannot read is told with smartctl's own words.
  EXPECT_EQ(Parse("virtio-disk.json").Note, "/dev/vda: Unable to detect device type");
  // Text that does not parse gives the kind None instead of an exception.
  EXPECT_EQ(ParseSmartctlJson("not json").kind, SmartCounts::Kind::None);
}

// Files of another shape than smartctl writes: no count is made up and
// nothing throws; the note says why there is nothing to compare.
TEST(SmartTest, OutputsOfUnexpectedShape) {
  const struct {
    const char* json;
    SmartCounts::Kind kind;
    int64_t reallocated;
    const char* note;
  } cases[] = {
      {R"({"smart_support": 5})", SmartCounts::Kind::None, -1, "smartctl gave no SMART data"},
      {R"({"smart_support": {"available": "no", "enabled": []}})", SmartCounts::Kind::None, -1,
       "smartctl gave no SMART data"},
      {R"({"smart_support": {"available": false}})", SmartCounts::Kind::None, -1, "the drive has no SMART"},
      {R"({"ata_smart_attributes": []})", SmartCounts::Kind::None, -1, "smartctl gave no SMART data"},
      {R"({"ata_smart_attributes": {"table": 5}})", SmartCounts::Kind::None, -1, "smartctl gave no SMART data"},
      {R"({"ata_smart_attributes": {"table": [5, [], {"id": 5, "raw": [7]}, {"id": 5, "raw": {"value": "7"}}]}})",
       SmartCounts::Kind::Ata, -1, ""},
      {R"({"ata_smart_attributes": {"table": [{"id": 5, "raw": {"value": 7}}]}})", SmartCounts::Kind::Ata, 7, ""},
      {R"({"device": []})", SmartCounts::Kind::None, -1, "smartctl gave no SMART data"},
      {R"({"device": {"protocol": 5}})", SmartCounts::Kind::None, -1, "smartctl gave no SMART data"},
      {R"({"smartctl": []})", SmartCounts::Kind::None, -1, "smartctl gave no SMART data"},
      {R"({"smartctl": {"messages": {"string": 5}}})", SmartCounts::Kind::None, -1, "smartctl gave no SMART data"},
      {R"({"smartctl": {"messages": [5, {"string": "no such drive"}]}})", SmartCounts::Kind::None, -1,
       "no such drive"},
      {R"({"nvme_smart_health_information_log": [], "model_name": 5})", SmartCounts::Kind::None, -1,
       "smartctl gave no SMART data"},
      {R"([1, 2])", SmartCounts::Kind::None, -1, "no JSON from smartctl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    SmartCounts s;
    // A throw ends the test here, since the checks below would then only see the default values.
    // The result is declared outside because the macro runs its statement in a block of its own.
    ASSERT_NO_THROW(s = ParseSmartctlJson(c.json));
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.Reallocated, c.reallocated);
    EXPECT_EQ(s.Note, c.note);
    // Holds for the case with a numeric model_name too: a name that is not a string is dropped.
    EXPECT_EQ(s.Model, "");
  }
}

// The same disk after a scan that made it reallocate 8 sectors.
TEST(SmartTest, ChangeBeforeAndAfter) {
  nlohmann::json after = nlohmann::json::parse(ReadWholeFile((Recorded / "qemu-ahci.json").string()));
  // Taken by reference, so that the new value lands in the document itself; only attribute 5
  // changes, from 0 to 8.
  for (auto& attribute : after["ata_smart_attributes"]["table"])
    if (attribute["id"] == 5) attribute["raw"]["value"] = 8;
  // The edited document is turned back into text so that both snapshots pass through the same
  // parser.
  SmartChange change{Parse("qemu-ahci.json"), ParseSmartctlJson(after.dump())};
  const std::vector<SmartRow> rows = SmartRows(change, Language::English);
  // Must stop the test on a mismatch, because the rows are indexed next. There are three rows
  // although this disk reports one count: the unreported ones keep their row with -1.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Name, "reallocated sectors (5)");
  EXPECT_EQ(rows[0].Before, 0);
  EXPECT_EQ(rows[0].After, 8);
  EXPECT_EQ(rows[1].Before, -1);  // pending: not reported by this disk
  EXPECT_EQ(SmartNote(change, Language::English), "");

  // With no SMART data on either side, the note passes on the message smartctl gave for the drive.
  EXPECT_EQ(SmartNote({Parse("virtio-disk.json"), Parse("virtio-disk.json")}, Language::English), "/dev/vda: Unable to detect device type");
  // A missing second snapshot gets its own note, even though the first one was read well.
  EXPECT_EQ(SmartNote({Parse("qemu-nvme.json"), std::nullopt}, Language::English), "no snapshot after the scan");
  // A change without any snapshot yields no rows at all, and the note alone explains the gap.
  EXPECT_TRUE(SmartRows({}, Language::English).empty());
  EXPECT_EQ(SmartNote({}, Language::English), "no SMART snapshots");
}

}  // namespace
