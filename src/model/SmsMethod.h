#pragma once

#include <QtGlobal>

// How the package password reaches phone numbers; the values are the codes that
// CONFIG.SMS_METHOD and SMSES.SMS_METHOD store.
enum class SmsMethod : qint16 {
    QrCode = 1,
    OwnGateway = 2,   // the user's gateway from the settings record
    MakerGateway = 3, // the maker's gateway from the update information file
};
