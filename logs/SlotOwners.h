// A drive that proves who it is (a serial no other attached drive gives)
// owns its statistics slot: twins of one model and size keep a history
// each. The slot's owner is written beside it, and a slot file of another
// drive is kept under that drive's identity until it comes back, with the
// side files that stand beside it. No name here matches the statistics'
// search (HDD*.*).
#pragma once

#include <string>

// The side files of the statistics file <name>: side\<name><suffix>, the
// read times and the SMART snapshots before and after a scan.
inline constexpr const char* SideFileSuffixes[] = {".latency.json", ".smart-before.json", ".smart-after.json"};

// Before the slot is read: a slot file another drive owns is kept apart and
// this drive's own kept history, if any, takes the slot. A serial that is not
// trusted is told, and the slot is left to the rule of the sector count.
void ClaimSlotByIdentity(const std::string& FolderPath, const std::string& SlotPath);

// Another drive scanned beside this one, by a process of its own, gives the
// same serial: its number (from 1), 0 when none. The serial is then not trusted.
extern unsigned SerialSharedWithDrive;

// What attached drive `Index` (from 0) keeps its side data under, when it
// owns its history by its identity: the key of its kept files. "" for a
// drive whose identity is not trusted.
std::string HistoryKeyOf(unsigned Index);

// Whether the statistics file at `Path` (HDD<n>.log of another slot) is owned
// by a drive other than the current one.
bool OwnedByAnotherDrive(const std::string& FolderPath, const std::string& Path);

// After a save into the slot: the current drive is its owner, or, without a
// trusted identity, no drive is.
void RecordSlotOwner(const std::string& FolderPath);
