// Pass-through I/O on block devices: each transfer is one command sent
// straight to the drive with the program's own time limit and no retries by
// the kernel's error handling. SCSI disks (SATA behind libata, SAS, USB
// mass storage) take READ(16) and WRITE(16) through SG_IO; NVMe namespaces
// take read and write commands through the NVMe passthrough ioctl.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bios/DeviceControl.h"

// The time limit of one command when the host is not told otherwise: the
// kernel's own per-command default, so that a drive's internal recovery of a
// hard-to-read sector (up to half a minute on many desktop drives) still
// ends in its own answer, a bad sector, rather than in a time-out; a sector
// that never answers then costs one limit and a reset, not the kernel's five
// retries of it.
constexpr unsigned kDefaultIoTimeoutSeconds = 30;
// The kernel gives no SG_IO command less time than this (BLK_MIN_SG_TIMEOUT):
// a shorter limit on a SCSI disk is this one.
constexpr unsigned kLeastSgIoTimeoutMs = 7000;

// READ(16) or WRITE(16) of `count` sectors at `lba`; returns the BIOS
// status. A unit attention (the device reports a reset or a change and has
// not run the command) is answered by sending the command once more.
uint8_t ScsiTransfer(DeviceControl& control, bool write, uint64_t lba, uint16_t count, uint32_t sectorSize,
                     void* buffer, unsigned timeoutMs);
// SYNCHRONIZE CACHE(10) of the whole device: its volatile cache written to
// the medium. Returns the BIOS status.
uint8_t ScsiSynchronizeCache(DeviceControl& control, unsigned timeoutMs);
// Whether the device takes READ(16) through SG_IO, asked with a read of no
// sectors; false with the reason.
bool ScsiProbe(DeviceControl& control, unsigned timeoutMs, std::string& why);

// NVMe read or write of `count` sectors at `lba` of namespace `nsid`.
uint8_t NvmeTransfer(DeviceControl& control, uint32_t nsid, bool write, uint64_t lba, uint16_t count,
                     uint32_t sectorSize, void* buffer, unsigned timeoutMs);
// NVMe FLUSH of namespace `nsid`: its volatile write cache to the medium.
uint8_t NvmeFlush(DeviceControl& control, uint32_t nsid, unsigned timeoutMs);
// Whether NVMe namespace `nsid` takes I/O commands through the passthrough
// ioctl, asked with a read of its first sector; false with the reason.
bool NvmeProbe(DeviceControl& control, uint32_t nsid, uint32_t sectorSize, unsigned timeoutMs, std::string& why);

// The drive's identity through pass-through, each a read of the "identify"
// purpose; false when the command failed. ATA IDENTIFY DEVICE through ATA
// PASS-THROUGH (16), false for a packet (ATAPI) device too.
bool AtaIdentify(DeviceControl& control, unsigned timeoutMs, uint16_t words[256]);
// INQUIRY of vital product data page `page` into `data` (up to 255 bytes);
// `length` is what the device answered.
bool ScsiInquiryVpd(DeviceControl& control, uint8_t page, unsigned timeoutMs, uint8_t data[255], size_t& length);
// NVMe Identify of the controller (CNS 1) or of namespace `nsid` (CNS 0).
enum class NvmeIdentifyOf : uint8_t { Namespace = 0, Controller = 1 };
bool NvmeIdentify(DeviceControl& control, NvmeIdentifyOf what, uint32_t nsid, unsigned timeoutMs,
                  uint8_t data[4096]);

// SCT Error Recovery Control of an ATA drive (through ATA PASS-THROUGH (16),
// SMART WRITE LOG to log E0h): the time limit in tenths of a second the
// drive gives its own recovery of a read or a write; 0 means no limit.
enum class ErcTimer : uint16_t { Read = 1, Write = 2 };
// The drive's current value; false with the reason.
bool SctErcGet(DeviceControl& control, ErcTimer timer, unsigned timeoutMs, uint16_t& tenths, std::string& why);
// Sets a value. Allocates nothing: the crash handler calls it.
bool SctErcSet(DeviceControl& control, ErcTimer timer, unsigned timeoutMs, uint16_t tenths);
// IDENTIFY DEVICE word 206: SCT command transport and its error recovery
// control are supported.
bool SupportsSctErc(const uint16_t identify[256]);
