// The settings record on disk and the safe writing of the settings file.
#include "common/settings.h"

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_records.h"
#include "platform/dos/dos_replace.h"

// Needs AreaSettingsSize readable bytes. Joining single bytes keeps the result independent of the
// host's byte order and struct padding.
AreaSettings DecodeAreaSettings(const uint8_t* record) {
    AreaSettings s{};
    s.PublicDays = uint16_t(record[0] | (record[1] << 8));
    s.PrivateDays = uint16_t(record[2] | (record[3] << 8));
    s.DeleteReceivedPrivate = record[4];
    // The sign comes back through the 16-bit pattern: bytes FF FF give -1.
    s.MaxMessages = int16_t(uint16_t(record[5] | (record[6] << 8)));
    return s;
}

// The exact inverse of DecodeAreaSettings, filling all seven bytes; 300 days are stored as 2C 01.
void EncodeAreaSettings(const AreaSettings& settings, uint8_t* record) {
    record[0] = uint8_t(settings.PublicDays & 0xFF);
    record[1] = uint8_t(settings.PublicDays >> 8);
    record[2] = uint8_t(settings.PrivateDays & 0xFF);
    record[3] = uint8_t(settings.PrivateDays >> 8);
    record[4] = settings.DeleteReceivedPrivate;
    uint16_t max = uint16_t(settings.MaxMessages);
    record[5] = uint8_t(max & 0xFF);
    record[6] = uint8_t(max >> 8);
}

uint16_t SettingsCreate(RecordFile& file) {
    uint16_t code = RecordCreate(file, SettingsTempName, AreaSettingsSize);
    if (code != DosOk) return code;
    // The new file takes the owner, group, mode and ACL of the settings file
    // it is to replace through its own handle, while it is ours alone: never
    // by name once written, when another name could stand there.
    RecordFile old;
    if (RecordOpenRead(old, SettingsFileName, 1) == DosOk) {
        code = RecordTakeOwnershipOf(file, old);
        RecordClose(old);
    }
    DosClearRefusal();
    if (code != DosOk) RecordClose(file);
    return code;
}

uint16_t SettingsFinish(RecordFile& file) {
    uint16_t code = RecordSync(file);
    if (code != DosOk) {
        // The file is closed even when the sync fails, but the sync's code is the one reported.
        RecordClose(file);
        return code;
    }
    return RecordClose(file);
}

uint16_t SettingsCommit(RecordFile& file) {
    uint16_t code = SettingsFinish(file);
    // After a failed sync or close the old settings file is left untouched.
    if (code != DosOk) return code;
    return DosReplace(SettingsTempName, SettingsFileName);
}
