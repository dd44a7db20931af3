// The per-area settings record and the settings file "VEXLOR11.CFG".
#pragma once

#include <cstddef>
#include <cstdint>

struct AreaSettings {
    uint16_t PublicDays;
    uint16_t PrivateDays;
    uint8_t DeleteReceivedPrivate;  // 0 no; any other value yes
    int16_t MaxMessages;
};

constexpr uint16_t AreaSettingsSize = 7;  // bytes per record on disk
constexpr int MaxAreas = 200;             // the per-area tables hold this many
constexpr const char* SettingsFileName = "VEXLOR11.CFG";

// Little-endian record layout: 0 PublicDays, 2 PrivateDays,
// 4 DeleteReceivedPrivate, 5 MaxMessages.
AreaSettings DecodeAreaSettings(const uint8_t* record);
void EncodeAreaSettings(const AreaSettings& settings, uint8_t* record);

struct RecordFile;

// The settings file is written through a temporary file beside it, which
// takes its place only once it is complete and on the disk, so that a
// failure while writing leaves any old settings whole.
constexpr const char* SettingsTempName = "VEXLOR11.$$$";
// Creates the temporary file (7-byte records), with the owner, group, mode
// and attributes of the settings file it is to replace.
uint16_t SettingsCreate(RecordFile& file);
uint16_t SettingsFinish(RecordFile& file);  // sync and close the temporary file
uint16_t SettingsCommit(RecordFile& file);  // SettingsFinish, then replace the settings file
