// A drive's temperature, read without disturbing a scan: from the kernel's
// hwmon sensor of the disk where one is bound (drivetemp, nvme), else from
// the drive itself through pass-through, the NVMe SMART / health log or the
// ATA SCT status. Each is a read that changes nothing on the drive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/bios/Bios.h"
#include "platform/bios/DeviceControl.h"

// The disk's hwmon sensor under `sysRoot`/block/`name`/device: temp1_input
// and temp1_crit, in millidegrees. Nothing when no sensor is bound.
std::optional<DriveTemperature> ReadHwmonTemperature(const std::string& sysRoot, const std::string& name);

// The composite temperature of an NVMe SMART / health log (log page 02h,
// 512 bytes): kelvins in bytes 1 and 2; nothing when it reads 0.
std::optional<int> NvmeSmartLogCelsius(const uint8_t log[512]);
// The critical composite temperature threshold (CCTEMP, kelvins in bytes 268
// and 269) of an NVMe identify controller structure (4096 bytes).
std::optional<int> NvmeCriticalCelsius(const uint8_t identify[4096]);
// The current temperature of an ATA SCT status (log E0h, 512 bytes): the
// signed byte 200 of a status of format 2 or later; 80h reads as none.
std::optional<int> SctStatusCelsius(const uint8_t status[512]);

// The drive's answers through pass-through; false when the command failed.
bool NvmeReadSmartLog(DeviceControl& control, unsigned timeoutMs, uint8_t log[512]);
bool NvmeReadIdentifyController(DeviceControl& control, unsigned timeoutMs, uint8_t identify[4096]);
// SMART READ LOG of log E0h through ATA PASS-THROUGH (16).
bool SctReadStatus(DeviceControl& control, unsigned timeoutMs, uint8_t status[512]);
// IDENTIFY DEVICE word 206: the SCT command transport (and with it the SCT status).
bool SupportsSct(const uint16_t identify[256]);
