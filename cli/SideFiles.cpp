#include "cli/SideFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "disk/Disk.h"
#include "host/HostTexts.h"
#include "host/RunProgram.h"
#include "logs/Logs.h"
#include "platform/bios/Bios.h"
#include "platform/charset/Charset.h"
#include "platform/dos/Dos.h"
#include "platform/dos/HostFiles.h"
#include "report/SideData.h"
#include "scan/Scan.h"

namespace fs = std::filesystem;

namespace {

// smartctl answers in a second or two; a drive that hangs it must not hang us.
constexpr int SmartctlSeconds = 60;

bool SmartctlMissingSaid = false;

// The boot folder may be writable by others: nothing is written through a
// symbolic link. The side folder is opened without following one, and the
// file is made new under a temporary name in it, then renamed over the old
// one (a link of that name is replaced, its target never opened).
class SideFolderWriter {
 public:
  // `folder` is the side folder, made beside the statistics when missing;
  // the reasons of failures are worded in `language`.
  SideFolderWriter(const fs::path& folder, Language language)
      : folder_(folder), language_(language), fd_(OpenFolder()) {}

  // False with the reason in `why`.
  bool Write(const std::string& name, const std::string& text, std::string& why) {
    if (!fd_.Ok()) {
      why = folderWhy_;
      return false;
    }
    const std::string temporary = name + ".new";
    Descriptor out(CreateTemporary(temporary, why));
    if (!out.Ok()) return false;
    if (!WriteAll(out.Get(), text) || fsync(out.Get()) != 0 ||
        renameat(fd_.Get(), temporary.c_str(), fd_.Get(), name.c_str()) != 0) {
      why = std::strerror(errno);
      unlinkat(fd_.Get(), temporary.c_str(), 0);
      return false;
    }
    fsync(fd_.Get());  // the rename itself made durable
    return true;
  }

 private:
  int OpenFolder() {
    const Descriptor above(open(folder_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!above.Ok()) return NoFolder(std::strerror(errno));
    const std::string name = folder_.filename().string();
    if (mkdirat(above.Get(), name.c_str(), 0755) != 0 && errno != EEXIST) return NoFolder(std::strerror(errno));
    const int fd = openat(above.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int error = errno;
    struct stat st;
    const bool link = fstatat(above.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    return NoFolder(link ? HostNote(language_, HostText::SideFolderIsLink, {EscapedText(folder_.string())})
                         : std::strerror(error));
  }

  int NoFolder(const std::string& why) {
    folderWhy_ = why;
    return -1;
  }

  // A temporary file left by a cut-off run is replaced; anything else of
  // that name (a link, a folder, a device) is left alone and refused.
  int CreateTemporary(const std::string& temporary, std::string& why) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int fd = openat(fd_.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0 || errno != EEXIST) {
        if (fd < 0) why = std::strerror(errno);
        return fd;
      }
      struct stat st;
      if (fstatat(fd_.Get(), temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) break;
      if (unlinkat(fd_.Get(), temporary.c_str(), 0) != 0) break;
    }
    why = HostNote(language_, HostText::SideInTheWay, {EscapedText((folder_ / temporary).string())});
    return -1;
  }

  static bool WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  fs::path folder_;
  Language language_;
  std::string folderWhy_;
  Descriptor fd_;
};

// A WWN as the reports show it, smartctl's and the kernel's way: "0x" and
// lowercase hex for an NAA name, "eui." and lowercase hex for an EUI-64 or
// an NGUID.
std::string ReportedWwn(std::string wwn) {
  if (wwn.empty()) return wwn;
  for (char& c : wwn) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return wwn.rfind("eui.", 0) == 0 ? wwn : "0x" + wwn;
}

void WriteSide(SideFolderWriter& folder, const std::string& statistics, SideKind kind, const std::string& text,
               Language language) {
  const fs::path path = SideDataPath(statistics, kind);
  std::string why;
  if (!folder.Write(path.filename().string(), text, why))
    std::fprintf(stderr, "%s\n", HostNote(language, HostText::SideNotWritten, {EscapedText(path.string()), why}).c_str());
}

}  // namespace

std::optional<std::string> TakeSmartSnapshot(const std::string& Device, Language language) {
  const ProgramRun run = RunProgram({"smartctl", "--json", "-a", Device}, SmartctlSeconds * 1000);
  switch (run.outcome) {
    case ProgramRun::Outcome::NotStarted:
      if (!SmartctlMissingSaid)
        std::fprintf(stderr, "%s\n", HostNote(language, HostText::SmartctlNotRun, {run.whyNotStarted}).c_str());
      SmartctlMissingSaid = true;
      return std::nullopt;
    case ProgramRun::Outcome::TimedOut:
      std::fprintf(stderr, "%s\n",
                   HostNote(language, HostText::SmartctlNoAnswer, {EscapedText(Device), std::to_string(SmartctlSeconds)})
                       .c_str());
      return std::nullopt;
    case ProgramRun::Outcome::Finished:
      break;
  }
  // smartctl's exit status is a bit mask of what it found; its output says more.
  if (run.output.empty()) return std::nullopt;
  return run.output;
}

void SaveSideData(Language language, bool WithLatency, const std::optional<std::string>& Before,
                  const std::optional<std::string>& After, const std::optional<ScanRunRecord>& Run) {
  if (DriveMapFilePath[0] == 0) return;  // nothing was saved, nothing to stand beside
  const std::string statistics = DosHostPath(DriveMapFilePath);
  if (statistics.empty()) return;
  SideFolderWriter folder(fs::path(SideDataPath(statistics, SideKind::Latency)).parent_path(), language);
  const BiosDrive* drive = BiosDriveAt(Drive);
  const std::string device = drive ? drive->DevicePath() : "";
  const DriveProof proof = BiosDriveProof(static_cast<uint8_t>(0x80 + Drive));
  const DriveIdentity told{device, proof.byId, "", proof.serial, ReportedWwn(proof.wwn)};
  if (WithLatency)
    WriteSide(folder, statistics, SideKind::Latency,
              LatencySideJson(ReadLatency, ScanTemperature, FullDriveString, device, Run, told), language);
  if (Before)
    WriteSide(folder, statistics, SideKind::SmartBefore, SmartSideJson(*Before, FullDriveString, device), language);
  if (After) WriteSide(folder, statistics, SideKind::SmartAfter, SmartSideJson(*After, FullDriveString, device), language);
}
