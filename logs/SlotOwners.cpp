#include "logs/SlotOwners.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "logs/StoreTexts.h"
#include "platform/bios/Bios.h"
#include "platform/charset/Charset.h"
#include "platform/dos/Dos.h"
#include "state/DiskGlobals.h"

unsigned SerialSharedWithDrive = 0;

namespace {

constexpr unsigned MaxOwnerBytes = 256;

std::string OwnerPathOf(const std::string& FolderPath, const std::string& Slot) {
  return FolderPath + "\\~HDD" + Slot + ".own";
}

std::string CurrentSlot() { return std::to_string(Drive + 1); }

std::string KeyOf(const std::string& Identity) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (unsigned char c : Identity) hash = (hash ^ c) * 0x100000001B3ull;
  char key[17];
  std::snprintf(key, sizeof key, "%016llX", static_cast<unsigned long long>(hash));
  return key;
}

// "~KEPT<hash of the identity>.log".
std::string KeptNameOf(const std::string& Identity) { return "~KEPT" + KeyOf(Identity) + ".log"; }

std::string KeptPathOf(const std::string& FolderPath, const std::string& Identity) {
  return FolderPath + "\\" + KeptNameOf(Identity);
}

std::string NameOf(const std::string& Path) { return Path.substr(Path.rfind('\\') + 1); }

// The side files of the statistics file `From` (a name in the folder) become
// those of `To`. One whose new name is taken stays where it is: nothing is
// replaced.
void MoveSideFiles(const std::string& FolderPath, const std::string& From, const std::string& To) {
  for (const char* Suffix : SideFileSuffixes) {
    const std::string Source = FolderPath + "\\side\\" + From + Suffix;
    const std::string Target = FolderPath + "\\side\\" + To + Suffix;
    if (DosFileExists(Source.c_str()) && !DosFileExists(Target.c_str())) DosRename(Source.c_str(), Target.c_str());
  }
}

// The serial part ("serial X") and the WWN of an identity "serial X, WWN Y".
std::pair<std::string, std::string> PartsOf(const std::string& Identity) {
  const size_t At = Identity.find(", WWN ");
  if (At == std::string::npos) return {Identity, ""};
  return {Identity.substr(0, At), Identity.substr(At + 6)};
}

// One drive: the serials agree, and the WWNs where both name one. An owner
// written before the drive's WWN could be read (NVMe) names none.
bool SameDrive(const std::string& A, const std::string& B) {
  const auto [SerialA, WwnA] = PartsOf(A);
  const auto [SerialB, WwnB] = PartsOf(B);
  return SerialA == SerialB && (WwnA.empty() || WwnB.empty() || WwnA == WwnB);
}

std::string ReadOwner(const std::string& OwnerPath) {
  const int handle = DosOpen(OwnerPath.c_str(), DOS_BINARY);
  if (handle < 0) return "";
  char text[MaxOwnerBytes];
  const int n = DosRead(handle, text, sizeof text);
  DosClose(handle);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
}

void WriteOwner(const std::string& OwnerPath, const std::string& Identity) {
  if (ReadOwner(OwnerPath) == Identity) return;
  DosRemove(OwnerPath.c_str());
  const int handle = DosOpen(OwnerPath.c_str(), DOS_RDWR | DOS_BINARY | DOS_CREAT | DOS_EXCL);
  if (handle < 0) return;
  DosWrite(handle, Identity.data(), static_cast<unsigned>(Identity.size()));
  DosCommit(handle);
  DosClose(handle);
}

// Serials bridges, enclosures and unset drives give: one character repeated
// ("00000000", "FFFF"), a run of counting digits ("0123456789",
// "123456789ABC"), or a word of an unfilled field.
bool IsPlaceholder(const std::string& Serial) {
  if (std::all_of(Serial.begin(), Serial.end(), [&](char c) { return c == Serial[0]; })) return true;
  std::string Folded = Serial;
  for (char& c : Folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* Run : {"01234567890123456789", "0123456789ABCDEF"})
    if (Folded.size() >= 4 && std::string_view(Run).find(Folded) != std::string_view::npos) return true;
  for (const char* Word : {"DEFAULT STRING", "TO BE FILLED BY O.E.M.", "NONE", "NOT SPECIFIED", "N/A", "SERIAL NUMBER",
                           "SERIALNUMBER"})
    if (Folded == Word) return true;
  return false;
}

std::string IdentityOf(const DriveProof& Proof) {
  return "serial " + Proof.serial + (Proof.wwn.empty() ? "" : ", WWN " + Proof.wwn);
}

// What drive `Index` is known by ("serial X, WWN Y"); "" when it gives no
// serial, or one that is not trusted (told when `TellDistrust`).
std::string TrustedIdentity(unsigned Index, bool TellDistrust) {
  const auto Bios = static_cast<uint8_t>(0x80 + Index);
  const DriveProof Proof = BiosDriveProof(Bios);
  if (Proof.serial.empty()) return "";
  const std::string Number = std::to_string(Index + 1);
  if (IsPlaceholder(Proof.serial)) {
    if (TellDistrust) NoteAtTheEnd(StoreText::SerialPlaceholder, {Number, Proof.serial});
    return "";
  }
  if (Index == static_cast<unsigned>(Drive) && SerialSharedWithDrive != 0) {
    if (TellDistrust) NoteAtTheEnd(StoreText::SerialShared, {Number, Proof.serial, std::to_string(SerialSharedWithDrive)});
    return "";
  }
  for (unsigned k = 0; k < BiosDriveCount(); ++k) {
    // Drives of one serial that their WWNs tell apart (the namespaces of one
    // NVMe controller) are two.
    if (k == Index || !SameDrive(IdentityOf(BiosDriveProof(static_cast<uint8_t>(0x80 + k))), IdentityOf(Proof))) continue;
    if (TellDistrust) NoteAtTheEnd(StoreText::SerialShared, {Number, Proof.serial, std::to_string(k + 1)});
    return "";
  }
  if (BiosSerialOfEnclosure(Bios, Proof.serial)) {
    if (TellDistrust) NoteAtTheEnd(StoreText::SerialOfEnclosure, {Number, Proof.serial});
    return "";
  }
  if (const std::string Other = BiosSerialElsewhere(Bios, Proof.serial); !Other.empty()) {
    if (TellDistrust) NoteAtTheEnd(StoreText::SerialOnHost, {Number, Proof.serial, Other});
    return "";
  }
  return IdentityOf(Proof);
}

std::string TrustedIdentity(bool TellDistrust) { return TrustedIdentity(static_cast<unsigned>(Drive), TellDistrust); }

// The slot's files of drive `Owner` go under its identity: the side files
// first, so that a cut between the two leaves the history to follow them at
// the next start. False where the history cannot be kept apart; then the
// slot stays as it is and nothing is lost.
bool SetAside(const std::string& FolderPath, const std::string& SlotPath, const std::string& Owner) {
  const std::string SlotName = NameOf(SlotPath);
  const std::string Kept = KeptPathOf(FolderPath, Owner);
  const bool History = DosFileExists(SlotPath.c_str());
  if (History && DosFileExists(Kept.c_str())) return false;
  MoveSideFiles(FolderPath, SlotName, NameOf(Kept));
  if (!History) return true;
  if (DosRename(SlotPath.c_str(), Kept.c_str()) != 0) {
    MoveSideFiles(FolderPath, NameOf(Kept), SlotName);
    return false;
  }
  DosRemove(OwnerPathOf(FolderPath, CurrentSlot()).c_str());
  NoteAtTheEnd(StoreText::KeptApart, {HostPathOf(SlotPath), Owner, HostPathOf(Kept), CurrentSlot()});
  return true;
}

// The side files kept under the drive's identity, also from before its WWN
// was read, come back to its slot. A cut after its history came back leaves
// them to the next start.
void BringBackSideFiles(const std::string& FolderPath, const std::string& SlotName, const std::string& Identity) {
  MoveSideFiles(FolderPath, KeptNameOf(Identity), SlotName);
  if (const std::string Serial = PartsOf(Identity).first; Serial != Identity)
    MoveSideFiles(FolderPath, KeptNameOf(Serial), SlotName);
}

}  // namespace

void ClaimSlotByIdentity(const std::string& FolderPath, const std::string& SlotPath) {
  const std::string Identity = TrustedIdentity(true);
  if (Identity.empty()) return;
  const std::string OwnerPath = OwnerPathOf(FolderPath, CurrentSlot());
  const std::string Owner = ReadOwner(OwnerPath);
  if (SameDrive(Owner, Identity)) {
    BringBackSideFiles(FolderPath, NameOf(SlotPath), Identity);
    return;
  }
  if (!Owner.empty() && !SetAside(FolderPath, SlotPath, Owner)) return;
  // A slot file of no known owner is the history of a drive without an
  // identity, or from before owners were written: the sector count decides.
  if (DosFileExists(SlotPath.c_str())) return;
  std::string Kept = KeptPathOf(FolderPath, Identity);
  if (const std::string Serial = PartsOf(Identity).first; !DosFileExists(Kept.c_str()) && Serial != Identity)
    Kept = KeptPathOf(FolderPath, Serial);  // kept before the drive's WWN was read
  if (!DosFileExists(Kept.c_str()) || DosRename(Kept.c_str(), SlotPath.c_str()) != 0) return;
  WriteOwner(OwnerPath, Identity);
  BringBackSideFiles(FolderPath, NameOf(SlotPath), Identity);
  NoteAtTheEnd(StoreText::BroughtBack, {CurrentSlot(), Identity, HostPathOf(SlotPath), HostPathOf(Kept)});
}

std::string HistoryKeyOf(unsigned Index) {
  const std::string Identity = TrustedIdentity(Index, false);
  return Identity.empty() ? "" : KeyOf(Identity);
}

bool OwnedByAnotherDrive(const std::string& FolderPath, const std::string& Path) {
  const std::string Identity = TrustedIdentity(false);
  if (Identity.empty()) return false;
  const size_t Name = Path.rfind('\\') + 1;
  if (Path.compare(Name, 3, "HDD") != 0 || Path.size() < Name + 8 || Path.compare(Path.size() - 4, 4, ".log") != 0)
    return false;
  const std::string Owner = ReadOwner(OwnerPathOf(FolderPath, Path.substr(Name + 3, Path.size() - 4 - Name - 3)));
  return !Owner.empty() && !SameDrive(Owner, Identity);
}

void RecordSlotOwner(const std::string& FolderPath) {
  const std::string Identity = TrustedIdentity(false);
  const std::string OwnerPath = OwnerPathOf(FolderPath, CurrentSlot());
  if (!Identity.empty())
    WriteOwner(OwnerPath, Identity);
  else if (DosFileExists(OwnerPath.c_str()))
    DosRemove(OwnerPath.c_str());
}
